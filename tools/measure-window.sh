#!/usr/bin/env bash
# Measures the game where a player is: a real window under a virtual X server (Xvfb), drawn by
# SDL's OpenGL renderer on Mesa's software GL (which spends CPU as a phone's GPU spends its
# battery), next to two floors measured in the same run: an empty window presenting at 60 fps,
# and one that draws only when an event comes. Input is real X input (xdotool).
#
#   tools/measure-window.sh [BUILD_DIR] [--seconds N]
#
# Prints one row per figure with its goal and exits with status 1 when a row misses its goal
# (the rows that miss are named). Needs xvfb, xdotool and x11-utils; run it after a build.
set -euo pipefail
BUILD="build"
SECONDS_PER_ROW=6
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_PER_ROW="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) BUILD="$1"; shift ;;
  esac
done
GAME="$BUILD/app/keyfall"
EMPTY="$BUILD/bench/bench_empty_window"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "missing $tool (install xvfb and xdotool)"; exit 2; }
done
[ -x "$GAME" ] && [ -x "$EMPTY" ] || { echo "build the game first ($GAME, $EMPTY)"; exit 2; }

WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it.
exec 3>"$WORK/display"
Xvfb -displayfd 3 -screen 0 640x900x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/display")"
export SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=opengl LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
TICK=$(getconf CLK_TCK)

now() { date +%s.%N; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# CPU of a process over the measuring time, in % of one core.
cpu_over() {
  local pid="$1" t0 t1 w0 w1
  t0=$(cpu_ticks "$pid"); w0=$(now)
  sleep "$SECONDS_PER_ROW"
  t1=$(cpu_ticks "$pid"); w1=$(now)
  awk -v a="$t0" -v b="$t1" -v s="$w0" -v e="$w1" -v hz="$TICK" 'BEGIN { printf "%.1f", (b - a) / hz / (e - s) * 100 }'
}
peak_mib() { awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
wait_for() {
  local pattern="$1" seconds="${2:-30}"
  for _ in $(seq $((seconds * 50))); do
    grep -q -- "$pattern" "$LOG" && return 0
    sleep 0.02
  done
  echo "timed out waiting for: $pattern"; tail -n 20 "$LOG"; exit 2
}
window_of() {
  for _ in $(seq 100); do
    WID=$(xdotool search --pid "$1" 2>/dev/null | head -n1 || true)
    [ -n "$WID" ] && return 0
    sleep 0.05
  done
  echo "no window"; exit 2
}
click() {
  local at
  at=$(grep "ui button $1 " "$LOG" | tail -n1 | awk '{print $(NF-1), $NF}')
  [ -n "$at" ] || { echo "no button $1 in the log"; exit 2; }
  xdotool mousemove --window "$WID" $at mousedown 1
  sleep 0.05
  xdotool mouseup 1
}

# --- floors ---------------------------------------------------------------------------------
"$EMPTY" --frames 1000000 >"$WORK/empty.log" 2>&1 &
EMPTY_PID=$!; PIDS+=($EMPTY_PID)
sleep 1.5
FLOOR60=$(cpu_over $EMPTY_PID)
FLOOR_MIB=$(peak_mib $EMPTY_PID)
kill -KILL $EMPTY_PID; wait $EMPTY_PID 2>/dev/null || true

"$EMPTY" --events >"$WORK/events.log" 2>&1 &
EVENTS_PID=$!; PIDS+=($EVENTS_PID)
sleep 1.5
FLOOR_EVENTS=$(cpu_over $EVENTS_PID)
kill -KILL $EVENTS_PID; wait $EVENTS_PID 2>/dev/null || true

# --- the menus ------------------------------------------------------------------------------
LOG="$WORK/game.log"
START=$(now)
"$GAME" --data-dir "$WORK/data" --ui-log >"$LOG" 2>&1 &
GAME_PID=$!; PIDS+=($GAME_PID)
wait_for "ui focused HomeUI" 60
LAUNCH=$(awk -v s="$START" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }')
window_of $GAME_PID
xdotool windowfocus --sync "$WID" 2>/dev/null || true
# A first start offers the daily reward over the home screen.
wait_for "ui button DailyRewardPopUp/btnClose" 10
click "DailyRewardPopUp/btnClose"
wait_for "ui focused HomeUI #2" 10
sleep 1.5
IDLE=$(cpu_over $GAME_PID)

# Scrolling the song list with the wheel, a notch every 50 ms, down and back up.
wait_for "ui button MainMenu/btnTabSongList" 10
click "MainMenu/btnTabSongList"
wait_for "ui focused SongList" 10
sleep 1
xdotool mousemove --window "$WID" 225 450
( end=$(( $(date +%s) + SECONDS_PER_ROW + 1 )); n=0
  while [ "$(date +%s)" -lt "$end" ]; do
    if [ $(( (n / 20) % 2 )) -eq 0 ]; then xdotool click 5; else xdotool click 4; fi
    n=$((n + 1)); sleep 0.05
  done ) &
SCROLLER=$!
sleep 0.3
SCROLL=$(cpu_over $GAME_PID)
wait $SCROLLER 2>/dev/null || true

# Opening and closing the lives popup, once a second.
( end=$(( $(date +%s) + SECONDS_PER_ROW + 1 ))
  while [ "$(date +%s)" -lt "$end" ]; do
    at=$(grep "ui button MainMenu/btnLives " "$LOG" | tail -n1 | awk '{print $(NF-1), $NF}')
    xdotool mousemove --window "$WID" $at mousedown 1; sleep 0.05; xdotool mouseup 1
    sleep 0.6; xdotool key --window "$WID" Escape; sleep 0.35
  done ) &
POPPER=$!
sleep 0.3
POPUPS=$(cpu_over $GAME_PID)
wait $POPPER 2>/dev/null || true
MENU_MIB=$(peak_mib $GAME_PID)
kill -TERM $GAME_PID; wait $GAME_PID 2>/dev/null || true
DRAWING=$(grep "Drawing:" "$LOG" | tail -n1)
CALLS=$(sed -E 's/.*the most ([0-9]+) calls, ([0-9.]+)x.*/\1/' <<<"$DRAWING")
COVER=$(sed -E 's/.*the most ([0-9]+) calls, ([0-9.]+)x.*/\2/' <<<"$DRAWING")

# --- a song ---------------------------------------------------------------------------------
LOG="$WORK/song.log"
"$GAME" --data-dir "$WORK/data" --ui-log --play S1 --listen >"$LOG" 2>&1 &
SONG_PID=$!; PIDS+=($SONG_PID)
wait_for "ui focused MainGame" 60
sleep 2
SONG=$(cpu_over $SONG_PID)
SONG_MIB=$(peak_mib $SONG_PID)
kill -TERM $SONG_PID; wait $SONG_PID 2>/dev/null || true

# --- the table ------------------------------------------------------------------------------
MISSED=()
row() {  # name, value, unit, floor text, goal text, pass (1/0)
  printf "| %-44s | %12s | %-28s | %-24s | %s |\n" "$1" "$2$3" "$4" "$5" "$([ "$6" = 1 ] && echo ok || echo MISSED)"
  [ "$6" = 1 ] || MISSED+=("$1")
}
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
times() { awk -v a="$1" -v k="$2" 'BEGIN { printf "%.2f", a * k }'; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }
echo "| What | Keyfall | Floor | Goal | |"
echo "|---|---|---|---|---|"
row "CPU, home screen idle (% of one core)" "$IDLE" "" "60 fps $FLOOR60, events $FLOOR_EVENTS" "<= 3" "$(le "$IDLE" 3)"
row "CPU, scrolling the song list" "$SCROLL" "" "60 fps $FLOOR60" "<= $(times "$FLOOR60" 1.5)" "$(le "$SCROLL" "$(times "$FLOOR60" 1.5)")"
row "CPU, opening and closing a popup" "$POPUPS" "" "60 fps $FLOOR60" "<= $(times "$FLOOR60" 1.5)" "$(le "$POPUPS" "$(times "$FLOOR60" 1.5)")"
row "CPU while a song plays" "$SONG" "" "60 fps $FLOOR60" "<= $(times "$FLOOR60" 2)" "$(le "$SONG" "$(times "$FLOOR60" 2)")"
row "Draw calls per frame, most in the menus" "$CALLS" "" "-" "-" 1
row "Area drawn per frame, most in the menus" "$COVER" "x" "-" "<= 1.5x the window" "$(le "$COVER" 1.5)"
row "Launch to home screen usable" "$LAUNCH" " s" "-" "<= 1.5 s" "$(le "$LAUNCH" 1.5)"
row "Peak memory above the GL floor, menus" "$(above "$MENU_MIB" "$FLOOR_MIB")" " MiB" "$FLOOR_MIB MiB" "<= 30 MiB" "$(le "$(above "$MENU_MIB" "$FLOOR_MIB")" 30)"
row "Peak memory above the GL floor, a song" "$(above "$SONG_MIB" "$FLOOR_MIB")" " MiB" "$FLOOR_MIB MiB" "<= 30 MiB" "$(le "$(above "$SONG_MIB" "$FLOOR_MIB")" 30)"
if [ ${#MISSED[@]} -gt 0 ]; then
  printf 'missed: %s\n' "${MISSED[@]}"
  exit 1
fi
