#include "screens/ScreenDriver.h"

#include "gameplay/MidiPlayer.h"
#include "platform/Log.h"
#include "screens/MenuScreens.h"

namespace Quaverly::Keyfall {
using namespace Utils::UI;

ScreenDriver::ScreenDriver(Utils::HeadlessPlatform& p, bool enterGame) : platform(p) {
    auto& stack = KeyfallSceneManager::Instance();
    stack.enterGameOnFirstFrame = enterGame;
    stack.SetViewport(platform.Device().ScreenWidth(), platform.Device().ScreenHeight());
}

bool ScreenDriver::RunUntil(const std::function<bool()>& condition, double maxSeconds) {
    return platform.RunUntil(condition, maxSeconds);
}

void ScreenDriver::RunSeconds(double seconds) { platform.RunSeconds(seconds); }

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
    if (!home) return false;
    if (!keepDailyReward && Stack().Focused()->SceneName() == "DailyRewardPopUp") {
        if (!Tap("DailyRewardPopUp/btnClose") || !RunUntilFocused("HomeUI", 2)) return false;
    }
    // The menu shows once its slide-in has played.
    RunSeconds(0.5);
    return Stack().Menu() != nullptr;
}

Node* ScreenDriver::Find(const std::string& scenePath) const {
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

}  // namespace Quaverly::Keyfall

namespace Quaverly::Keyfall {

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
