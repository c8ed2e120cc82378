#!/usr/bin/env bash
# A song played in the real window, as a player would: the game runs under Xvfb and is clicked
# home -> song row -> start tile -> a touch on an empty spot (the loss) -> decline the continue
# offer -> result -> replay, with real X mouse events (xdotool). Where to
# click comes from the game's own report of its buttons (--ui-log); which screens were reached
# comes from its log.
set -euo pipefail
GAME="$1"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (install xvfb and xdotool)"; exit 1; }
done
WORK="$(mktemp -d)"
LOG="$WORK/game.log"
cleanup() {
  [ -n "${GAME_PID:-}" ] && kill "$GAME_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display number nobody uses.
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then DISPLAY_NUMBER=$n; break; fi
done
Xvfb ":$DISPLAY_NUMBER" -screen 0 640x900x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUMBER"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done 2>/dev/null || sleep 1

SDL_AUDIODRIVER=dummy "$GAME" --data-dir "$WORK/data" --ui-log >"$LOG" 2>&1 &
GAME_PID=$!

fail() {
  echo "FAIL: $*"
  echo "---- game log ----"
  tail -n 60 "$LOG"
  exit 1
}
# Waits until the log has a line matching the pattern.
wait_for() {
  local pattern="$1" seconds="${2:-30}"
  for _ in $(seq $((seconds * 10))); do
    grep -q -- "$pattern" "$LOG" && return 0
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended while waiting for: $pattern"
    sleep 0.1
  done
  fail "timed out waiting for: $pattern"
}
# Clicks the centre the game reported last for a button ("ui button Scene/name X Y").
click() {
  local node="$1"
  local line
  # The positions are reported a moment after the scene gains focus.
  wait_for "ui button $node " 10
  line="$(grep "ui button $node " "$LOG" | tail -n 1)" || fail "no position reported for $node"
  local x y
  x="$(echo "$line" | awk '{print $(NF-1)}')"
  y="$(echo "$line" | awk '{print $NF}')"
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool mousemove --window "$WID" "$x" "$y"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}

# Clicks a point given in window pixels.
click_at() {
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool mousemove --window "$WID" "$1" "$2"
  xdotool mousedown 1
  sleep 0.05
  xdotool mouseup 1
}
# The last reported point of a kind ("ui start X Y", "ui empty X Y").
point_of() {
  grep "ui $1 " "$LOG" | tail -n 1 | awk '{print $(NF-1), $NF}'
}

WID="$(xdotool search --sync --name '^Keyfall$' | head -n 1)"
[ -n "$WID" ] || fail "no Keyfall window"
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
