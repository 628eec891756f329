#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given number of seconds.
#   scripts/fuzz.sh SECONDS [TARGET...]
# Seeds: tests/fuzz/seeds/<target>/; every file in tests/fuzz/regressions/<target>/
# is replayed first and must pass. The growing corpus lives in build/fuzz/corpus/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
scripts/deps.sh cmake make clang libclang-rt-14-dev zlib1g-dev
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORTHO_FUZZ=ON -DORTHO_TESTS=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done
fi
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"
for t in "${targets[@]}"; do
  bin=build/fuzz/tests/fuzz/$t
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  if [ -d "tests/fuzz/regressions/$t" ] && [ -n "$(ls -A "tests/fuzz/regressions/$t")" ]; then
    echo "== $t: regressions"
    "$bin" -runs=0 "tests/fuzz/regressions/$t"/* >/dev/null 2>build/fuzz/$t.regress.log ||
      { cat build/fuzz/$t.regress.log; exit 1; }
  fi
  seeds=()
  [ -d "tests/fuzz/seeds/$t" ] && seeds=("tests/fuzz/seeds/$t")
  echo "== $t: ${seconds}s"
  # Inputs may grow past the reading layers' fuzzing buffers (4 KB for bytes
  # and orthograft's lines, 128 KB for protsieve's lines) at once, so that
  # lines crossing buffer ends are exercised.
  "$bin" -max_total_time="$seconds" -max_len=200000 -len_control=0 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "${seeds[@]}" >build/fuzz/$t.log 2>&1 ||
    { tail -60 build/fuzz/$t.log; exit 1; }
  grep -aE 'DONE +cov:' build/fuzz/$t.log | tail -1
done
