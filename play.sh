#!/usr/bin/env bash
# Installs what is missing, builds Keyfall and starts the game. Options are passed to the game.
#   ./play.sh --web [--port N] [--host H]   builds the browser version and serves it
#                                           (default 127.0.0.1:8080; --host 0.0.0.0 for a phone)
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
if [ "${1:-}" = "--web" ]; then
  shift
  port=8080 host=127.0.0.1
  while [ $# -gt 0 ]; do
    case "$1" in
      --port) [ $# -ge 2 ] || { echo "play.sh: --port needs a number" >&2; exit 2; }; port=$2; shift 2 ;;
      --host) [ $# -ge 2 ] || { echo "play.sh: --host needs an address" >&2; exit 2; }; host=$2; shift 2 ;;
      *) echo "play.sh: unknown option $1 (with --web: --port N, --host H)" >&2; exit 2 ;;
    esac
  done
  scripts/build-web.sh
  exec node scripts/serve-web.mjs build-web/site --port "$port" --host "$host"
fi
# Only the game and what it needs: the tests, benchmarks and tools are ./test.sh's.
scripts/build.sh keyfall
exec build/app/keyfall "$@"
