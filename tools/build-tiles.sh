#!/usr/bin/env bash
# Regenerates the tile files shipped for the first songs of the catalog, so they start
# without a tile build: resources/content/<ID>.mid -> resources/songs/<ID>.bytes, with the
# catalog's tickPerTile and fileVersion for that song.
#
#   tools/build-tiles.sh [TOOLS_DIR]    (the build's tools folder; default build/tools)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="${1:-$root/build/tools}"
tiles="$tools/keyfall-tiles"
[[ -x "$tiles" ]] || { echo "build-tiles: $tiles not found (build the project first, or pass its tools folder)" >&2; exit 2; }

SHIPPED=(S1 S2 S3 S4 S5 S6)
mkdir -p "$root/resources/songs"
for id in "${SHIPPED[@]}"; do
  # Catalog columns: ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,...
  row="$(awk -F, -v id="$id" 'NR > 1 && $6 == id { print $5 " " $10; exit }' "$root/resources/store.csv")"
  [[ -n "$row" ]] || { echo "build-tiles: $id is not in the catalog" >&2; exit 2; }
  read -r version tick <<<"$row"
  "$tiles" "$root/resources/content/$id.mid" --tick-per-tile "$tick" --store-id "$id" --version "$version" \
    --out "$root/resources/songs/$id.bytes"
done
