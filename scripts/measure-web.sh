#!/usr/bin/env bash
# The browser version's figures, measured in headless Chromium on a 390x844 touch screen at
# pixel ratio 3 while the browser test plays it: page load to the first frame and to the home
# screen, bytes transferred (gzip) before the home screen, frame times during a run, and the
# touch-to-sound delay the game computes (its own delay plus the browser's reported latency).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
tests/web/browser_test.sh build --figures "$@" | tail -2 | head -1
