# The start both accuracy scripts share: the two programs of the build folder
# and the output folder (new or empty) from the script's own arguments.
#   start_run TEMP_NAME "$@"
# sets root, build, orthograft, protsieve, out and cores, or exits 2 with a
# message; without OUTPUT_FOLDER the output goes to a new /tmp/TEMP_NAME.XXXXXX.
start_run() {
  local temp_name=$1
  shift
  [ $# -ge 1 ] || { echo "usage: $0 BUILD_FOLDER [OUTPUT_FOLDER]" >&2; exit 2; }
  root=$(cd "$(dirname "$0")/../.." && pwd)
  build=$(cd "$1" && pwd)
  orthograft=$build/orthograft/orthograft
  protsieve=$build/protsieve/protsieve
  for p in "$orthograft" "$protsieve"; do [ -x "$p" ] || { echo "$p: no such program" >&2; exit 2; }; done
  if [ $# -ge 2 ]; then
    out=$2
    [ ! -e "$out" ] || [ -z "$(ls -A "$out")" ] || { echo "$out exists and is not empty" >&2; exit 2; }
    mkdir -p "$out"
    out=$(cd "$out" && pwd)
  else
    out=$(mktemp -d "/tmp/$temp_name.XXXXXX")
  fi
  cores=$(( $(nproc) < 2 ? $(nproc) : 2 ))
}

# target_collection FOLDER FASTA_FOLDER TARGET...: a collection of the targets
# alone, with what orthograft needs to weigh links against them: config.ini
# ([add] EVAL 1e-10, ORTH and PARA 0.5), species.txt, each proteome
# (FASTA_FOLDER/TARGET.faa), a gene info file in which each protein is a gene
# of its own named gene-PROTEIN (as the workflow names them without
# annotation), and empty ortholog and paralog tables.
target_collection() {
  local c=$1 fasta=$2 t
  shift 2
  mkdir -p "$c"/{proteins,info,orth,para,scores}
  { printf '[data]\nI\tinfo/*.txt\nO\torth/*.orth\nP\tpara/*.para\nA\tscores/*_*.tab\n[fields]\nprotein_id\ngene_id\n[species]\n'
    printf '%s\n' "$@"
    printf '[add]\nEVAL\t1e-10\nORTH\t0.5\nPARA\t0.5\n'; } > "$c/config.ini"
  { printf 'species\tfasta\n'; for t; do printf '%s\t%s.faa\n' "$t" "$t"; done; } > "$c/species.txt"
  for t; do
    cp "$fasta/$t.faa" "$c/proteins/"
    awk -v OFS='\t' 'BEGIN { print "protein_id", "gene_id" } /^>/ { p = substr($1, 2); print p, "gene-" p }' \
      "$fasta/$t.faa" > "$c/info/$t.txt"
    : > "$c/orth/$t.orth"
    : > "$c/para/$t.para"
  done
}
