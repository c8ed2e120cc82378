#pragma once
// Drives the real screens on the headless platform as a player would: runs frames on the
// virtual clock and taps widgets by name through the platform's touch input. Tests and the
// offscreen picture tool use it.
#include "platform/headless/HeadlessPlatform.h"
#include "platform/ui/ScreenStack.h"
#include "screens/SceneManager.h"

#include <functional>
#include <string>

namespace Quaverly::Keyfall {

class ScreenDriver {
public:
    // Sets the stack up for the platform's screen size. With enterGame the first frame opens the
    // splash screen and the start runs as in the game.
    explicit ScreenDriver(Utils::HeadlessPlatform& platform, bool enterGame = true);

    KeyfallSceneManager& Stack() { return KeyfallSceneManager::Instance(); }
    Utils::HeadlessPlatform& Platform() { return platform; }

    // Frames until the scene is the focused one (a popup or the full screen); false when
    // maxSeconds of game time passed first.
    bool RunUntilFocused(const std::string& scene, double maxSeconds = 10);
    bool RunUntil(const std::function<bool()>& condition, double maxSeconds = 10);
    void RunSeconds(double seconds);
    // The start, from the first frame to the home screen with the menu shown. The daily reward
    // that a start may offer over the home screen is closed without claiming unless kept.
    bool StartGame(double maxSeconds = 30, bool keepDailyReward = false);

    // "Scene/node" or "Scene/path/to/node" in a loaded scene; nullptr when absent.
    Utils::UI::Node* Find(const std::string& scenePath) const;
    // Touches the node's centre and lifts the finger a few frames later, through the
    // platform's input. False when the node is missing or not shown.
    bool Tap(const std::string& scenePath);
    bool Tap(const Utils::UI::Node& node);
    // The same tap delivered as the window delivers it: each event handled at once, between
    // frames (the platform's touch step).
    bool TapBetweenFrames(const Utils::UI::Node& node);
    // The text of a label.
    std::string Text(const std::string& scenePath) const;
    bool IsShown(const std::string& scenePath) const;

private:
    void Frame();
    Utils::HeadlessPlatform& platform;
};

}  // namespace Quaverly::Keyfall
