#!/usr/bin/env bash
# The demo: builds both programs and runs the species-addition workflow on
# the example (examples/workflow.yaml): two bacterial strains are added to a
# copy of the example collection, the shipped files stay as they are. Then it
# shows the reports. Installs what it needs with apt-get (as root) when missing.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh cmake make g++ zlib1g-dev snakemake diamond-aligner python3-matplotlib python3-jsonschema bsdextrautils
# build/release is also the test build, where scripts/test.sh turns the tests
# on. Only a folder configured for the first time gets them off (no
# GoogleTest needed for the demo); a test build stays one.
build=build/release
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DORTHO_TESTS=OFF)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target orthograft protsieve

work=$(mktemp -d "${TMPDIR:-/tmp}/workflow-demo.XXXXXX")
cp -r examples/collection "$work/collection"
printf 'collection: %s\nwork: %s\nprograms:\n  orthograft: %s\n  protsieve: %s\n' "$work/collection" \
  "$work/workflow-work" "$root/$build/orthograft/orthograft" "$root/$build/protsieve/protsieve" > "$work/programs.yaml"
# The example's paths are relative to the project folder, where Snakemake
# keeps its records (.snakemake/, ignored by git).
workflow/run examples/workflow.yaml --configfile "$work/programs.yaml"

echo
echo "The collection with the two strains added: $work/collection"
for report in "$work"/collection/reports/*/summary.tsv; do
  echo
  echo "== ${report#"$work"/} (picture: summary.png beside it, console logs in logs/)"
  column -t -s $'\t' "$report" 2>/dev/null || cat "$report"
done
echo
echo "Each program alone on the small hand-made collections: examples/run.sh $build"
