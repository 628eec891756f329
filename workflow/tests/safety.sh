#!/usr/bin/env bash
# The workflow never damages a collection: each case below does to a copy of
# a test collection what users do (add a species that is there already,
# change a proteome, run three additions at once, Ctrl-C, kill the run,
# fill the disk, remove and replace a species), then compares the exit
# code, the console and every file with what a clean run leaves:
#
#   workflow/tests/safety.sh BUILD_FOLDER
#
# The collection: the fixture of make_fixture.py (alpha and beta) to which
# gamma (against alpha and beta), delta (against alpha) and human (UniProt
# headers, against beta) are added.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
"$root/scripts/deps.sh" snakemake diamond-aligner python3-matplotlib python3-jsonschema
py=$(sed -n '1s/^#! *//p' "$(command -v snakemake)" | cut -d' ' -f1)
[ -x "${py:-}" ] || py=$(command -v python3)
work=$(mktemp -d "${TMPDIR:-/tmp}/workflow-safety.XXXXXX")
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
started=$SECONDS
cases=0
fail() { echo "FAIL: $*" >&2; exit 1; }
pass() { echo "  $*"; cases=$((cases + 1)); }

# orthograft as the jobs start it, with a hook for the kill and disk cases:
# the first job of a run (HOOK_MARK) marks when it starts or ends, or fills
# the disk first.
cat > "$work/orthograft" <<EOF
#!/usr/bin/env bash
first=
if [ -n "\${HOOK_MARK:-}" ] && mkdir "\$HOOK_MARK.first" 2>/dev/null; then first=1; fi
if [ -n "\$first" ] && [ "\$HOOK_WHEN" = fill ]; then
  dd if=/dev/zero of="\$HOOK_FILLER" bs=64k 2>/dev/null || true
fi
[ -n "\$first" ] && [ "\$HOOK_WHEN" = before ] && touch "\$HOOK_MARK"
"$build/orthograft/orthograft" "\$@" || exit \$?
if [ -n "\$first" ] && [ "\$HOOK_WHEN" = after ]; then touch "\$HOOK_MARK"; sleep 600; fi
exit 0
EOF
chmod +x "$work/orthograft"

base=$work/base
"$py" "$root/workflow/tests/fixtures/make_fixture.py" "$base" --diamond diamond
cp "$root/workflow/tests/fixtures/annotations/uniprot/UP000005640_9606.fasta" "$base/proteomes/human.fasta"
species() {  # the add: entries of the named species
  for s in "$@"; do
    case $s in
      gamma) printf '  - {name: gamma, proteome: proteomes/gamma.faa.gz, annotation: proteomes/gamma.gff3.gz, annotation_kind: gff3, targets: [alpha, beta]}\n' ;;
      delta) printf '  - {name: delta, proteome: proteomes/delta.faa, annotation: proteomes/delta.gff, annotation_kind: gff3, targets: [alpha]}\n' ;;
      human) printf '  - {name: human, proteome: proteomes/human.fasta, annotation_kind: uniprot, targets: [beta]}\n' ;;
    esac
  done
}
configure() {  # folder collection species...: the workflow configuration of a run
  local folder=$1 coll=$2; shift 2
  mkdir -p "$folder"
  { printf 'collection: %s\nthreads: 1\nprograms:\n  orthograft: %s\n  protsieve: %s\nadd:\n' \
      "$coll" "$work/orthograft" "$build/protsieve/protsieve"; species "$@"; } > "$folder/workflow.yaml"
}
new_copy() {  # folder: a fresh copy of the fixture, configured to add all three
  rm -rf "$1"; cp -r "$base" "$1"
  configure "$1" collection gamma delta human
}
run() {  # folder [arguments...]: the workflow there, on 2 cores
  local folder=$1; shift
  (cd "$folder" && "$root/workflow/run" workflow.yaml --cores 2 "$@")
}
same_as_clean() {  # collection: compared with the clean run's
  "$py" "$root/workflow/tests/compare_collections.py" "$work/clean/collection" "$1" ||
    fail "$2: the collection differs from a clean run's"
}
background() {  # folder log [arguments...]: the workflow in a process group of its own,
  # its process id in $bg (a child of this shell, to wait for)
  local folder=$1 log=$2; shift 2
  (cd "$folder" && exec setsid "$root/workflow/run" workflow.yaml --cores 2 "$@") > "$log" 2>&1 &
  bg=$!
}
wait_for() {  # file seconds
  local i
  for ((i = 0; i < $2 * 10; i++)); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

echo "== a clean run: gamma, delta and human added"
new_copy "$work/clean"
run "$work/clean" > "$work/clean.log" 2>&1 || { tail -n 40 "$work/clean.log"; fail "the clean run failed"; }
pass "$((SECONDS - started)) s"

echo "== a species already in the collection is refused before the first job"
check_refused() {  # name expected-stderr folder [run arguments]
  local name=$1 expected=$2 folder=$3; shift 3
  local before status=0
  before=$(cd "$folder" && find collection -type f -print0 | sort -z | xargs -0 md5sum)
  run "$folder" "$@" > "$work/refused.out" 2> "$work/refused.err" || status=$?
  [ "$status" = 1 ] && [ "$(cat "$work/refused.err")" = "$expected" ] ||
    { cat "$work/refused.err"; fail "$name: exit code $status, or not the expected refusal"; }
  [ "$(cd "$folder" && find collection -type f -print0 | sort -z | xargs -0 md5sum)" = "$before" ] ||
    fail "$name: the collection changed"
  pass "$name"
}
new_copy "$work/twice"
configure "$work/twice" collection alpha_again
printf '  - {name: alpha, proteome: collection/proteins/alpha.faa.gz, targets: [beta]}\n' >> "$work/twice/workflow.yaml"
check_refused "a species of the original collection" \
'workflow configuration: alpha is already in the collection ([species] of config.ini, species.txt); to replace it, run the workflow with --replace alpha
1 problem; nothing was run' "$work/twice"
rm -rf "$work/twice/collection" && cp -r "$work/clean/collection" "$work/twice/"
configure "$work/twice" collection gamma
{ zcat "$base/proteomes/gamma.faa.gz"; printf '>XP_999999.1 one more protein\nMKVLA\n'; } | gzip > "$work/twice/proteomes/gamma.faa.gz"
check_refused "an added species from a changed proteome" \
"workflow configuration: gamma was added from another proteome (collection/additions/gamma.json); to replace it, run the workflow with --replace gamma
1 problem; nothing was run" "$work/twice"
configure "$work/twice" collection delta
sed -i 's|name: delta|name: delta2|' "$work/twice/workflow.yaml"
check_refused "an added species under another name" \
"workflow configuration: delta2: 31 protein identifiers are already used by delta (NZ_CP009001.1_1, NZ_CP009001.1_10, NZ_CP009001.1_11, NZ_CP009001.1_12, NZ_CP009001.1_13); if delta2 is delta under another name, it is in the collection already (to replace it, run the workflow with --replace delta), else rename the proteins of delta2
1 problem; nothing was run" "$work/twice"
# The same configuration again, from a new copy of the same proteome:
# nothing to do (in the clean run's own folder, where its work folder is).
sums=$(cd "$work/clean" && find collection -type f -print0 | sort -z | xargs -0 md5sum)
for f in "$work/clean/proteomes/"*; do cp "$f" "$f.copy" && mv "$f.copy" "$f"; done
run "$work/clean" > "$work/again.log" 2>&1 && grep -q "Nothing to be done" "$work/again.log" ||
  { cat "$work/again.log"; fail "the same configuration with a newer copy of a proteome did something"; }
[ "$(cd "$work/clean" && find collection -type f -print0 | sort -z | xargs -0 md5sum)" = "$sums" ] ||
  fail "the run with the new copy changed the collection"
pass "the same addition again, from a newer copy of the proteome: nothing to do"

# A record of the proteome file's bytes, as records were written before:
# recognised for the very file recorded, and written anew with the checksum
# of the records, though not by a dry run.
record=$work/clean/collection/additions/gamma.json
today=$(cat "$record")
"$py" - "$record" "$work/clean/proteomes/gamma.faa.gz" <<'EOF'
import hashlib, json, sys
record = json.load(open(sys.argv[1]))
del record["identity"]["proteome_records_sha256"]
record["identity"]["proteome_sha256"] = hashlib.sha256(open(sys.argv[2], "rb").read()).hexdigest()
open(sys.argv[1], "w").write(json.dumps(record, indent=1, sort_keys=True) + "\n")
EOF
old_record=$(cat "$record")
run "$work/clean" -n > "$work/old.log" 2>&1 && grep -q "Nothing to be done" "$work/old.log" &&
  [ "$(cat "$record")" = "$old_record" ] || { cat "$work/old.log"; fail "a dry run refused an old record, or wrote it"; }
run "$work/clean" > "$work/old.log" 2>&1 && grep -q "Nothing to be done" "$work/old.log" &&
  [ "$(cat "$record")" = "$today" ] || { cat "$work/old.log"; fail "an old record was refused, or not written as today's"; }
pass "a record of the proteome file's bytes: recognised, and written with the checksum of its records"

# The same proteins in another encoding: CRLF line ends, other line
# lengths, recompressed (gamma) or left plain (delta). The cases below copy
# this folder: its proteomes are put back afterwards.
cp -rp "$work/clean/proteomes" "$work/proteomes.kept"
for f in gamma.faa.gz delta.faa; do
  "$py" - "$work/clean/proteomes/$f" <<'EOF'
import gzip, sys
path = sys.argv[1]
gz = path.endswith(".gz")
text = (gzip.open(path, "rt") if gz else open(path)).read()
out = []
for record in text.split(">")[1:]:
    header, _, body = record.partition("\n")
    residues = body.replace("\n", "")
    out.append(">" + header + "\r\n" + "".join(residues[i:i + 37] + "\r\n" for i in range(0, len(residues), 37)))
data = "".join(out).encode()
open(path, "wb").write(gzip.compress(data, compresslevel=1) if gz else data)
EOF
done
run "$work/clean" > "$work/again.log" 2>&1 && grep -q "Nothing to be done" "$work/again.log" ||
  { cat "$work/again.log"; fail "the same proteins with CRLF line ends, rewrapped and recompressed did something"; }
[ "$(cd "$work/clean" && find collection -type f -print0 | sort -z | xargs -0 md5sum)" = "$sums" ] ||
  fail "the run with the proteomes in another encoding changed the collection"
pass "the same proteins with CRLF line ends, rewrapped and recompressed: the same proteome, nothing to do"
rm -r "$work/clean/proteomes" && mv "$work/proteomes.kept" "$work/clean/proteomes"

echo "== three runs at once, from three folders, against the same targets"
new_copy "$work/shared"
rm "$work/shared/workflow.yaml"
pids=()
for s in gamma delta human; do
  configure "$work/at-once-$s" ../shared/collection "$s"
  sed -i "s|proteomes/|../shared/proteomes/|g" "$work/at-once-$s/workflow.yaml"
  background "$work/at-once-$s" "$work/at-once-$s.log"
  pids+=("$bg")
done
for i in 0 1 2; do
  wait "${pids[$i]}" || { tail -n 40 "$work"/at-once-*.log; fail "a run of the three at once failed"; }
done
same_as_clean "$work/shared/collection" "three runs at once"
pass "all three finished; the collection is the clean run's (blocks in the order the runs appended them)"

echo "== Ctrl-C, then the same command again"
new_copy "$work/ctrl-c"
background "$work/ctrl-c" "$work/ctrl-c.log"
pid=$bg
# The search's watcher (watch.py, or graft.py, which starts DIAMOND), not the job's shell
# whose command line names it too: a signal to a job that is only starting
# can end it before Snakemake has taken the signal as the run's, and
# Snakemake then reports the job as failed.
searching='^[^ ]*python[^ ]*( -[A-Za-z]+)* [^ ]*(watch\.py [0-9.]+ [0-9]+|graft\.py .* --search) [^ ]*diamond blastp'
for ((i = 0; i < 600; i++)); do
  pgrep -g "$pid" -f "$searching" > /dev/null && break
  sleep 0.1
done
pgrep -g "$pid" -f "$searching" > /dev/null || fail "no search started within a minute"
kill -INT -- "-$pid"
status=0; wait "$pid" || status=$?
[ "$status" = 130 ] && [ "$(tail -n 1 "$work/ctrl-c.log")" = \
  "workflow/run: interrupted; the collection is whole. Run the same command again to go on." ] &&
  ! grep -q "Error in rule\|exited with non-zero" "$work/ctrl-c.log" ||
  { cat "$work/ctrl-c.log"; fail "Ctrl-C: exit code $status, or more than the one line"; }
run "$work/ctrl-c" > "$work/ctrl-c.again.log" 2>&1 || { tail -n 40 "$work/ctrl-c.again.log"; fail "the run after Ctrl-C failed"; }
same_as_clean "$work/ctrl-c/collection" "Ctrl-C"
pass "one line, exit code 130; the same command finished the collection"

for when in before after; do
  echo "== SIGKILL of the run's process group $( [ $when = before ] && echo "while orthograft runs" || echo "right after orthograft's block is whole")"
  new_copy "$work/kill-$when"
  export HOOK_MARK=$work/kill-$when.mark HOOK_WHEN=$when
  background "$work/kill-$when" "$work/kill-$when.log"
  pid=$bg
  unset HOOK_MARK HOOK_WHEN
  wait_for "$work/kill-$when.mark" 300 || { cat "$work/kill-$when.log"; fail "orthograft never ran"; }
  [ $when = after ] || sleep 0.05
  kill -KILL -- "-$pid"
  wait "$pid" 2>/dev/null || true
  run "$work/kill-$when" > "$work/kill-$when.again.log" 2>&1 ||
    { tail -n 40 "$work/kill-$when.again.log"; fail "the run after the kill failed"; }
  same_as_clean "$work/kill-$when/collection" "SIGKILL $when"
  pass "the same command, without extra flags, finished the collection as a clean run does"
done

echo "== a disk that fills while orthograft writes, then space freed"
if mkdir -p "$work/small" && mount -t tmpfs -o size=24m tmpfs "$work/small" 2>/dev/null; then
  mounted=$work/small
  new_copy "$work/disk"
  mv "$work/disk/collection" "$work/small/"
  sed -i "s|^collection: collection|collection: $work/small/collection|" "$work/disk/workflow.yaml"
  status=0
  (cd "$work/disk" && HOOK_MARK=$work/disk.mark HOOK_WHEN=fill HOOK_FILLER=$work/small/filler \
    "$root/workflow/run" workflow.yaml --cores 2) > "$work/disk.log" 2>&1 || status=$?
  [ "$status" != 0 ] && grep -q "^workflow/run: no space left on the device holding $work/small/collection$" "$work/disk.log" ||
    { tail -n 30 "$work/disk.log"; fail "full disk: exit code $status, or the disk was not named"; }
  rm "$work/small/filler"
  run "$work/disk" > "$work/disk.again.log" 2>&1 || { tail -n 40 "$work/disk.again.log"; fail "the run after freeing space failed"; }
  same_as_clean "$work/small/collection" "full disk"
  pass "the failure names the full device; after freeing space the same command finished the collection"
else
  echo "  SKIPPED: no tmpfs could be mounted here (needs root)"
fi

echo "== remove and replace"
cp -r "$work/clean" "$work/rm"
run "$work/rm" --remove gamma --remove delta --remove human > "$work/rm.log" 2>&1 || { cat "$work/rm.log"; fail "remove failed"; }
diff -r -x .workflow.lock "$base/collection" "$work/rm/collection" > "$work/rm.diff" ||
  { cat "$work/rm.diff"; fail "after removing all three the collection is not the one before they were added"; }
pass "removing the three gives back the collection as it was before, byte for byte"
# Each line names its path as the configuration gives the collection.
[ "$(grep -c "^workflow/run: removed" "$work/rm.log")" -gt 10 ] || { cat "$work/rm.log"; fail "remove said too little"; }
grep "^workflow/run: removed" "$work/rm.log" | grep -v "^workflow/run: removed[^/]* collection/" &&
  fail "a removal line names a path otherwise than from the collection's folder as given"
pass "every removal line names its path from collection/, as the configuration gives it"
cp -r "$work/clean" "$work/replace"
run "$work/replace" --replace delta > "$work/replace.log" 2>&1 || { tail -n 40 "$work/replace.log"; fail "replace failed"; }
grep -q "^workflow/run: delta removed from the collection$" "$work/replace.log" || fail "replace did not remove first"
same_as_clean "$work/replace/collection" "replace"
pass "replace: delta removed and added again, the collection is the clean run's"
for delay in 0.3 0.6 1.0; do
  cp -r "$work/clean" "$work/rm-kill"
  background "$work/rm-kill" "$work/rm-kill.log" --remove gamma
  pid=$bg
  sleep "$delay"
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  status=0
  run "$work/rm-kill" --remove gamma > "$work/rm-kill.again.log" 2>&1 || status=$?
  [ "$status" = 0 ] || grep -q "cannot remove gamma: gamma is not in the collection" "$work/rm-kill.again.log" ||
    { cat "$work/rm-kill.again.log"; fail "the remove after a killed remove failed"; }
  cp -r "$work/clean" "$work/rm-clean"
  run "$work/rm-clean" --remove gamma > /dev/null 2>&1
  diff -r -x .workflow.lock "$work/rm-clean/collection" "$work/rm-kill/collection" > "$work/rm.diff" ||
    { cat "$work/rm.diff"; fail "a remove killed after $delay s, then run again, left another collection"; }
  rm -rf "$work/rm-kill" "$work/rm-clean"
done
pass "a remove killed after 0.3, 0.6 and 1 s, then run again: the collection of a clean remove"

echo "== workflow safety tests passed in $((SECONDS - started)) s"
echo "workflow safety: $cases passed, 0 failed"
