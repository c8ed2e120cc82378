#!/usr/bin/env bash
# The real window, used as a player would: the game runs under Xvfb and is clicked through
# splash -> home -> settings -> language -> back with real X mouse events (xdotool). Where to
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

WID="$(xdotool search --sync --name '^Keyfall$' | head -n 1)"
[ -n "$WID" ] || fail "no Keyfall window"
wait_for "ui focused SplashScreen" 20
wait_for "ui focused HomeUI" 60
sleep 0.8
click "MainMenu/btnTabSetting"
wait_for "ui focused SettingUI" 10
sleep 0.5
click "SettingUI/btnLanguage"
wait_for "ui focused ChooseLanguagePopUp" 10
sleep 0.5
click "ChooseLanguagePopUp/rowJapanese"
wait_for "language Japanese" 10
click "ChooseLanguagePopUp/btnClose"
wait_for "ui focused SettingUI #2" 10
sleep 0.5
click "MainMenu/btnTabHome"
wait_for "ui focused HomeUI #2" 10
# Escape on the home screen asks before quitting; the quit button ends the game.
xdotool windowfocus --sync "$WID" 2>/dev/null || true
xdotool key --window "$WID" Escape
wait_for "ui focused MessageBoxPopup" 10
sleep 0.5
click "MessageBoxPopup/btnNo"
for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$GAME_PID" 2>/dev/null; then fail "the game did not quit from the exit confirmation"; fi
wait "$GAME_PID" || fail "the game exited with an error"
GAME_PID=""
echo "PASS: splash, home, settings, language (Japanese), home again, exit confirmation"
