"""Where the workflow finds and puts a collection's files when the
configuration does not say: the species list, the protein folder and the
work folder. Used by the Snakefile and by workflow/run alike."""

import hashlib
import os


def default_species_list(collection):
    # protsieve names its full list on the command line; collections made
    # with its documentation call it species_all.txt.
    for name in ("species.txt", "species_all.txt"):
        if os.path.isfile(os.path.join(collection, name)):
            return name
    return "species.txt"


def default_protein_folder(collection, files):
    """The folder that already holds the listed proteomes (files: their
    names); protsieve's own default when the collection has none of them."""
    for folder in ("proteins", "protein"):
        if any(os.path.isfile(os.path.join(collection, folder, f)) for f in list(files)[:20]):
            return folder
    return "protein"


def default_work_folder(collection):
    # One per collection, in the folder the workflow runs in, so that two
    # collections with a species of the same name never share a search
    # database, and runs from other folders never share intermediates.
    real = os.path.realpath(collection)
    digest = hashlib.sha1(real.encode()).hexdigest()[:8]
    return os.path.join("workflow-work", f"{os.path.basename(real)}-{digest}")
