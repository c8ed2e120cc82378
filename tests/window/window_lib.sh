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

# The server picks a free display itself and writes its number to fd 3, so suites running at the
# same time never race for one.
Xvfb -displayfd 3 -screen 0 640x900x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do grep -q '^[0-9]' "$WORK/display" 2>/dev/null && break; sleep 0.1; done
DISPLAY_NUMBER="$(head -n 1 "$WORK/display" 2>/dev/null || true)"
[ -n "$DISPLAY_NUMBER" ] || { echo "FAIL: Xvfb did not start"; cat "$WORK/xvfb.log"; exit 1; }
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
