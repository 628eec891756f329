#!/usr/bin/env bash
# Runs protsieve on a copy of the example FASTA collection and shows what it
# wrote. Usage: examples/protsieve/run.sh BUILD_FOLDER
set -eu
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/protsieve-example.XXXXXX")
cp -r "$here/species.txt" "$here/new.txt" "$here/protein" "$work/"
cd "$work"
# protsieve never creates folders: the output folders must exist.
mkdir dup status fasta
"$build/protsieve/protsieve" -w 1 new.txt species.txt
echo
echo "protsieve wrote into $work:"
for folder in dup status fasta; do
  for file in "$folder"/*; do echo "  $file ($(wc -l <"$file") lines)"; done
done
