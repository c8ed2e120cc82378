#!/usr/bin/env bash
# A song played in the real window, as a player would: the game runs under Xvfb and is clicked
# home -> song row -> start tile -> a touch on an empty spot (the loss) -> decline the continue
# offer -> result -> replay, with real X mouse events (xdotool). Where to
# click comes from the game's own report of its buttons (--ui-log); which screens were reached
# comes from its log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"
wait_for "ui focused HomeUI" 60
# A new player is offered the first day's reward: closed without claiming.
wait_for "ui focused DailyRewardPopUp" 10
sleep 0.5
click "DailyRewardPopUp/btnClose"
wait_for "ui focused HomeUI #2" 10
wait_for "ui button HomeUI/song1 " 10
sleep 0.5
click "HomeUI/song1"
wait_for "ui focused MainGame #1" 10
wait_for "ui start " 20
# shellcheck disable=SC2046
click_at $(point_of start)
wait_for "ui empty " 10
sleep 0.6
# shellcheck disable=SC2046
click_at $(point_of empty)
wait_for "ui focused ContinuePopup #1" 10
sleep 0.5
click "ContinuePopup/btnFinish"
# The first result brings the desktop's interstitial (the house card) over it: close it.
for _ in $(seq 100); do
  grep -q "ui focused ResultUI\|ui focused HouseAdCard" "$LOG" && break
  sleep 0.1
done
if grep -q "ui focused HouseAdCard #1" "$LOG"; then
  wait_for "ui button HouseAdCard/btnClose " 10
  click "HouseAdCard/btnClose"
fi
wait_for "ui focused ResultUI #1" 10
wait_for "ui button ResultUI/btnReplay " 10
sleep 0.5
games_before="$(grep -c "ui focused MainGame" "$LOG")"
starts_before="$(grep -c "ui start " "$LOG")"
click "ResultUI/btnReplay"
wait_for "ui focused MainGame #$((games_before + 1))" 10
# The replay lays out a new run whose start tile waits for a touch.
for _ in $(seq 100); do
  [ "$(grep -c "ui start " "$LOG")" -gt "$starts_before" ] && break
  sleep 0.1
done
[ "$(grep -c "ui start " "$LOG")" -gt "$starts_before" ] || fail "the replay laid out no run"
echo "PASS: home, song row, start tile, a wrong touch, continue declined, result, replay"
