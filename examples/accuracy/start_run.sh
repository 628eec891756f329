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
