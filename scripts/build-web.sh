#!/usr/bin/env bash
# Builds the browser version into build-web/ (the page: build-web/site/), with the libraries
# scripts/web-deps.sh builds once from Debian's source packages.
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}   # Debian's emcc finds its modules there
prefix=$(scripts/web-deps.sh)
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DKEYFALL_WEB_PREFIX="$prefix" >/dev/null
cmake --build build-web -j"${KEYFALL_WEB_JOBS:-5}"
