#!/usr/bin/env bash
# Builds both programs three times (optimised; with AddressSanitizer and
# UndefinedBehaviorSanitizer; with ThreadSanitizer, as orthograft reads on a
# second thread) and runs every test in each build.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ libgtest-dev zlib1g-dev clang libclang-rt-14-dev python3
jobs=$(nproc)
for kind in release asan tsan; do
  dir=build/$kind
  opts=(-DCMAKE_BUILD_TYPE=Release)
  [ $kind = asan ] && opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORTHO_SANITIZE=ON)
  [ $kind = tsan ] && opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORTHO_TSAN=ON)
  # A build/release the demo configured first has the tests off: on again,
  # and let a build without tests fail rather than pass with none run.
  cmake -S . -B "$dir" "${opts[@]}" -DORTHO_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests ($kind build)"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
done
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh 5; fi
# The species-addition workflow: its unit tests, runs on the example and
# test collections, what users do to a collection (runs at once, Ctrl-C,
# kills, a full disk, remove and replace), and runs through a SLURM cluster
# of three nodes on this machine, one of them stopped in the middle of a
# run. Each script installs what it needs.
echo "== accuracy script unit tests"
python3 -m unittest discover -s examples/accuracy
echo "== workflow benchmark generator unit tests"
scripts/deps.sh python3-numpy python3-yaml python3-jsonschema time
/usr/bin/python3 -m unittest discover -s bench
for step in workflow/tests/run.sh workflow/tests/safety.sh workflow/tests/slurm_cluster.sh; do
  if [ -x "$step" ]; then echo "== $step"; "$step" "$PWD/build/release"; fi
done
echo "== all tests passed"
