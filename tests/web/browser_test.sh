#!/usr/bin/env bash
# Builds the browser version (the libraries come from the cache scripts/web-deps.sh keeps, or
# are built from Debian's sources the first time), installs playwright-core from npm into the
# build folder, and plays the page in headless Chromium (tests/web/browser_test.mjs).
#   tests/web/browser_test.sh BUILD_DIR [options of browser_test.mjs]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"; shift
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in emcc node npm; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing: the browser test needs Debian's emscripten, nodejs and npm (scripts/install-deps.sh installs them)"
done
[ -x "${KEYFALL_CHROMIUM:-/usr/bin/chromium}" ] || fail "Chromium is missing: install Debian's 'chromium' (scripts/install-deps.sh installs it)"
"$root/scripts/build-web.sh" >"$build/web-build.log" 2>&1 || { tail -30 "$build/web-build.log" >&2; fail "the browser version did not build (log: $build/web-build.log)"; }
# The same bytes: tile files of every shipped song and a profile, written by both builds.
same="$build/web-same-bytes"
rm -rf "$same" && mkdir -p "$same/desktop" "$same/web"
for song in "$root"/resources/content/S*.mid; do
  name=$(basename "$song" .mid)
  "$build/tools/keyfall-tiles" "$song" --tick-per-tile 240 --out "$same/desktop/$name.bytes"
  node "$root/build-web/node/keyfall-tiles.js" "$song" --tick-per-tile 240 --out "$same/web/$name.bytes"
done
"$build/tests/keyfall_profile_bytes" "$same/desktop/lkh456"
node "$root/build-web/node/keyfall-profile-bytes.js" "$same/web/lkh456"
files=$(ls "$same/desktop" | wc -l)
[ "$files" -ge 2 ] || fail "the desktop build wrote no files to compare"
for f in "$same"/desktop/*; do
  cmp "$f" "$same/web/$(basename "$f")" || fail "the browser build wrote other bytes than the desktop build for $(basename "$f")"
done
echo "same bytes: $files files (tile files of every song, a profile) alike in both builds"

PLAYWRIGHT_VERSION=1.66.1
tools="$build/web-test"
if [ "$(cat "$tools/.version" 2>/dev/null)" != "$PLAYWRIGHT_VERSION" ]; then
  mkdir -p "$tools"
  # Only the driver library: the browser is Debian's chromium, never a download.
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix "$tools" --no-audit --no-fund --silent \
    "playwright-core@$PLAYWRIGHT_VERSION" >"$tools/npm.log" 2>&1 || { cat "$tools/npm.log" >&2; fail "npm could not install playwright-core"; }
  echo "$PLAYWRIGHT_VERSION" >"$tools/.version"
fi
exec node "$root/tests/web/browser_test.mjs" "$root/build-web/site" "$tools" "$@"
