#!/usr/bin/env bash
# Regenerates the shipped song files from their text sources:
#   songs/S*.txt        -> resources/content/S*.mid
#   songs/background.txt -> resources/background.mid
# and then stores each song's difficulty mark in resources/store.csv (keyfall-catalog --write).
#
#   tools/build-songs.sh [TOOLS_DIR]    (the build's tools folder holding keyfall-compose; default build/tools)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="${1:-$root/build/tools}"
compose="$tools/keyfall-compose"
[[ -x "$compose" ]] || { echo "build-songs: $compose not found (build the project first, or pass its tools folder)" >&2; exit 2; }

mkdir -p "$root/resources/content"
for song in "$root"/songs/S*.txt; do
  name="$(basename "$song" .txt)"
  "$compose" "$song" --out "$root/resources/content/$name.mid"
done
"$compose" "$root/songs/background.txt" --out "$root/resources/background.mid"
"$tools/keyfall-catalog" "$root/resources/store.csv" --content "$root/resources/content" --write >/dev/null
