#!/usr/bin/env bash
# Builds both programs twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ libgtest-dev zlib1g-dev clang libclang-rt-14-dev
jobs=$(nproc)
for kind in release asan; do
  dir=build/$kind
  opts=(-DCMAKE_BUILD_TYPE=Release)
  [ $kind = asan ] && opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORTHO_SANITIZE=ON)
  cmake -S . -B "$dir" "${opts[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== tests ($kind build)"
  ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$dir" -j "$jobs" --output-on-failure
done
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh 5; fi
# The species-addition workflow: its unit tests and a run on the example,
# locally and through a single-node SLURM cluster. Each script installs what
# it needs.
for step in workflow/tests/run.sh workflow/tests/slurm_cluster.sh; do
  if [ -x "$step" ]; then echo "== $step"; "$step" "$PWD/build/release"; fi
done
echo "== all tests passed"
