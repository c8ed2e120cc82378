/*
 * Steps the game frame by frame on the platform's virtual clock and sends touches to the places
 * where nodes stand on the screen. The waiting methods go through Frame, which also gives
 * downloads time to finish, and they measure their limits in game time, not real time. StartGame
 * builds on them and on Tap to bring the game to the home screen, from where a caller can look up,
 * read and tap nodes by path.
 */
#include "screens/ScreenDriver.h"

#include "gameplay/MidiPlayer.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"
#include "screens/SongScreens.h"
#include "screens/MenuScreens.h"

namespace Quaverly::Keyfall {
using namespace Utils::UI;

ScreenDriver::ScreenDriver(Utils::HeadlessPlatform& p, bool enterGame) : platform(p) {
    auto& stack = KeyfallSceneManager::Instance();
    stack.enterGameOnFirstFrame = enterGame;
    stack.SetViewport(platform.Device().ScreenWidth(), platform.Device().ScreenHeight());
}

void ScreenDriver::Frame() {
    // The download thread works in real time while the virtual clock races: a frame waits a
    // little for a transfer under way (a file:// read is done in well under that), as the real
    // game's frames would have given it the time.
    if (Utils::WebRequest::ActiveCount() > 0) Utils::WebRequest::WaitForResults(0.05);
    platform.RunFrame();
}

// The condition is tested before the first frame and after each one, ahead of the time limit, so
// one met on the very last frame still counts and one already met costs no frame.
bool ScreenDriver::RunUntil(const std::function<bool()>& condition, double maxSeconds) {
    auto& clock = Utils::Engine::Instance().GetClock();
    const double end = clock.Time() + maxSeconds;
    while (!condition()) {
        if (clock.Time() >= end) return false;
        Frame();
    }
    return true;
}

void ScreenDriver::RunSeconds(double seconds) {
    auto& clock = Utils::Engine::Instance().GetClock();
    // Ends half a frame early so that rounding in the clock cannot add a frame: at 60 frames a
    // second, 0.5 seconds stops after frame 30 even if the clock then reads slightly under 0.5.
    const double end = clock.Time() + seconds - Utils::HeadlessPlatform::FRAME * 0.5;
    while (clock.Time() < end) Frame();
}

bool ScreenDriver::RunUntilFocused(const std::string& scene, double maxSeconds) {
    return RunUntil(
        [this, &scene] {
            auto* focused = Stack().Focused();
            return focused && focused->SceneName() == scene;
        },
        maxSeconds);
}

bool ScreenDriver::StartGame(double maxSeconds, bool keepDailyReward) {
    const bool home = RunUntil(
        [this] {
            // The home screen has had its first focus (when the daily reward is decided).
            auto* home = dynamic_cast<HomeSceneController*>(Stack().CurrentScreen());
            auto* focused = Stack().Focused();
            return home && home->dailyRewardChecked && focused &&
                   (focused == home || focused->SceneName() == "DailyRewardPopUp");
        },
        maxSeconds);
    if (!home) {
        auto* focused = Stack().Focused();
        Utils::Log::Warning("The start did not reach the home screen: {} has the focus",
                            focused ? focused->SceneName() : std::string("nothing"));
        return false;
    }
    // The condition above held and no frame has run since, so Focused is not null here.
    if (!keepDailyReward && Stack().Focused()->SceneName() == "DailyRewardPopUp") {
        if (!Tap("DailyRewardPopUp/btnClose") || !RunUntilFocused("HomeUI", 2)) return false;
    }
    // The menu shows once its slide-in has played.
    RunSeconds(0.5);
    return Stack().Menu() != nullptr;
}

Node* ScreenDriver::Find(const std::string& scenePath) const {
    // "HomeUI/uiTable" splits into the scene HomeUI and the path uiTable; without a slash the
    // scene's root is returned.
    const auto slash = scenePath.find('/');
    const std::string scene = scenePath.substr(0, slash);
    auto* controller = KeyfallSceneManager::Instance().Scene(scene);
    if (!controller) return nullptr;
    if (slash == std::string::npos) return &controller->Root();
    return controller->Root().Find(scenePath.substr(slash + 1));
}

bool ScreenDriver::IsShown(const std::string& scenePath) const {
    Node* node = Find(scenePath);
    return node && node->ActiveInHierarchy();
}

std::string ScreenDriver::Text(const std::string& scenePath) const {
    auto* label = dynamic_cast<Label*>(Find(scenePath));
    return label ? label->Text() : std::string();
}

bool ScreenDriver::Tap(const std::string& scenePath) {
    Node* node = Find(scenePath);
    if (!node) {
        Utils::Log::Warning("Tap: no node {}", scenePath);
        return false;
    }
    return Tap(*node);
}

// True means the touch was sent, not that a button answered. The point is taken once, and the same
// finger id goes down and up there, with two frames after each step so the input is handled before
// the method returns.
bool ScreenDriver::Tap(const Node& node) {
    if (!node.ActiveInHierarchy()) return false;
    // Lay out for the current frame so the node's place is known.
    platform.RunFrame();
    const Utils::Vector2 p = Stack().ScreenPointOf(node);
    constexpr int FINGER = 7;
    platform.TouchBegan(FINGER, p.x, p.y);
    platform.RunFrames(2);
    platform.TouchEnded(FINGER, p.x, p.y);
    platform.RunFrames(2);
    return true;
}

bool ScreenDriver::TapBetweenFrames(const Utils::UI::Node& node) {
    if (!node.ActiveInHierarchy()) return false;
    platform.RunFrame();
    const Utils::Vector2 p = Stack().ScreenPointOf(node);
    constexpr int FINGER = 8;
    platform.TouchAtOnce(FINGER, p.x, p.y, Utils::TouchPhase::Began);
    platform.RunFrames(2);
    platform.TouchAtOnce(FINGER, p.x, p.y, Utils::TouchPhase::Ended);
    platform.RunFrames(2);
    return true;
}

}  // namespace Quaverly::Keyfall
