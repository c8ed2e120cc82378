#!/usr/bin/env bash
# The buttons' report (--ui-log) lasts as long as a scene keeps the focus: the song list scrolled
# with the real mouse wheel long after it gained focus still reports where its rows went, so a
# script can click a button that moves or comes in late (a Retry after a 15 s time-out).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"
wait_for "ui focused HomeUI" 60
wait_for "ui focused DailyRewardPopUp" 10
sleep 0.8
click "DailyRewardPopUp/btnClose"
wait_for "ui focused HomeUI #2" 10
sleep 0.5
click "MainMenu/btnTabSongList"
wait_for "ui focused SongList #1" 10
wait_for "ui button SongList/song2 " 10
sleep 12
before="$(grep -c "ui button SongList/" "$LOG")"
# shellcheck disable=SC2046
xdotool mousemove --window "$WID" $(point_of "button SongList/song2")
for _ in 1 2 3 4 5; do xdotool click 5; sleep 0.1; done
for _ in $(seq 30); do
  [ "$(grep -c "ui button SongList/" "$LOG")" -gt "$before" ] && break
  sleep 0.1
done
[ "$(grep -c "ui button SongList/" "$LOG")" -gt "$before" ] || fail "no buttons reported 12 s after the focus"
echo "PASS: the song list's rows are reported where the wheel moved them, 12 s after the focus"
