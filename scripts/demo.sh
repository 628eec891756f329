#!/usr/bin/env bash
# Builds the programs and runs them on a copy of the example collection.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh cmake make g++ zlib1g-dev
cmake -S . -B build/demo -DCMAKE_BUILD_TYPE=Release -DORTHO_TESTS=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target orthograft protsieve
if [ -x examples/run.sh ]; then exec examples/run.sh "$PWD/build/demo"; fi
echo "built build/demo/orthograft/orthograft and build/demo/protsieve/protsieve"
