#!/usr/bin/env bash
# The shop in the real window, used as a player would: under Xvfb, clicked with real X mouse
# events (xdotool): the daily reward closed, the shop opened from the top bar, one package bought
# and one cancelled in the test store. Where to click comes from the game's own report of its buttons
# (--ui-log); what happened comes from its log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"
wait_for "ui focused HomeUI" 60
# Today's reward is offered over the home screen; closed without claiming, it comes back tomorrow.
wait_for "ui focused DailyRewardPopUp" 10
sleep 0.8
click "DailyRewardPopUp/btnClose"
wait_for "ui focused HomeUI #2" 10
sleep 0.5
click "MainMenu/btnDiamonds"
wait_for "ui focused IAP #1" 10
sleep 0.5
click "IAP/package0"
wait_for "ui focused TestStoreConfirm #1" 10
sleep 0.5
click "TestStoreConfirm/btnBuy"
wait_for "Purchase of tier1DiamondPackage credited and saved" 10
wait_for "ui focused IAP #2" 10
sleep 0.5
click "IAP/package2"
wait_for "ui focused TestStoreConfirm #2" 10
sleep 0.5
click "TestStoreConfirm/btnCancel"
wait_for "Purchase of tier3DiamondPackage failed: cancelled" 10
wait_for "ui focused IAP #3" 10
if grep -q "Purchase of tier3DiamondPackage credited" "$LOG"; then fail "a cancelled purchase was credited"; fi
# Escape closes the shop, and on the home screen asks before quitting.
sleep 0.5
xdotool windowfocus --sync "$WID" 2>/dev/null || true
xdotool key --window "$WID" Escape
wait_for "ui focused HomeUI #3" 10
sleep 0.3
xdotool key --window "$WID" Escape
wait_for "ui focused MessageBoxPopup" 10
sleep 0.5
click "MessageBoxPopup/btnNo"
for _ in $(seq 100); do kill -0 "$GAME_PID" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$GAME_PID" 2>/dev/null; then fail "the game did not quit from the exit confirmation"; fi
wait "$GAME_PID" || fail "the game exited with an error"
GAME_PID=""
echo "PASS: daily reward closed, shop from the top bar, a package bought and one cancelled in the test store"
