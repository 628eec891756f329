#!/usr/bin/env bash
# Tests the species-addition workflow: its Python unit tests, then whole runs
# on copies of test collections, locally, with the programs of BUILD_FOLDER:
#
#   workflow/tests/run.sh BUILD_FOLDER
#
# BUILD_FOLDER holds orthograft/orthograft and protsieve/protsieve. The runs:
#   1. the example (examples/workflow.yaml with examples/collection and
#      examples/proteomes): with 6 below, as the documentation writes it;
#   2. the fixture made by fixtures/make_fixture.py: two species added, one
#      of them against two targets, two against one target at the same time;
#      the same with every hit a candidate (the collection compared with
#      that of the workflow before candidates were chosen);
#      then run again (must do nothing), an addition whose ortholog block is
#      already in the target's table (reports deleted: must fail and leave
#      the table as it was), and an
#      annotation that names no protein (must fail, showing the log);
#      a batch of three, each against all before it, compared with the
#      same additions one by one; a member of it removed and added again;
#   3. the fixture with append: false (pairs to separate files), delta
#      without annotation (one gene per protein), a threshold configured
#      for one target (used and reported instead of the automatic one);
#   4. the fixture laid out with protsieve's defaults (protein/,
#      species_all.txt) and a hand-written config.ini (empty and "//"
#      fields, a [Species] section orthograft does not read, a paralog
#      threshold of its own that the report must show);
#   5. configurations and collections that the checks before the first job
#      refuse: exit code, standard error and the untouched folder compared;
#   6. the commands of the documentation, as written (docs_commands.py).
# Installs its packages with scripts/deps.sh (apt-get, as root).
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
for program in orthograft/orthograft protsieve/protsieve; do
  [ -x "$build/$program" ] || { echo "missing $build/$program" >&2; exit 1; }
done
"$root/scripts/deps.sh" snakemake diamond-aligner python3-matplotlib python3-jsonschema

# Snakemake's own interpreter has matplotlib, whatever python3 is first on PATH.
py=$(sed -n '1s/^#! *//p' "$(command -v snakemake)" | cut -d' ' -f1)
[ -x "${py:-}" ] || py=$(command -v python3)

work=$(mktemp -d "${TMPDIR:-/tmp}/workflow-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

echo "== workflow unit tests"
if ! (cd "$root" && PYTHONPATH=workflow/scripts "$py" -m unittest discover workflow/tests) > "$work/unit.log" 2>&1; then
  cat "$work/unit.log"; echo "FAIL: workflow unit tests" >&2; exit 1
fi
unit=$(sed -n 's/^Ran \([0-9]*\) tests\? .*/\1/p' "$work/unit.log")
echo "  $unit unit tests passed"
runs=0
cores=$(nproc)
[ "$cores" -le 2 ] || cores=2

programs() {  # an extra configuration file naming the programs under test
  printf 'programs:\n  orthograft: %s\n  protsieve: %s\nthreads: %s\n' \
    "$build/orthograft/orthograft" "$build/protsieve/protsieve" "$cores" > "$1"
}

snake() {  # the workflow in folder $1 with the configuration files that follow
  local folder=$1 config=$2; shift 2
  (cd "$folder" && "$root/workflow/run" "$config" --cores "$cores" --configfile "$@")
}

fingerprint() {  # checksums of every file of a run folder but Snakemake's own
  (cd "$1" && find . -name .snakemake -prune -o -type f -print | LC_ALL=C sort | xargs md5sum)
}

# Checks one finished run: every target's table grew by exactly one block
# per addition (or the pairs went to separate files and the table stayed as
# it was), the block has as many rows as the report counts, both lists hold
# each added species once, and the reports are there.
check() {
  local folder=$1 before=$2; shift 2
  "$py" - "$folder" "$before" "$@" <<'EOF'
import os, sys
import order
from formats import Config, open_text, read_species_list
from layout import default_species_list

folder, before, configs = sys.argv[1], sys.argv[2], sys.argv[3:]
def load(path):
    import yaml
    with open(os.path.join(folder, path)) as f:
        return yaml.safe_load(f)
config = {}
for path in configs:
    for key, value in load(path).items():
        config[key] = value if not isinstance(value, dict) else {**config.get(key, {}), **value}
coll = os.path.join(folder, config["collection"])
reports = os.path.join(folder, config["reports"]) if config.get("reports") else os.path.join(coll, "reports")
ini = Config(os.path.join(coll, config.get("config_ini", "config.ini")))
listed = [name for name, _ in read_species_list(os.path.join(coll, config.get("species_list") or default_species_list(coll)))]
old = os.path.join(before, config["collection"])
append = config.get("append", True)
targets_of = order.expand_targets([(e["name"], e["targets"]) for e in config["add"]],
                                  Config(os.path.join(old, config.get("config_ini", "config.ini"))).active_species())
problems = []
pairs_of = {}
def lines(path):
    with open_text(path) as f:
        return f.read().split("\n")[:-1]
for entry in config["add"]:
    s = entry["name"]
    if ini.active_species().count(s) != 1 or listed.count(s) != 1:
        problems.append(f"{s} is not entered once in config.ini and species.txt")
    rows = {}
    with open(os.path.join(reports, s, "summary.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            rows[row["target"]] = row
    with open(os.path.join(reports, s, "summary.png"), "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            problems.append(f"{s}: summary.png is no PNG")
    for t in targets_of[s]:
        table = ini.path("O", t)
        now = lines(os.path.join(coll, table))
        block_header = f"{t} {ini.gene_column}\t{s} {ini.gene_column}"
        if append:
            block = now[now.index(block_header) + 1:] if block_header in now else []
            block = block[:next((i for i, l in enumerate(block) if " " in l.split("\t")[0]), len(block))]
            if now.count(block_header) != 1:
                problems.append(f"{table}: {now.count(block_header)} blocks of {s}, expected 1")
        else:
            added = os.path.join(coll, ini.ortholog_folder(), "added", f"{s}_{t}.orth")
            block = lines(added)[1:] if os.path.exists(added) else []
            if not os.path.exists(added) or block_header in now:
                problems.append(f"{s} -> {t}: no separate file {added}, or a block in {table}")
        pairs = int(rows[t]["ortholog_pairs"]) if t in rows else -1
        pairs_of[(s, t)] = pairs
        if pairs != len(block) or pairs <= 0:
            problems.append(f"{s} -> {t}: {len(block)} rows in the block, the report says {pairs}")
        log = os.path.join(reports, s, "logs", f"orthograft_{t}.log")
        text = open(log, errors="replace").read()
        if "Completed OK." not in text or "\b" in text or "\r" in text:
            problems.append(f"{log}: not completed, or progress counts left in it")
        # The report counts what orthograft wrote; its own statistics
        # lines must say the same.
        import re
        m = re.search(r"genes total:(\d+)  0-orth:(\d+)  1-orth:(\d+)  2-orth:(\d+)  many-orth:(\d+)", text)
        ortho = re.search(r"Have_ortho:(\d+) \[(\d+)\]", text)
        para = re.search(r"Paralogous pairs total:(\d+)", text)
        if t in rows and m and ortho and para:
            own = [int(x) for x in m.groups()]
            said = [own[0], int(ortho.group(1)), int(ortho.group(2)), own[1], own[2], own[3] + own[4], int(para.group(1))]
            counted = [int(rows[t][c]) for c in ("genes", "genes_with_orthologs", "ortholog_pairs", "genes_0_orth",
                                                 "genes_1_orth", "genes_many_orth", "paralog_pairs")]
            if said != counted:
                problems.append(f"{s} -> {t}: the report counts {counted}, orthograft's statistics say {said}")
        else:
            problems.append(f"{log}: no statistics lines")
        # The report's thresholds are those orthograft ran with (its banner),
        # wherever they came from.
        banner = re.search(r" orth=(\S+) para=(\S+)", text)
        if t in rows and (not banner or [float(v) for v in banner.groups()] !=
                          [float(rows[t][c]) for c in ("orth_threshold", "para_threshold")]):
            problems.append(f"{s} -> {t}: the report's thresholds are not those of orthograft's banner "
                            f"({banner.group(0) if banner else 'none'})")
        print(f"  {s} -> {t}: {pairs} ortholog pairs, {rows[t]['genes_with_orthologs']} of "
              f"{rows[t]['genes']} genes with orthologs" if t in rows else f"  {s} -> {t}: no report row")
# Every ortholog table keeps its old rows and grew by exactly the blocks
# added to it: a header row and the rows the reports count.
for sp in ini.active_species():
    table = ini.path("O", sp)
    if not os.path.exists(os.path.join(old, table)):
        continue
    was, now = lines(os.path.join(old, table)), lines(os.path.join(coll, table))
    expected = sum(1 + pairs_of[(e["name"], sp)] for e in config["add"] if sp in targets_of[e["name"]]) if append else 0
    if now[:len(was)] != was or len(now) - len(was) != expected:
        problems.append(f"{table}: grew by {len(now) - len(was)} lines, expected {expected} after its old rows")
# The run ended with what it added, from the reports: per species and
# target the pairs, where they went and -O, then the report's path.
if os.path.exists(folder + ".log"):
    with open(folder + ".log") as f:
        said = f.read().split("\n")
    wanted = [f"workflow/run: finished; in {config['collection']}:"]
    for entry in config["add"]:
        s = entry["name"]
        with open(os.path.join(reports, s, "summary.tsv")) as f:
            header = f.readline().rstrip("\n").split("\t")
            for line in f:
                row = dict(zip(header, line.rstrip("\n").split("\t")))
                how = "appended to" if append else "written to"
                wanted.append(f"  {s} -> {row['target']}: {row['ortholog_pairs']} ortholog pairs {how} "
                              f"{row['orthologs_written_to']}, -O {row['orth_threshold']} ({row['orth_from']})")
        report = os.path.join(config.get("reports") or os.path.join(config["collection"], "reports"), s, "summary.tsv")
        wanted.append(f"  report of {s}: {report} (picture summary.png, logs in logs/)")
    if said[-len(wanted) - 1:-1] != wanted:
        problems.append("the run did not end with its summary:\n" + "\n".join(wanted))
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
EOF
}

run_case() {  # name, folder, configuration files...
  local name=$1 folder=$2; shift 2
  echo "== workflow run: $name"
  cp -r "$folder" "$folder.before"
  local start=$SECONDS
  snake "$folder" "$@" > "$folder.log" 2>&1 || { tail -n 60 "$folder.log"; echo "FAIL: $name" >&2; exit 1; }
  echo "  run time $((SECONDS - start)) s"
  PYTHONPATH=$root/workflow/scripts check "$folder" "$folder.before" "$@"
  for kept in sieved db search; do
    [ ! -e "$folder/collection/$kept" ] && [ ! -e "$folder/examples/collection/$kept" ] ||
      { echo "FAIL: $name: the workflow wrote its $kept/ into the collection" >&2; exit 1; }
  done
  fingerprint "$folder" > "$folder.sums"
  snake "$folder" "$@" > "$folder.again.log" 2>&1
  grep -q "Nothing to be done" "$folder.again.log" && grep -q "^workflow/run: finished; in " "$folder.again.log" ||
    { cat "$folder.again.log"; echo "FAIL: $name: the second run did something, or said nothing of the additions" >&2; exit 1; }
  fingerprint "$folder" | cmp -s - "$folder.sums" || { echo "FAIL: $name: the second run changed the collection" >&2; exit 1; }
  echo "  second run: nothing to be done, collection unchanged"
  runs=$((runs + 1))
}

fixture() {  # folder, append, [none], [layout]: writes the fixture and its
  # workflow configuration; with none, delta is added without its annotation.
  "$py" "$root/workflow/tests/fixtures/make_fixture.py" "$1" --diamond diamond --layout "${4:-workflow}"
  local delta="annotation: proteomes/delta.gff
    annotation_kind: gff3"
  [ "${3:-}" != none ] || delta="annotation_kind: none"
  cat > "$1/workflow.yaml" <<EOF
collection: collection
append: $2
add:
  - name: gamma
    proteome: proteomes/gamma.faa.gz
    annotation: proteomes/gamma.gff3.gz
    annotation_kind: gff3
    targets: [alpha, beta]
  - name: delta
    proteome: proteomes/delta.faa
    $delta
    targets: [alpha]
EOF
  programs "$1/programs.yaml"
}

# 2. The fixture, appending.
fixture "$work/fx" true
alpha_alpha=$(md5sum < "$work/fx/collection/scores/alpha_alpha.tab")
run_case "fixture: gamma against alpha and beta, delta against alpha" "$work/fx" workflow.yaml programs.yaml
[ "$(md5sum < "$work/fx/collection/scores/alpha_alpha.tab")" = "$alpha_alpha" ] &&
  ! compgen -G "$work/fx/workflow-work/*/logs/alpha/search_alpha_alpha.log" > /dev/null &&
  compgen -G "$work/fx/workflow-work/*/logs/beta/search_beta_beta.log" > /dev/null ||
  { echo "FAIL: alpha_alpha.tab was searched again, or beta_beta.tab was not searched" >&2; exit 1; }
echo "  alpha_alpha.tab reused, beta_beta.tab searched"
cp -r "$work/fx/collection" "$work/fx.clean"

# A job that is run again after its block became whole (its counts lost,
# as when a run is killed right after orthograft finished) finds the block
# accounted for by the addition's record and does not append it again.
echo "== workflow run: an orthograft job run again after its block was appended"
cp -r "$work/fx/collection/scores" "$work/fx.before-block"
rm -r "$work/fx/collection/reports/delta" "$work"/fx/workflow-work/*/results/delta
sums=$(md5sum < "$work/fx/collection/orth/alpha.orth")
snake "$work/fx" workflow.yaml programs.yaml > "$work/fx.block.log" 2>&1 ||
  { tail -n 60 "$work/fx.block.log"; echo "FAIL: the job run again failed" >&2; exit 1; }
grep -q "the block of delta was appended before this job was stopped" "$work/fx/collection/reports/delta/logs/orthograft_alpha.log" &&
  [ "$(md5sum < "$work/fx/collection/orth/alpha.orth")" = "$sums" ] ||
  { echo "FAIL: the block was appended again, or the log does not say why it was not" >&2; exit 1; }
echo "  the record accounts for the block: not appended again, the report made anew"
# The report's gene info log is made again, and with it every step of delta:
# alpha's matrix against delta, which existed when the run was planned,
# is made again with the same lines (from the batch of delta's targets).
(cd "$work/fx/collection/scores" && md5sum alpha_delta.tab delta_alpha.tab delta_delta.tab) > "$work/fx.block.sums"
[ "$(cd "$work/fx.before-block" && md5sum alpha_delta.tab delta_alpha.tab delta_delta.tab)" = "$(cat "$work/fx.block.sums")" ] &&
  grep -A4 "^rule orthograft:" "$work/fx.block.log" | grep "output:" | grep -q "alpha_delta" ||
  { echo "FAIL: the matrices of delta made again differ, or alpha's against delta was not made again" >&2; exit 1; }
echo "  the matrices of delta made again are the same"
runs=$((runs + 1))

# With every hit a candidate the workflow is the one before candidates
# were chosen: the collection (reports and records aside) has the bytes
# that workflow left on this fixture (fixtures/candidates_all.md5, made by
# it), with the mode it searched in configured: the targets searched against
# each added species in one run (rules/plan.smk) give the same bytes. A
# compressed file counts by its content (gzip's header holds a time).
# Snakemake runs the two additions in either order, even on one core: the
# species lists (config.ini, species.txt) are compared line by line in any
# order, and the blocks the two additions appended to one target's table in
# a fixed order.
collection_sums() {  # collection: md5sum's lines for its files, reports and records aside
  "$py" - "$1" <<'EOF'
import gzip, hashlib, os, sys
root = sys.argv[1]
for path in sorted(os.path.join(top, name)[len(root):] for top, _, names in os.walk(root) for name in names):
    if path.split("/")[1] in ("reports", "additions"):
        continue
    data = open(root + path, "rb").read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if path.endswith(".orth"):
        # The table's own rows, then a block per addition from its header
        # row (a blank in its first field) on.
        lines = data.split(b"\n")
        rest = lines.pop()
        parts = [[]]
        for line in lines:
            if b" " in line.split(b"\t")[0]:
                parts.append([])
            parts[-1].append(line + b"\n")
        data = b"".join(b"".join(part) for part in parts[:1] + sorted(parts[1:])) + rest
    elif path in ("/config.ini", "/species.txt"):
        data = b"\n".join(sorted(data.split(b"\n")))
    print(f"{hashlib.md5(data).hexdigest()}  .{path}")
EOF
}
echo "== workflow run: candidates: {choice: all} gives the collection of the workflow before the choice"
fixture "$work/all" true
printf 'candidates: {choice: all}\nsearch: {sensitivity: very-sensitive}\n' >> "$work/all/workflow.yaml"
(cd "$work/all" && "$root/workflow/run" workflow.yaml --cores 1 --configfile programs.yaml) > "$work/all.log" 2>&1 ||
  { tail -n 60 "$work/all.log"; echo "FAIL: the run with every hit a candidate failed" >&2; exit 1; }
collection_sums "$work/all/collection" > "$work/all.sums"
diff "$root/workflow/tests/fixtures/candidates_all.md5" "$work/all.sums" &&
  grep -q '"choice": "all"' "$work/all/collection/additions/gamma.json" &&
  ! grep -q '"candidates"' "$work/fx/collection/additions/gamma.json" ||
  { echo "FAIL: the collection differs from the workflow's before the choice, or the records do not say the choice" >&2; exit 1; }
echo "  every file of the collection as before; the record keeps the choice configured"
runs=$((runs + 1))

echo "== workflow run: an annotation that names no protein of the proteome"
fixture "$work/bad" true
sed -i 's/annotation_kind: gff3/annotation_kind: gtf/' "$work/bad/workflow.yaml"
if snake "$work/bad" workflow.yaml programs.yaml > "$work/bad.log" 2>&1; then
  echo "FAIL: the workflow did not stop" >&2; exit 1
fi
grep -q "no protein of the proteome is named in the annotation" "$work/bad.log" ||
  { cat "$work/bad.log"; echo "FAIL: the failing step's log was not shown" >&2; exit 1; }
grep -q "^gamma$" "$work/bad/collection/config.ini" &&
  { echo "FAIL: a species whose gene info failed was entered" >&2; exit 1; }
echo "  stopped, with the gene info step's log shown; nothing entered"
runs=$((runs + 1))

# A search that fails inside an orthograft job (DIAMOND fails against
# alpha's database): the run stops with the job's log, which points to the
# search's, and the search's log shown; the jobs against alpha leave no
# matrix of the pair, and alpha's table is as it was. With DIAMOND working
# again the same command finishes, and the collection is the clean run's.
echo "== workflow run: the search of a pair fails"
fixture "$work/sfail" true
alpha_table=$(md5sum < "$work/sfail/collection/orth/alpha.orth")
printf '#!/bin/sh\ncase " $* " in *" blastp "*"/alpha.dmnd "*) echo "diamond: cannot read alpha here" >&2; exit 3;; esac\nexec %s "$@"\n' \
  "$(command -v diamond)" > "$work/sfail/diamond"
chmod +x "$work/sfail/diamond"
printf 'programs:\n  orthograft: %s\n  protsieve: %s\n  diamond: %s\nthreads: %s\n' "$build/orthograft/orthograft" \
  "$build/protsieve/protsieve" "$work/sfail/diamond" "$cores" > "$work/sfail/failing.yaml"
if snake "$work/sfail" workflow.yaml failing.yaml > "$work/sfail.log" 2>&1; then
  echo "FAIL: the workflow did not stop" >&2; exit 1
fi
grep -q "^error: the search of [a-z]* against alpha failed (exit code 3); its log: " "$work/sfail.log" &&
  grep -q "diamond: cannot read alpha here" "$work/sfail.log" ||
  { cat "$work/sfail.log"; echo "FAIL: the failed search's logs were not shown" >&2; exit 1; }
for s in gamma delta; do
  [ ! -e "$work/sfail/collection/scores/${s}_alpha.tab" ] && [ ! -e "$work/sfail/collection/scores/alpha_${s}.tab" ] ||
    { echo "FAIL: a failed search against alpha left a matrix of $s" >&2; exit 1; }
done
[ "$(md5sum < "$work/sfail/collection/orth/alpha.orth")" = "$alpha_table" ] ||
  { echo "FAIL: alpha's ortholog table changed although its searches failed" >&2; exit 1; }
snake "$work/sfail" workflow.yaml programs.yaml > "$work/sfail.again.log" 2>&1 ||
  { tail -n 60 "$work/sfail.again.log"; echo "FAIL: the run after the failed search" >&2; exit 1; }
"$py" "$root/workflow/tests/compare_collections.py" "$work/fx.clean" "$work/sfail/collection" ||
  { echo "FAIL: after the failed search and a second run, the collection is not the clean run's" >&2; exit 1; }
echo "  stopped with the search's log shown, no matrix against alpha written; run again: the clean run's collection"
runs=$((runs + 1))

# A batch: three species, each against the collection and the species
# listed before it, in one run; its collection (reports aside) has the
# bytes of the same additions run one by one in that order.
echo "== workflow run: a batch against all, and the same additions one by one"
"$py" "$root/workflow/tests/fixtures/make_fixture.py" "$work/bt" --diamond diamond --batch > /dev/null
programs "$work/bt/programs.yaml"
{ echo "collection: collection"; echo "add:"
  for s in gamma:gamma.faa.gz:gamma.gff3.gz delta:delta.faa:delta.gff epsilon:epsilon.faa:epsilon.gff; do
    IFS=: read -r name proteome annotation <<< "$s"
    printf '  - name: %s\n    proteome: proteomes/%s\n    annotation: proteomes/%s\n' "$name" "$proteome" "$annotation"
    printf '    annotation_kind: gff3\n    targets: all\n'
  done; } > "$work/bt/batch.yaml"
cp -r "$work/bt" "$work/one"
for s in gamma delta epsilon; do
  sed -n "1,2p; /name: $s\$/,/targets:/p" "$work/bt/batch.yaml" > "$work/one/$s.yaml"
  snake "$work/one" "$s.yaml" programs.yaml > "$work/one.$s.log" 2>&1 ||
    { tail -n 60 "$work/one.$s.log"; echo "FAIL: $s added on its own" >&2; exit 1; }
done
run_case "batch: gamma, delta and epsilon, each against all" "$work/bt" batch.yaml programs.yaml
diff -r -x reports "$work/one/collection" "$work/bt/collection" ||
  { echo "FAIL: the batch left another collection than the additions one by one" >&2; exit 1; }
grep -q "epsilon -> delta: [1-9][0-9]* ortholog pairs appended to orth/delta.orth" "$work/bt.log" ||
  { echo "FAIL: epsilon was not added against delta" >&2; exit 1; }
echo "  the collection equals that of the three additions one by one"

# Removing a member of the batch takes its block out of the tables of the
# collection's and the batch's species; the same command adds it again,
# and of the others only what was paired with it runs again.
echo "== workflow run: a member of the batch removed, then added again"
cp -r "$work/bt" "$work/bt.whole"
(cd "$work/bt" && "$root/workflow/run" batch.yaml --configfile programs.yaml --remove delta) > "$work/bt.remove.log" 2>&1 ||
  { cat "$work/bt.remove.log"; echo "FAIL: removing delta" >&2; exit 1; }
"$py" - "$work/bt.whole/collection" "$work/bt/collection" <<'PYEOF' || { echo "FAIL: the removal of delta" >&2; exit 1; }
import os, sys
whole, now = sys.argv[1:]
problems = []
for table in ("alpha.orth", "beta.orth", "gamma.orth"):
    kept, inside = [], False
    for line in open(os.path.join(whole, "orth", table)).read().split("\n"):
        if " " in line.split("\t", 1)[0]:
            inside = line.endswith("\tdelta gene_id")
        if not inside:
            kept.append(line)
    if open(os.path.join(now, "orth", table)).read() != "\n".join(kept):
        problems.append(f"{table} is not the table of before without the block of delta")
for gone in ("orth/delta.orth", "para/delta.para", "info/delta.txt", "additions/delta.json", "scores/epsilon_delta.tab"):
    if os.path.exists(os.path.join(now, gone)):
        problems.append(f"{gone} is still there")
for problem in problems:
    print("FAIL:", problem)
sys.exit(1 if problems else 0)
PYEOF
snake "$work/bt" batch.yaml programs.yaml > "$work/bt.again.log" 2>&1 ||
  { tail -n 60 "$work/bt.again.log"; echo "FAIL: delta added again" >&2; exit 1; }
epsilon_logs=collection/reports/epsilon/logs
cmp -s "$work/bt/collection/orth/delta.orth" "$work/bt.whole/collection/orth/delta.orth" &&
  cmp -s "$work/bt/$epsilon_logs/orthograft_alpha.log" "$work/bt.whole/$epsilon_logs/orthograft_alpha.log" ||
  { echo "FAIL: delta's table is not made again with epsilon's block, or epsilon's run against alpha ran again" >&2; exit 1; }
echo "  delta's block out of alpha, beta and gamma; added again, its table holds epsilon's block again"
runs=$((runs + 2))

# 3. The fixture, pairs to separate files; gamma's threshold against beta
# set in the configuration, over the automatic one.
fixture "$work/sep" false none
sed -i 's/^    targets: \[alpha, beta\]$/&\n    thresholds: {beta: {orth: 0.33}}/' "$work/sep/workflow.yaml"
run_case "fixture with append: false, delta without annotation" "$work/sep" workflow.yaml programs.yaml
grep -q "orth=0.33 " "$work/sep/collection/reports/gamma/logs/orthograft_beta.log" &&
  ! grep -q "orth=0.33 " "$work/sep/collection/reports/gamma/logs/orthograft_alpha.log" &&
  [ "$(cut -f9-11 "$work/sep/collection/reports/gamma/summary.tsv" | sed -n 3p | cut -f2,3)" = "$(printf '0.33\tconfigured')" ] ||
  { echo "FAIL: gamma's configured threshold against beta was not the one used and reported" >&2; exit 1; }
echo "  gamma against beta with its configured -O 0.33, against alpha without it"
grep -q "one protein per gene" "$work/sep/collection/reports/delta/logs/geneinfo.log" &&
  [ "$(cut -f2 "$work/sep/collection/info/delta.txt" | sort -u | wc -l)" = "$(wc -l < "$work/sep/collection/info/delta.txt")" ] ||
  { echo "FAIL: delta's gene info is not one gene per protein, or its report does not say so" >&2; exit 1; }
echo "  delta: one gene per protein, and its gene info log says so"

# 4. A collection laid out by other hands.
fixture "$work/hand" true "" protsieve
run_case "fixture in protsieve's layout with a hand-written config.ini" "$work/hand" workflow.yaml programs.yaml
[ -e "$work/hand/collection/protein/gamma.faa.gz" ] && [ ! -e "$work/hand/collection/proteins" ] &&
  grep -q "^gamma	gamma.faa.gz$" "$work/hand/collection/species_all.txt" &&
  [ ! -e "$work/hand/collection/species.txt" ] ||
  { echo "FAIL: the proteome or the entry did not go where the collection keeps them" >&2; exit 1; }
echo "  proteome in protein/, entry in species_all.txt"
[ "$(cut -f12,13 "$work/hand/collection/reports/gamma/summary.tsv" | sed -n 2p)" = "$(printf '0.45\tcollection')" ] ||
  { echo "FAIL: the report does not show the collection's paralog threshold (PARAMETER 0.45) that orthograft used" >&2; exit 1; }
echo "  the report shows -P 0.45 from the collection's [add], as orthograft's banner does"

# A UniProt proteome: every identifier would be "sp" for protsieve, so the
# collection receives it with the accessions as identifiers.
echo "== workflow run: a UniProt proteome"
fixture "$work/up" true
cp "$root/workflow/tests/fixtures/annotations/uniprot/UP000005640_9606.fasta" "$work/up/proteomes/"
printf 'collection: collection\nadd:\n  - name: human\n    proteome: proteomes/UP000005640_9606.fasta\n    annotation_kind: uniprot\n    targets: [alpha]\n' \
  > "$work/up/workflow.yaml"
snake "$work/up" workflow.yaml programs.yaml > "$work/up.log" 2>&1 || { tail -n 60 "$work/up.log"; echo "FAIL: UniProt proteome" >&2; exit 1; }
cmp -s <(sed -n 's/^>\([^ ]*\).*/\1/p' "$work/up/collection/proteins/human.faa") <(tail -n +2 "$work/up/collection/info/human.txt" | cut -f1) &&
  cmp -s "$work/up/collection/proteins/human.faa" "$root/workflow/tests/fixtures/annotations/uniprot/uniprot.expected.faa" ||
  { echo "FAIL: the entered UniProt proteome does not have the gene info file's identifiers" >&2; exit 1; }
echo "  entered with the accessions as identifiers, as in its gene info file"
runs=$((runs + 1))

# 5. The checks before the first job: each case changes a fresh fixture,
# runs the workflow and compares the exit code and standard error; nothing
# in the folder may change.
echo "== checks before the first job"
fixture "$work/chk" true
printf 'add:\n  - name: gamma\n    proteome: proteomes/gamma.faa.gz\n   targets: [alpha]\n' > "$work/chk/broken.yaml"
printf 'colection: collection\nthreads: two\nadd:\n  - {name: copy, proteome: collection/proteins/alpha.faa.gz, targets: alpha}\n' \
  > "$work/chk/typos.yaml"
checks=0
check_refused() {  # name, expected standard error, setup, workflow/run arguments...
  local name=$1 expected=$2 setup=$3; shift 3
  rm -rf "$work/chk.case" && cp -r "$work/chk" "$work/chk.case"
  (cd "$work/chk.case" && eval "$setup")
  fingerprint "$work/chk.case" > "$work/chk.sums"
  local status=0
  (cd "$work/chk.case" && "$root/workflow/run" "$@" -n) > "$work/chk.out" 2> "$work/chk.err" || status=$?
  if [ "$status" != 1 ] || [ "$(cat "$work/chk.err")" != "$expected" ]; then
    echo "--- standard error:"; cat "$work/chk.err"; echo "--- expected:"; echo "$expected"
    echo "FAIL: check '$name': exit code $status, expected 1 and the text above" >&2; exit 1
  fi
  [ ! -s "$work/chk.out" ] && fingerprint "$work/chk.case" | cmp -s - "$work/chk.sums" ||
    { cat "$work/chk.out"; echo "FAIL: check '$name' wrote something" >&2; exit 1; }
  checks=$((checks + 1))
}
check_refused "target without ortholog table" \
'workflow configuration: target beta: no ortholog table collection/orth/beta.orth
1 problem; nothing was run' 'rm collection/orth/beta.orth' workflow.yaml --configfile programs.yaml
check_refused "program missing" \
'workflow configuration: programs.protsieve: /nonexistent/protsieve does not exist
workflow configuration: programs.diamond: no-such-diamond is not on PATH; install it or set programs.diamond to its path (e.g. diamond (Debian package diamond-aligner))
2 problems; nothing was run' '' workflow.yaml --configfile programs.yaml \
  --config programs="{protsieve: /nonexistent/protsieve, diamond: no-such-diamond}"
check_refused "YAML error" \
'workflow configuration: broken.yaml, line 4, column 4: expected <block end>, but found '"'"'<block mapping start>'"'"'' \
  '' broken.yaml
check_refused "configuration file missing" \
'workflow configuration: nothing.yaml: No such file or directory' '' nothing.yaml
check_refused "configuration against the schema" \
"workflow configuration: the configuration: 'collection' is a required property
workflow configuration: the configuration: unknown key colection
workflow configuration: threads: 'two' is not of type 'integer'
3 problems; nothing was run" '' typos.yaml
check_refused "identifiers already used" \
'workflow configuration: copy: 42 protein identifiers are already used by alpha (ENSALPP00000000100, ENSALPP00000000110, ENSALPP00000000120, ENSALPP00000000130, ENSALPP00000000140); if copy is alpha under another name, it is in the collection already (to replace it, run the workflow with --replace alpha), else rename the proteins of copy
1 problem; nothing was run' '' workflow.yaml --configfile programs.yaml \
  --config 'add=[{name: copy, proteome: collection/proteins/alpha.faa.gz, targets: beta}]'
check_refused "a target listed after its species" \
'workflow configuration: gamma: target delta is listed after gamma under add; list it before gamma
1 problem; nothing was run' '' workflow.yaml --configfile programs.yaml --config 'add=[{name: gamma,
  proteome: proteomes/gamma.faa.gz, annotation: proteomes/gamma.gff3.gz, annotation_kind: gff3, targets: [alpha, delta]},
  {name: delta, proteome: proteomes/delta.faa, annotation_kind: none, targets: alpha}]'
check_refused "one proteome twice in a batch" \
'workflow configuration: twin: 39 protein identifiers are also those of gamma, listed before it under add (XP_900001.1, XP_900002.1, XP_900003.1, XP_900004.1, XP_900005.1); rename the proteins of one of them
1 problem; nothing was run' '' workflow.yaml --configfile programs.yaml --config 'add=[{name: gamma,
  proteome: proteomes/gamma.faa.gz, annotation_kind: none, targets: alpha},
  {name: twin, proteome: proteomes/gamma.faa.gz, annotation_kind: none, targets: all}]'
check_refused "resources of the rule the orthograft jobs took in" \
'workflow configuration: resources: candidates: the candidates are chosen in the orthograft jobs; set resources.orthograft
1 problem; nothing was run' "printf 'resources: {candidates: {mem_mb: 500}}\\n' > candidates.yaml" \
  workflow.yaml --configfile programs.yaml candidates.yaml
# On a cluster (a stand-in sinfo with one node of 1500 MB): the memory
# requests no node can meet, the search's from the sizes of its inputs
# (here its floor), refused; a configured value wins over the computed one.
# This check comes after the work folder's identity files are written, so
# only the collection is compared.
mkdir -p "$work/onenode" && printf '#!/bin/sh\necho "8 1500"\n' > "$work/onenode/sinfo" && chmod +x "$work/onenode/sinfo"
printf 'resources: {search: {mem_mb: 1500}}\n' > "$work/search1500.yaml"
too_much() { echo "workflow configuration: rule $1: no node of the cluster can take a job that asks for 2000 MB (set resources.$1.mem_mb, at most 1500)"; }
# The sieve jobs make the species' database next, and ask for the larger
# memory of the two steps.
sieve_too_much() { echo "workflow configuration: rule sieve: no node of the cluster can take a job that asks for 2000 MB (set resources.sieve.mem_mb and resources.makedb.mem_mb, at most 1500)"; }
check_cluster_refused() {  # name, expected standard error, workflow/run arguments...
  local name=$1 expected=$2; shift 2
  rm -rf "$work/chk.case" && cp -r "$work/chk" "$work/chk.case"
  fingerprint "$work/chk.case/collection" > "$work/chk.sums"
  local status=0
  (cd "$work/chk.case" && PATH="$work/onenode:$PATH" "$root/workflow/run" "$@" --slurm -n) \
    > "$work/chk.out" 2> "$work/chk.err" || status=$?
  if [ "$status" != 1 ] || [ "$(cat "$work/chk.err")" != "$expected" ]; then
    echo "--- standard error:"; cat "$work/chk.err"; echo "--- expected:"; echo "$expected"
    echo "FAIL: check '$name': exit code $status, expected 1 and the text above" >&2; exit 1
  fi
  [ ! -s "$work/chk.out" ] && fingerprint "$work/chk.case/collection" | cmp -s - "$work/chk.sums" ||
    { cat "$work/chk.out"; echo "FAIL: check '$name' changed the collection" >&2; exit 1; }
  checks=$((checks + 1))
}
# The orthograft jobs against targets of the collection search their pair
# first, and ask for the search's memory when it is the larger.
check_cluster_refused "memory no node has" \
"$(too_much geneinfo
echo "workflow configuration: rule orthograft: no node of the cluster can take a job that asks for 2000 MB (set resources.search.mem_mb and resources.orthograft.mem_mb, at most 1500)"
too_much scores; too_much search; sieve_too_much)
5 problems; nothing was run" workflow.yaml --configfile programs.yaml
check_cluster_refused "memory no node has, the search's configured" \
"$(too_much geneinfo; too_much scores; sieve_too_much)
3 problems; nothing was run" workflow.yaml --configfile programs.yaml "$work/search1500.yaml"
# Snakemake's linter finds nothing but its advice to give every rule a conda
# environment or container, which docs/workflow.md answers.
rm -rf "$work/chk.case" && cp -r "$work/chk" "$work/chk.case"
(cd "$work/chk.case" && "$root/workflow/run" workflow.yaml --configfile programs.yaml --lint) > "$work/lint.log" 2>&1 || true
advice=$(grep -c '^    \* Specify a conda environment or container for each rule\.:$' "$work/lint.log" || true)
[ "$advice" -gt 0 ] && [ "$(grep -c '^    \* ' "$work/lint.log")" = "$advice" ] ||
  { cat "$work/lint.log"; echo "FAIL: snakemake --lint finds more than the conda/container advice" >&2; exit 1; }
echo "  snakemake --lint: only the conda/container advice, for $advice rules"

# Started where the configuration's relative paths lead nowhere: refused,
# and nothing left in that folder.
mkdir "$work/elsewhere"
status=0
(cd "$work/elsewhere" && "$root/workflow/run" "$work/chk/workflow.yaml" -n) > "$work/chk.out" 2> "$work/chk.err" || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/chk.err")" = 'workflow configuration: collection does not exist
workflow configuration: collection/config.ini does not exist
workflow configuration: collection/species.txt does not exist
3 problems; nothing was run' ] && [ -z "$(ls -A "$work/elsewhere")" ] ||
  { cat "$work/chk.err"; ls -A "$work/elsewhere"; echo "FAIL: a run where the relative paths lead nowhere: exit code $status, another message, or something left behind" >&2; exit 1; }
checks=$((checks + 1))
echo "  $checks refusals, each one line per problem, nothing run or written"
runs=$((runs + checks))

# 6. Every command README.md, docs/workflow.md, docs/cluster.md and the
# workflow's file headers write, run as written from the project folder
# (with the programs of its build/release, which the demo builds): the demo
# (at most 80 lines, and the end of its log when a stage fails), the
# example (its summary; run again, it does nothing and changes no file),
# and the user's own commands on the example (docs_commands.py).
echo "== the commands of the documentation, as written"
start=$SECONDS
"$py" "$root/workflow/tests/docs_commands.py" "$root" "$work" ||
  { echo "FAIL: a command of the documentation failed as written (logs above)" >&2; exit 1; }
echo "  run time $((SECONDS - start)) s"
runs=$((runs + 1))

echo "== workflow tests passed in $((SECONDS - started)) s"
echo "workflow: $((unit + runs)) passed, 0 failed"
