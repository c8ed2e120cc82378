#!/usr/bin/env bash
# Renders the 88 piano samples resources/Piano/21.ogg ... 108.ogg (one key each) from the
# General MIDI soundfont packaged by Debian (fluid-soundfont-gm, MIT licence).
# Needs: fluidsynth, sox, oggenc (vorbis-tools).
#
#   tools/make-piano-samples.sh [OUT_DIR]     (default: resources/Piano next to this script)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:-$here/../resources/Piano}"
soundfont="${KEYFALL_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}"
velocity=100
length=2.0        # seconds kept of each key
fade=0.4          # fade-out at the end, so a still-ringing low key does not click
quality=3         # Vorbis quality: clean on a phone speaker, and all 88 files stay near 2 MB

for tool in fluidsynth sox oggenc; do
  command -v "$tool" >/dev/null || { echo "make-piano-samples: $tool is not installed" >&2; exit 2; }
done
[[ -f "$soundfont" ]] || { echo "make-piano-samples: soundfont $soundfont not found" >&2; exit 2; }

mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A one-key Standard MIDI File: format 0, 480 ticks per quarter, 120 bpm, program 0 (acoustic
# grand), note-on at tick 0 and note-off after 1.6 s (1536 ticks) so the release stays in the
# rendered tail.
write_key_midi() {
  local key=$1 file=$2
  local k v
  k=$(printf '\\x%02x' "$key")
  v=$(printf '\\x%02x' "$velocity")
  {
    printf 'MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0'
    printf 'MTrk\x00\x00\x00\x17'
    printf '\x00\xff\x51\x03\x07\xa1\x20'   # tempo 500000 us per quarter
    printf '\x00\xc0\x00'                   # program 0
    printf "\\x00\\x90${k}${v}"             # note-on
    printf "\\x8c\\x00\\x80${k}\\x40"       # 1536 ticks later: note-off
    printf '\x00\xff\x2f\x00'               # end of track
  } >"$file"
}

for key in $(seq 21 108); do
  mid="$work/$key.mid"
  raw="$work/$key.raw.wav"
  wav="$work/$key.wav"
  write_key_midi "$key" "$mid"
  fluidsynth -n -i -q -r 44100 -g 1.0 -R 0 -C 0 -F "$raw" "$soundfont" "$mid" >/dev/null 2>&1
  # mono, leading silence cut, 2 s kept with a short fade, peak normalised to -1 dBFS
  sox "$raw" -r 44100 -c 1 "$wav" remix - silence 1 0.0005 -70d trim 0 "$length" \
      fade t 0 "$length" "$fade" norm -1
  oggenc -Q -q "$quality" -o "$out/$key.ogg" "$wav"
done

echo "make-piano-samples: wrote 88 samples to $out ($(du -ch "$out"/*.ogg | tail -1 | cut -f1))"
