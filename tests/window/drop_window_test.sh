#!/usr/bin/env bash
# A MIDI file dropped on the real window, as a file manager drops it: a small X drag-and-drop
# source (xdnd_drop, built with the tests) drags a real-world file onto the game under Xvfb; the
# game imports it and starts it at once, the start tile is clicked and the run plays; the song
# is then kept in the player's "My songs". A file with no notes dropped next gets one message.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"
DROP="${KEYFALL_XDND_DROP:-}"
[ -x "$DROP" ] || fail "the drop source is not built (KEYFALL_XDND_DROP)"
FIXTURES="$(cd "$(dirname "${BASH_SOURCE[0]}")/../fixtures/midi" && pwd)"

wait_for "ui focused HomeUI" 60
wait_for "ui focused DailyRewardPopUp" 10
sleep 0.5
click "DailyRewardPopUp/btnClose"
wait_for "ui focused HomeUI #2" 10
sleep 0.5

cp "$FIXTURES/blupi-music004.mid" "$WORK/forest_theme.mid"
"$DROP" "$WID" "$WORK/forest_theme.mid" || fail "the window did not take the dropped file"
wait_for "My song added: forest theme" 10
wait_for "ui focused MainGame #1" 10
wait_for "ui start " 20
# shellcheck disable=SC2046
click_at $(point_of start)
wait_for "ui empty " 10
grep -q '"name": "forest theme"' "$WORK/data/mysongs.json" || fail "the dropped song was not kept"

wait_for "Run of file:[0-9a-f]* ended" 30
# A file that is no song, dropped over whatever follows the run: one message, no run.
printf 'not a midi file' >"$WORK/notes.mid"
wait_for "ui focused ResultUI\|ui focused HouseAdCard\|ui focused ContinuePopup" 10
sleep 0.5
"$DROP" "$WID" "$WORK/notes.mid" || fail "the window did not take the second file"
wait_for "ui focused MessageBoxPopup" 10
games="$(grep -c "ui focused MainGame" "$LOG")"
[ "$games" -eq 1 ] || fail "a file with no notes started a run"
echo "PASS: a dropped file imported, started at once and played, kept in My songs; a file with no notes gets a message"
