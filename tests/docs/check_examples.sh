#!/usr/bin/env bash
# Runs the worked example of a manual page and checks that the program prints
# and writes exactly what the page shows, so that the page cannot drift away
# from the program.
#
# The EXAMPLES section is read as a sequence of example blocks (.EX ... .EE):
#   - a block of files: "==> PATH <==" lines, each followed by the file's
#     lines ("==> PATH (decompressed) <==" for a file stored gzip-compressed);
#     before the run they are the inputs, after it the expected outputs;
#   - a run: "$ COMMAND" followed by the expected standard output. A block
#     holding only a command is an illustration and is not run.
# Console progress (text overwritten with backspaces or a carriage return),
# trailing blanks and run times are normalised before comparing.
# Usage: check_examples.sh PAGE ORTHOGRAFT PROTSIEVE
set -u
page=$1
bin_dir=$(mktemp -d "${TMPDIR:-/tmp}/examples-bin.XXXXXX")
work=$(mktemp -d "${TMPDIR:-/tmp}/examples.XXXXXX")
trap 'rm -rf "$work" "$bin_dir"' EXIT
# The commands of the page name the programs as an installed user would.
ln -s "$(realpath "$2")" "$bin_dir/orthograft"
ln -s "$(realpath "$3")" "$bin_dir/protsieve"
PATH=$bin_dir:$PATH

# The example blocks of the EXAMPLES section, roff escapes resolved, each
# block ended by a line holding only the marker "@@END".
blocks=$(awk '
  /^\.SH/ { in_examples = ($0 ~ /^\.SH +"?EXAMPLES?"?$/); next }
  !in_examples { next }
  /^\.EX/ { in_block = 1; next }
  /^\.EE/ { if (in_block) print "@@END"; in_block = 0; next }
  in_block && /^\./ { next }
  in_block { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); gsub(/\\&/, ""); print }' "$page")
if [ -z "$blocks" ]; then echo "$page has no example"; exit 1; fi

fail=0
ran=0
block=()
normalise() {
  perl -pe '1 while s/[^\x08\n]\x08//; s/.*\r//; s/ +$//;
            s/^[0-9]+([sm]): Completed OK\.$/N$1: Completed OK./; s/Time:[0-9]+m$/Time:Nm/; s/ +[0-9]+s$/ Ns/'
}

# Writes (before the run) or compares (after it) the files of a block.
files_block() {
  local path="" compressed=0 content=() line
  flush() {
    [ -z "$path" ] && return
    # The empty line that separates two files belongs to neither.
    local n=${#content[@]}
    if [ "$n" -gt 0 ] && [ -z "${content[n-1]}" ]; then unset 'content[n-1]'; fi
    local text=""
    [ ${#content[@]} -gt 0 ] && text=$(printf '%s\n' "${content[@]}")$'\n'
    if [ $ran = 0 ]; then
      mkdir -p "$work/$(dirname "$path")"
      if [ $compressed = 1 ]; then printf '%s' "$text" | gzip -n >"$work/$path"
      else printf '%s' "$text" >"$work/$path"; fi
    elif [ ! -f "$work/$path" ]; then
      echo "the example run does not write $path"; fail=1
    elif ! cmp -s <(printf '%s' "$text") "$work/$path"; then
      echo "--- $path differs from the page (page, actual):"
      diff <(printf '%s' "$text") "$work/$path" | cat -A; fail=1
    fi
  }
  for line in "$@"; do
    if [[ $line =~ ^==\>\ (.*)\ \<==$ ]]; then
      flush
      path=${BASH_REMATCH[1]} compressed=0 content=()
      if [[ $path == *" (decompressed)" ]]; then path=${path% (decompressed)}; compressed=1; fi
    else
      content+=("$line")
    fi
  done
  flush
}

# Folders the run writes into must exist before it, as the page says.
make_output_folders() {
  printf '%s\n' "$blocks" | sed -n 's/^==> \(.*\) <==$/\1/p' | while read -r path; do
    mkdir -p "$work/$(dirname "${path% (decompressed)}")"
  done
}

run_block() {
  local command=${1#\$ }
  shift
  [ $# = 0 ] && return  # an illustration without output
  make_output_folders
  local status=0
  (cd "$work" && eval "$command") >"$work.out" 2>&1 || status=$?
  if [ $status != 0 ]; then echo "\"$command\" ends with exit code $status"; fail=1; fi
  local expected
  expected=$(printf '%s\n' "$@" | normalise)
  if ! diff <(printf '%s\n' "$expected") <(normalise <"$work.out") >"$work.diff"; then
    echo "--- the output of \"$command\" differs from the page (page, actual):"
    cat -A "$work.diff"; fail=1
  fi
  rm -f "$work.out" "$work.diff"
  ran=1
}

while IFS= read -r line; do
  if [ "$line" != "@@END" ]; then block+=("$line"); continue; fi
  if [ ${#block[@]} -gt 0 ]; then
    case "${block[0]}" in
      '==> '*) files_block "${block[@]}" ;;
      '$ '*) run_block "${block[@]}" ;;
    esac
  fi
  block=()
done <<<"$blocks"

if [ $ran = 0 ]; then echo "$page: no example was run"; fail=1; fi
exit $fail
