#!/usr/bin/env bash
# Installs what is missing, builds Keyfall and starts the game. Options are passed to the game.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
exec build/app/keyfall "$@"
