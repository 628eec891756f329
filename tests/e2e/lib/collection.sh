# Makes a collection in the current folder for the cases that run several
# orthograft runs against one target: human (the target, GENES genes) and
# the source species named, each with GENES genes whose every gene scores
# as high as its self score against HITS human genes (or the number given
# after the name: frog:1000), so that each run appends a header row and
# GENES x HITS rows to orth/human.orth.
#   make_collection GENES HITS SOURCE[:HITS]...
make_collection() {
  local genes=$1 hits=$2 s
  shift 2
  mkdir -p info orth para scores
  { printf '[data]\nI\tinfo/*.txt\nO\torth/*.orth\nP\tpara/*.para\nA\tscores/*_*.tab\n\n[fields]\nprotein\ngene\n\n[species]\nhuman\n'
    for s in "$@"; do echo "${s%%:*}"; done; } > config.ini
  info() { LC_ALL=C awk -v n="$genes" -v p="$1" 'BEGIN { print "protein\tgene"; for (i = 1; i <= n; i++) printf "%sP%06d\t%s%06d\n", p, i, p, i }'; }
  selfs() { LC_ALL=C awk -v n="$genes" -v p="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%s%06d\t%s%06d\t100\t0\n", p, i, p, i }'; }
  info H > info/human.txt
  selfs H > scores/human_human.tab
  printf 'H000001\tH000002\n' > orth/human.orth
  : > para/human.para
  local k
  for s in "$@"; do
    k=$hits
    [[ $s == *:* ]] && k=${s#*:} && s=${s%%:*}
    info "$s" > "info/$s.txt"
    selfs "$s" > "scores/${s}_$s.tab"
    : > "scores/human_$s.tab"
    LC_ALL=C awk -v n="$genes" -v k="$k" -v p="$s" 'BEGIN {
      for (i = 1; i <= n; i++) for (j = 0; j < k; j++) printf "%s%06d\tH%06d\t100\t0\n", p, i, (i + j - 1) % n + 1 }' > "scores/${s}_human.tab"
  done
}

# The blocks appended to TABLE after its first LINES lines, one per line of
# output, sorted: a block is its header row and rows joined with "|". Shows
# the table as "old lines + whole blocks in some order", or what broke it.
blocks_after() {  # blocks_after TABLE LINES
  tail -n +"$(($2 + 1))" "$1" | LC_ALL=C awk '
    / / { if (b != "") print b; b = $0; next }
    { b = b "|" $0 }
    END { if (b != "") print b }' | LC_ALL=C sort
}
