#!/usr/bin/env bash
# The real window, used as a player would: the game runs under Xvfb and is clicked through
# splash -> home -> settings -> language -> back with real X mouse events (xdotool). Where to
# click comes from the game's own report of its buttons (--ui-log); which screens were reached
# comes from its log.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/window_lib.sh"
wait_for "ui focused SplashScreen" 20
wait_for "ui focused HomeUI" 60
# A first start offers the daily reward over the home screen: claim the first day.
wait_for "ui focused DailyRewardPopUp" 10
sleep 0.8
click "DailyRewardPopUp/btnClaimDay1"
wait_for "ui focused HomeUI #2" 10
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
wait_for "ui focused HomeUI #3" 10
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
echo "PASS: splash, daily reward claimed, home, settings, language (Japanese), home again, exit confirmation"
