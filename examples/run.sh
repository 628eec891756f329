#!/usr/bin/env bash
# Runs the example collections on a copy (the shipped files stay as they are)
# and shows where the outputs went. Usage: examples/run.sh BUILD_FOLDER
set -eu
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# orthograft: add the frog to the collection against human, with the four
# gene matrices (-M), whose folder must exist.
work=$(mktemp -d "${TMPDIR:-/tmp}/orthograft-example.XXXXXX")
cp -r "$here/orthograft/." "$work/"
mkdir "$work/matrices"
(cd "$work" && "$build/orthograft/orthograft" frog human -M)
echo
echo "orthograft worked in $work:"
show() { printf '  %-24s %s\n' "$1" "$2"; }
show para/frog.para "the frog's paralog table, new ($(wc -l <"$work/para/frog.para") rows)"
added=$(($(wc -l <"$work/orth/human.orth") - $(wc -l <"$here/orthograft/orth/human.orth")))
show orth/human.orth "human's ortholog table, $added rows appended (a header row and the frog pairs)"
for m in "$work"/matrices/*; do show "matrices/${m##*/}" "gene matrix ($(wc -l <"$m") lines)"; done


# protsieve: remove repeated proteins from the example FASTA files, order them
# and write the status, duplicate and FASTA files.
echo
"$here/protsieve/run.sh" "$build"
