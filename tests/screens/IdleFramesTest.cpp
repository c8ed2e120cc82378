// The menus rest when nothing on them changes: the headless platform paces frames as the window
// does and counts the ones presented. An idle home screen shows only the seconds of the lives
// countdown; a touch, a tween and a timed task each bring frames back, and what they change is
// on the presented picture.
#include "core/Tween.h"
#include "platform/Scheduler.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainMenuController.h"
#include "screens/ScreenDriver.h"
#include "support/FakeDrawer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;

class IdleFramesTest : public Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        driver = std::make_unique<ScreenDriver>(Platform());
        Platform().SetPicture([this](Utils::Drawer& d) { driver->Stack().Draw(d); }, screen);
        ASSERT_TRUE(driver->StartGame());
        // One life short: the countdown to the next one runs on the top bar.
        auto& profile = ProfileHelper::Instance();
        profile.SetCurrentLife(profile.MaxLife() - 1);
        Utils::LivesManager::Instance().StartCountDown(Utils::LivesManager::Instance().SecondsPerLife());
        // Whatever the start left moving comes to rest.
        Platform().RunPaced(2.0);
        ASSERT_TRUE(driver->IsShown("MainMenu/goLifeCountdown"));
    }
    void TearDown() override {
        driver.reset();
        KeyfallTest::TearDown();
    }
    bool Shows(const std::string& text) const {
        const auto texts = screen.Texts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
    std::string Countdown() const { return driver->Text("MainMenu/lbLifeCountdown"); }

    Testing::FakeDrawer screen;
    std::unique_ptr<ScreenDriver> driver;
};

TEST_F(IdleFramesTest, IdleHomePresentsOnlyTheCountdownsSeconds) {
    const std::string before = Countdown();
    const int runBefore = Platform().Pacer().FramesRun();
    screen.calls.clear();
    const int presented = Platform().RunPaced(10.0);
    const int run = Platform().Pacer().FramesRun() - runBefore;
    // One picture per second of the countdown (the first may fall either side of the window).
    EXPECT_GE(presented, 9);
    EXPECT_LE(presented, 11);
    // A handful of frames per second at most, not sixty.
    EXPECT_LE(run, 60);
    // The countdown kept real time and its text is on the last picture presented.
    EXPECT_NE(Countdown(), before);
    auto* menu = dynamic_cast<MainMenuController*>(driver->Stack().Menu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Countdown(), menu->CountdownText(Utils::LivesManager::Instance().SecondsRemaining()));
    EXPECT_TRUE(Shows(Countdown()));
}

TEST_F(IdleFramesTest, ATouchATweenAndATimerBringFramesBack) {
    // A touch: the lives popup opens and plays its show animation, frame after frame.
    const Node* lives = driver->Find("MainMenu/btnLives");
    ASSERT_NE(lives, nullptr);
    const Utils::Vector2 p = driver->Stack().ScreenPointOf(*lives);
    Platform().TouchAtOnce(1, p.x, p.y, Utils::TouchPhase::Began);
    EXPECT_GE(Platform().RunPaced(0.1), 1);  // the button shows itself pressed
    Platform().TouchAtOnce(1, p.x, p.y, Utils::TouchPhase::Ended);
    EXPECT_GE(Platform().RunPaced(0.5), 10);
    EXPECT_EQ(driver->Stack().Focused()->SceneName(), "LivesPopup");
    driver->Stack().KeyPressed(UiKey::Back);
    Platform().RunPaced(2.0);
    ASSERT_EQ(driver->Stack().Focused()->SceneName(), "HomeUI");

    // A tween that fades a label: every frame of it is shown, then the menu rests again.
    auto* label = driver->Find("MainMenu/lbDiamond");
    ASSERT_NE(label, nullptr);
    Utils::TweenManager::Instance().Start(1, 0.2f, 0.5f, Utils::Ease::Linear, [label](float v) { label->opacity = v; });
    EXPECT_GE(Platform().RunPaced(0.5), 25);
    EXPECT_FLOAT_EQ(label->opacity, 0.2f);
    EXPECT_LE(Platform().RunPaced(1.0), 2);  // the countdown's second, and nothing else

    // A timed task that changes a text 1.5 s from now, between two countdown seconds: the
    // rested loop wakes for it and the new text is on screen.
    auto* diamonds = dynamic_cast<Label*>(label);
    ASSERT_NE(diamonds, nullptr);
    auto later = [](Label* l) -> Utils::Task {
        co_await Utils::WaitSeconds(1.5);
        l->SetText("99");
    };
    Utils::Scheduler::Main().Start(later(diamonds));
    screen.calls.clear();
    Platform().RunPaced(1.4);
    EXPECT_FALSE(Shows("99"));
    Platform().RunPaced(0.2);
    EXPECT_TRUE(Shows("99"));
}

}  // namespace
}  // namespace Quaverly::Keyfall
