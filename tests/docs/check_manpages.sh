#!/usr/bin/env bash
# Checks that the manual pages describe the programs as they are built:
#   - the option entries of each page are exactly the options of the
#     program's own usage text, and each entry states the usage's default;
#   - every exit code of the program is listed under EXIT STATUS, including
#     every code that an end-to-end case expects;
#   - the long options --help and --version have entries under OPTIONS, every
#     long option of a page answers on standard output with exit code 0, and
#     --version prints the version that the page's title line states;
#   - the page renders without warnings (when man is installed).
# Usage: check_manpages.sh DOCS_DIR ORTHOGRAFT PROTSIEVE [E2E_DIR]
set -u -f  # no globbing: "?" is an option letter
docs=$1
declare -A program=([orthograft]=$2 [protsieve]=$3)
e2e=${4:-}
# Codes each program can end with; the pages must explain all of them.
declare -A exit_codes=([orthograft]="0 1 2 3 4 5 6 7 10 11 12" [protsieve]="0 1 2 3 4 5 6")
# Long options every program answers, as the first argument.
long_options="--help --version"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/manpages.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail=0
problem() { echo "$1: $2"; fail=1; }

# The option lines of a usage text: one option (or several, as in "-h -?")
# before its description. Prints "letters<TAB>default" per line; the default
# is the text in the last brackets, "-" when the line has none.
usage_options() {
  awk '
    /^ ?-[A-Za-z?]/ {
      head = $0; sub(/:.*/, "", head)
      n = split(head, word, " "); letters = ""
      for (i = 1; i <= n; i++) if (word[i] ~ /^-[A-Za-z?]/) letters = letters substr(word[i], 2, 1)
      def = "-"
      if (match($0, /\[[^]]*\]$/)) { def = substr($0, RSTART + 1, RLENGTH - 2); if (def == "") def = "empty" }
      printf "%s\t%s\n", letters, def
    }'
}

# The option entries of a page's OPTIONS section: every letter named on the
# tag line of a .TP entry, with the text of that entry (roff minus signs
# turned into plain ones). Prints "letter<TAB>entry text" per letter; long
# options (--word) are left to page_long_options.
page_options() {
  awk '
    function flush(   i, n, l) {
      n = split(letters, l, "")
      for (i = 1; i <= n; i++) printf "%s\t%s\n", l[i], text
      letters = ""; text = ""
    }
    /^\.SH/ { flush(); in_options = ($0 ~ /^\.SH +"?OPTIONS"?$/); next }
    !in_options { next }
    /^\.(TP|PP|P|LP|IP|SS)/ { flush(); tag = ($0 ~ /^\.TP/); next }
    {
      line = $0; gsub(/\\-/, "-", line)
      if (tag) {
        tag = 0; rest = line
        gsub(/--[A-Za-z][A-Za-z-]*/, "", rest)
        while (match(rest, /-[A-Za-z?]/)) { letters = letters substr(rest, RSTART + 1, 1); rest = substr(rest, RSTART + RLENGTH) }
      }
      if (letters != "") text = text " " line
    }
    END { flush() }' "$1"
}

# The long options named on the tag lines of the OPTIONS section, one a line.
page_long_options() {
  awk '
    /^\.SH/ { in_options = ($0 ~ /^\.SH +"?OPTIONS"?$/); next }
    in_options && /^\.TP/ { tag = 1; next }
    in_options && tag {
      tag = 0; line = $0; gsub(/\\-/, "-", line)
      while (match(line, /--[A-Za-z][A-Za-z-]*/)) { print substr(line, RSTART, RLENGTH); line = substr(line, RSTART + RLENGTH) }
    }' "$1" | LC_ALL=C sort -u
}

# The codes listed as entries of the EXIT STATUS section.
page_exit_codes() {
  awk '
    /^\.SH/ { in_exit = ($0 ~ /^\.SH +"?EXIT STATUS"?$/); next }
    in_exit && /^\.TP/ { tag = 1; next }
    in_exit && tag { tag = 0; if ($0 ~ /^\.B +[0-9]+$/) print $2 }' "$1" | sort -n -u
}

for name in orthograft protsieve; do
  page=$docs/$name.1
  if [ ! -f "$page" ]; then problem "$name" "no manual page $page"; continue; fi

  usage=$("${program[$name]}" -h 2>&1)
  options=$(printf '%s\n' "$usage" | usage_options)
  if [ -z "$options" ]; then
    problem "$name" "the usage text of ${program[$name]} -h lists no option"
    continue
  fi
  entries=$(page_options "$page")

  usage_letters=$(printf '%s\n' "$options" | cut -f1 | grep -o . | LC_ALL=C sort -u)
  page_letters=$(printf '%s\n' "$entries" | cut -f1 | LC_ALL=C sort -u)
  for l in $(LC_ALL=C comm -23 <(echo "$usage_letters") <(echo "$page_letters")); do
    problem "$name" "option -$l of the usage text has no entry under OPTIONS in $page"
  done
  for l in $(LC_ALL=C comm -13 <(echo "$usage_letters") <(echo "$page_letters")); do
    problem "$name" "$page has an entry for -$l, which the usage text does not list"
  done

  while IFS=$'\t' read -r letters def; do
    [ "$def" = - ] && continue
    l=${letters:0:1}
    text=$(printf '%s\n' "$entries" | awk -F'\t' -v l="$l" '$1 == l { print $2 }')
    [ -z "$text" ] && continue  # already reported as missing
    case "$text" in
      *"Default: $def"[.,\ ]*|*"Default: $def") ;;
      *) problem "$name" "the entry of -$l does not state the usage text's default \"Default: $def\"" ;;
    esac
  done <<<"$options"

  page_long=$(page_long_options "$page")
  for o in $long_options; do
    grep -qx -e "$o" <<<"$page_long" || problem "$name" "$page has no entry for $o under OPTIONS"
  done
  for o in $page_long; do
    "${program[$name]}" "$o" >"$scratch/out" 2>"$scratch/err"
    code=$?
    if [ $code != 0 ] || [ ! -s "$scratch/out" ] || [ -s "$scratch/err" ]; then
      problem "$name" "$page lists $o, but ${program[$name]} $o exits with $code, $(wc -c <"$scratch/out") bytes on standard output and $(wc -c <"$scratch/err") on standard error"
    fi
  done
  # The title line: .TH NAME SECTION DATE "program version" ...
  titled=$(awk '/^\.TH/ { if (match($0, /"[^"]*"/)) print substr($0, RSTART + 1, RLENGTH - 2); exit }' "$page")
  version=$("${program[$name]}" --version 2>/dev/null)
  [ "$version" = "$titled" ] ||
    problem "$name" "--version prints \"$version\", the title line of $page says \"$titled\""

  wanted=${exit_codes[$name]}
  if [ -n "$e2e" ] && [ -d "$e2e/$name" ]; then
    wanted="$wanted $(find "$e2e/$name" -path '*/expected/exit_code' -exec cat {} + | tr -s ' \n' ' ')"
  fi
  listed=$(page_exit_codes "$page")
  for code in $(printf '%s\n' $wanted | sort -n -u); do
    grep -qx "$code" <<<"$listed" || problem "$name" "exit code $code is not listed under EXIT STATUS in $page"
  done

  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
    [ -n "$warnings" ] && problem "$name" "$page renders with warnings: $warnings"
  else
    echo "$name: man is not installed; rendering not checked"
  fi
done
exit $fail
