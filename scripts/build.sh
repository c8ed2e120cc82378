#!/usr/bin/env bash
# Configures and builds Keyfall (Release) in build/: the given targets (e.g. keyfall, the game and
# what it needs), or everything (tests, benchmarks and tools included) when none is given.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
