#!/usr/bin/env bash
# Runs one end-to-end case and compares everything it leaves behind.
#
# A case folder holds:
#   cmd              bash lines run in a fresh temporary folder; $ORTHOGRAFT and
#                    $PROTSIEVE name the programs; the status of the last command
#                    is the exit code under test
#   base             optional: the collection the case starts from, a folder
#                    under collections/ copied in before input/ (see below)
#   input/           files copied into the temporary folder before the run;
#                    with a base, only what the case adds or changes
#   expected/stdout, expected/stderr, expected/exit_code
#   expected/files/  every file the run creates or changes, as it must be
# After the run the folder must hold exactly the input files, the base's among
# them (unchanged unless expected/files has a new version of them), plus
# expected/files: no more, no less.
# Run times are the only figures masked. A cmd that cannot run in this build
# (memory limits under a sanitizer) writes its reason to .skip: the case is
# then skipped (exit code 77).
#
# A collection that many cases read lives once, as collections/NAME/input/.
# The case's `base` file names it on its first line; each further line
# "without PATH" leaves one of its files out (a folder left empty by that goes
# too), and the case's input/ is copied over what remains, so a file there
# replaces the collection's. A collection can have a `base` file of its own,
# naming the collection it builds on in the same way. Blank lines and lines
# starting with # are ignored.
#
# UPDATE=1 writes the actual results into expected/ for review instead of comparing.
# DUMP=1 prints the prepared folder (type, mode and path of every entry,
# then a checksum of every file) instead of running the case.
set -u
case_dir=$(cd "$1" && pwd)
export ORTHOGRAFT=$2 PROTSIEVE=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
out=$(mktemp -d "${TMPDIR:-/tmp}/e2e-out.XXXXXX")
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work" "$out"' EXIT

collections=$(cd "$(dirname "$0")" && pwd)/collections

# prepare DIR DEST: DIR's base collection, less the files it leaves out, then
# DIR's own input/ over it.
prepare() {
  local dir=$1 dest=$2 depth=${3:-0} line name= f d
  if [ -f "$dir/base" ]; then
    if [ "$depth" -ge 8 ]; then echo "$dir/base: collections build on each other in a loop" >&2; exit 2; fi
    while IFS= read -r line || [ -n "$line" ]; do
      case $line in ''|'#'*) continue ;; esac
      if [ -z "$name" ]; then
        name=$line
        if [ ! -d "$collections/$name/input" ]; then echo "$dir/base: no collection $name" >&2; exit 2; fi
        prepare "$collections/$name" "$dest" $((depth + 1))
      elif [[ $line == 'without '* ]]; then
        f=${line#without }
        if [ ! -e "$dest/$f" ] && [ ! -L "$dest/$f" ]; then
          echo "$dir/base: $name has no file $f" >&2; exit 2
        fi
        rm -r "$dest/$f"
        d=$(dirname "$f")
        while [ "$d" != . ] && rmdir "$dest/$d" 2>/dev/null; do d=$(dirname "$d"); done
      else
        echo "$dir/base: a line after the collection's name must be \"without PATH\": $line" >&2; exit 2
      fi
    done <"$dir/base"
  fi
  if [ -d "$dir/input" ]; then cp -a "$dir/input/." "$dest/"; fi
}

# The prepared inputs are kept apart: the final tree and UPDATE=1 compare with them.
input=$out/input
mkdir -m 700 "$input"
prepare "$case_dir" "$input"
cp -a "$input/." "$work/"
if [ "${DUMP:-0}" = 1 ]; then
  cd "$work"
  find . -printf '%y %m %p\t%l\n' | LC_ALL=C sort -k3
  find . -type f -print0 | LC_ALL=C sort -z | xargs -0r md5sum
  exit 0
fi
(cd "$work" && bash "$case_dir/cmd") >"$out/stdout.raw" 2>"$out/stderr"
echo $? >"$out/exit_code"
if [ -f "$work/.skip" ]; then echo "skipped: $(cat "$work/.skip")"; exit 77; fi

# Time figures vary between runs: "12s: Completed OK.", "Time:0m", "   1s" at a line end.
sed -E -e 's/^[0-9]+([sm]): Completed OK\.$/N\1: Completed OK./' \
       -e 's/Time:[0-9]+m$/Time:Nm/' \
       -e 's/ +[0-9]+s$/ Ns/' "$out/stdout.raw" >"$out/stdout"

list_files() { (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }

if [ "${UPDATE:-0}" = 1 ]; then
  mkdir -p "$case_dir/expected"
  cp "$out/stdout" "$out/stderr" "$out/exit_code" "$case_dir/expected/"
  rm -rf "$case_dir/expected/files"
  list_files "$work" | while IFS= read -r f; do
    if [ -f "$input/$f" ] && cmp -s "$input/$f" "$work/$f"; then continue; fi
    mkdir -p "$case_dir/expected/files/$(dirname "$f")"
    cp "$work/$f" "$case_dir/expected/files/$f"
  done
  echo "updated $case_dir"
  exit 0
fi

fail=0
for s in exit_code stdout stderr; do
  if ! cmp -s "$case_dir/expected/$s" "$out/$s"; then
    echo "--- $s differs (expected, actual):"
    diff -a "$case_dir/expected/$s" "$out/$s" | cat -A | head -40
    fail=1
  fi
done

# The expected final tree: inputs overlaid with expected/files.
exp=$(mktemp -d "${TMPDIR:-/tmp}/e2e-exp.XXXXXX")
cp -a "$input/." "$exp/"
if [ -d "$case_dir/expected/files" ]; then cp -a "$case_dir/expected/files/." "$exp/"; fi
# Only regular files count; folders and special files made by cmd are ignored.
find "$exp" ! -type f ! -type d -delete
if ! diff <(list_files "$exp") <(list_files "$work") >"$out/list.diff"; then
  echo "--- the set of files differs (< expected, > actual):"; cat "$out/list.diff"; fail=1
fi
while IFS= read -r f; do
  if [ -f "$work/$f" ] && ! cmp -s "$exp/$f" "$work/$f"; then
    echo "--- file $f differs (expected, actual):"
    diff -a "$exp/$f" "$work/$f" | cat -A | head -20
    fail=1
  fi
done < <(list_files "$exp")
rm -rf "$exp"
exit $fail
