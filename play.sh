#!/usr/bin/env bash
# Installs what is missing, builds Keyfall and starts the game. Options are passed to the game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# Only the game and what it needs: the tests, benchmarks and tools are ./test.sh's.
scripts/build.sh keyfall
exec build/app/keyfall "$@"
