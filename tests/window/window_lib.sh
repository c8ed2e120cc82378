# Shared by the window tests (sourced, with the game program as $1): a virtual X server, the
# game on it with --ui-log, and the helpers that wait for its log and click where it reports.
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
# Clicks a point given in window pixels.
click_at() {
  xdotool windowfocus --sync "$WID" 2>/dev/null || true
  xdotool mousemove --window "$WID" "$1" "$2"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mouseup 1
}
# The last reported point of a kind ("ui start X Y", "ui empty X Y").
point_of() {
  grep "ui $1 " "$LOG" | tail -n 1 | awk '{print $(NF-1), $NF}'
}
# Clicks the centre the game reported last for a button ("ui button Scene/name X Y").
click() {
  local node="$1"
  # The positions are reported a moment after the scene gains focus.
  wait_for "ui button $node " 20
  # shellcheck disable=SC2046
  click_at $(point_of "button $node")
}

WID="$(xdotool search --sync --name '^Keyfall$' | head -n 1)"
[ -n "$WID" ] || fail "no Keyfall window"
