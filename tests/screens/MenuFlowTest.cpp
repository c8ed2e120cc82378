// The game's frame driven as a player would: the real screens on the headless platform, tapped
// by widget name through the platform's touch input, on the virtual clock.
#include "core/MessageBus.h"
#include "core/Settings.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "gameplay/AudioManager.h"
#include "platform/Device.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessAudio.h"
#include "progression/AnalyticsHelper.h"
#include "platform/Preferences.h"
#include "platform/ui/Localization.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Ads.h"
#include "progression/HighScoreManager.h"
#include "screens/DesktopAds.h"
#include "screens/MainGameScreen.h"
#include "screens/MainMenuController.h"
#include "screens/SplashScreen.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
namespace fs = std::filesystem;

using MenuFlowTest = Testing::ScreensTest;

TEST_F(MenuFlowTest, StartRunsTheEightStepsWithAGrowingBarIntoHomeFramedByBothBars) {
    ASSERT_TRUE(D().RunUntilFocused("SplashScreen", 1));
    auto* splash = dynamic_cast<SplashScreenController*>(D().Stack().Scene("SplashScreen"));
    ASSERT_NE(splash, nullptr);
    // The bar only grows, in eighths, and is full before the home screen opens.
    int shown = splash->loadingBar.ShownCount();
    EXPECT_GE(shown, 1);
    bool sawPartial = false;
    ASSERT_TRUE(D().RunUntil(
        [&] {
            const int now = splash->loadingBar.ShownCount();
            EXPECT_GE(now, shown);
            shown = now;
            sawPartial |= now > 1 && now < 8;
            // The bar covers the piano's wait too: it is full only once the keys are ready.
            if (!MidiPlayer::Instance().isInitialized) {
                EXPECT_LT(now, 8);
            }
            // A first start offers the daily reward over the home screen.
            return D().Stack().Focused() && D().Stack().Focused()->SceneName() == "DailyRewardPopUp";
        },
        30));
    EXPECT_EQ(D().Stack().CurrentScreen()->SceneName(), "HomeUI");
    EXPECT_TRUE(sawPartial);
    EXPECT_EQ(shown, 8);
    for (int step = 0; step < GameInitializer::NUM_INITIALIZE_STEP; ++step)
        EXPECT_TRUE(splash->Initializer().gamestepInitialized[static_cast<size_t>(step)]) << step;
    EXPECT_TRUE(MidiPlayer::Instance().isInitialized);

    D().RunSeconds(0.5);
    ASSERT_NE(D().Stack().Menu(), nullptr);
    EXPECT_EQ(Menu().currentState, MainMenuState::ShowAll);
    EXPECT_TRUE(D().IsShown("MainMenu/topBar"));
    EXPECT_TRUE(D().IsShown("MainMenu/bottomBar"));
    EXPECT_EQ(D().Text("MainMenu/lbLife"), std::to_string(Profile().CurrentLife()));
    EXPECT_EQ(D().Text("MainMenu/lbDiamond"), std::to_string(Profile().CurrentDiamond()));
    EXPECT_EQ(D().Text("MainMenu/lbStar"), std::to_string(Profile().TotalStars()));
    // The home tab is the selected one, and the game-state file counts this start.
    EXPECT_TRUE(D().Find("MainMenu/btnTabHome") && dynamic_cast<Toggle*>(D().Find("MainMenu/btnTabHome"))->IsOn());
    EXPECT_EQ(GameManager::Instance().GameData().numStart, 1);
}

TEST_F(MenuFlowTest, AProfileThatCannotBeReadShowsTheMessageAndRetryCompletesTheStart) {
    // Something that is not a file where the profile is kept: the start must not replace it.
    const fs::path profile = GameManager::Instance().UserDataWritePath();
    fs::create_directories(profile);
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("SplashScreen/retryButton"); }, 10));
    D().RunSeconds(1.0);
    auto* splash = dynamic_cast<SplashScreenController*>(D().Stack().Scene("SplashScreen"));
    EXPECT_EQ(D().Text("SplashScreen/lbMessage"), Tr("er_download_userdata_failed"));
    EXPECT_NE(D().Text("SplashScreen/lbMessage"), "er_download_userdata_failed");  // a text, not the key
    EXPECT_FALSE(D().IsShown("SplashScreen/loadingAnimation"));
    EXPECT_LE(splash->loadingBar.ShownCount(), 7);
    EXPECT_FALSE(splash->Initializer().IsDone(GameInitializer::InitializeState::UserData));
    EXPECT_EQ(D().Stack().Focused()->SceneName(), "SplashScreen");

    fs::remove_all(profile);
    ASSERT_TRUE(D().Tap("SplashScreen/retryButton"));
    EXPECT_FALSE(D().IsShown("SplashScreen/retryButton"));
    ASSERT_TRUE(D().StartGame(30));
    EXPECT_TRUE(splash->Initializer().IsDone(GameInitializer::InitializeState::UserData));
}

TEST_F(MenuFlowTest, EscapeOnHomeAsksBeforeQuittingAndOnlyTheQuitButtonQuits) {
    ASSERT_TRUE(D().StartGame());
    auto& device = Platform().Device();
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbMessage"), Tr("pu_exit_title"));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbYesButton"), Tr("pu_exit_btn_no"));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbNoButton"), Tr("pu_exit_btn_yes"));
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_FALSE(device.quitRequested);

    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnNo"));
    EXPECT_TRUE(device.quitRequested);
}

TEST_F(MenuFlowTest, TopBarFollowsALifeSpentTheCountdownAndDiamonds) {
    ASSERT_TRUE(D().StartGame());
    // A new player holds 20 lives, above the maximum of 10: no countdown runs until below it.
    EXPECT_FALSE(Utils::LivesManager::Instance().IsCountingDown());
    Profile().SetCurrentLife(Profile().MaxLife());
    D().Platform().RunFrames(2);
    const int lives = Profile().CurrentLife();
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("HomeUI/song1"); }, 2));
    ASSERT_TRUE(D().Tap("HomeUI/song1"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    EXPECT_TRUE(D().RunUntil([&] { return Profile().CurrentLife() == lives - 1; }, 5));
    D().RunSeconds(1.5);
    // The run hides both bars; back on the song list before the start tile was touched, they
    // show the life given back. A life spent shows with its countdown.
    EXPECT_EQ(Menu().currentState, MainMenuState::HideAll);
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("SongList", 3));
    D().RunSeconds(0.5);
    EXPECT_EQ(Menu().currentState, MainMenuState::ShowAll);
    EXPECT_EQ(D().Text("MainMenu/lbLife"), std::to_string(lives));
    Utils::LivesManager::Instance().IncreaseLife(-1);
    D().RunSeconds(0.5);
    EXPECT_EQ(D().Text("MainMenu/lbLife"), std::to_string(lives - 1));
    ASSERT_TRUE(D().IsShown("MainMenu/goLifeCountdown"));
    const int secondsPerLife = GameManager::Instance().GameConfigs().secondsPerLife;
    const std::string before = D().Text("MainMenu/lbLifeCountdown");
    EXPECT_EQ(before, Menu().CountdownText(Utils::LivesManager::Instance().SecondsRemaining()));
    EXPECT_LT(Utils::LivesManager::Instance().SecondsRemaining(), secondsPerLife);
    D().RunSeconds(1.0);
    EXPECT_NE(D().Text("MainMenu/lbLifeCountdown"), before);
    EXPECT_EQ(D().Text("MainMenu/lbLifeCountdown"), Menu().CountdownText(Utils::LivesManager::Instance().SecondsRemaining()));

    Profile().SetCurrentDiamond(Profile().CurrentDiamond() + 7);
    D().Platform().RunFrames(3);
    EXPECT_EQ(D().Text("MainMenu/lbDiamond"), std::to_string(Profile().CurrentDiamond()));
    EXPECT_TRUE(Menu().diamondAnims[MainMenuController::IndexAnimationAdd]->IsPlaying());
}

TEST_F(MenuFlowTest, ButtonsAnswerTouchesHandledBetweenFramesAsTheWindowDeliversThem) {
    ASSERT_TRUE(D().StartGame());
    ASSERT_TRUE(D().TapBetweenFrames(*D().Find("MainMenu/btnTabSetting")));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    D().RunSeconds(0.3);
    ASSERT_TRUE(D().TapBetweenFrames(*D().Find("SettingUI/btnLanguage")));
    EXPECT_TRUE(D().RunUntilFocused("ChooseLanguagePopUp", 2));
}

TEST_F(MenuFlowTest, CountdownTextsAndWarningPulses) {
    ASSERT_TRUE(D().StartGame());
    auto& menu = Menu();
    EXPECT_EQ(menu.CountdownText(299), "04:59");
    EXPECT_EQ(menu.CountdownText(60), "01:00");
    EXPECT_EQ(menu.CountdownText(59), "00:59");
    Utils::MessageBus::MessageBus::Annouce(Utils::MessageBus::Message(Utils::MessageBus::MessageBusType::TimeLifeCountDown, 0));
    D().Platform().RunFrames(2);
    EXPECT_FALSE(D().IsShown("MainMenu/goLifeCountdown"));

    // Lives 4 -> 3 start the pulse (threshold 3); 3 -> 4 let it finish its cycle and stop.
    Profile().SetCurrentLife(4);
    D().Platform().RunFrames(2);
    EXPECT_FALSE(menu.IsWarningLife());
    Profile().SetCurrentLife(3);
    D().Platform().RunFrames(2);
    EXPECT_TRUE(menu.IsWarningLife());
    Profile().SetCurrentLife(4);
    D().Platform().RunFrames(2);
    D().RunSeconds(1.5);
    EXPECT_FALSE(menu.IsWarningLife());
    // A change to the same number plays no gain effect.
    auto* gain = menu.lifeAnims[MainMenuController::IndexAnimationAdd];
    gain->Stop();
    Utils::MessageBus::MessageBus::Annouce(Utils::MessageBus::Message(Utils::MessageBus::MessageBusType::LifeChanged));
    D().Platform().RunFrames(2);
    EXPECT_FALSE(gain->IsPlaying());
}

TEST_F(MenuFlowTest, BadgesFollowTheirFlagsWithinFiveFrames) {
    ASSERT_TRUE(D().StartGame());
    auto& session = GameManager::Instance().SessionData();
    session.needAttentionAchievement = true;
    D().Platform().RunFrames(5);
    EXPECT_TRUE(D().IsShown("MainMenu/badgeAchievement"));
    EXPECT_FALSE(D().IsShown("MainMenu/badgeSongList"));
    session.needAttentionAchievement = false;
    session.needAttentionSongList = true;
    D().Platform().RunFrames(5);
    EXPECT_FALSE(D().IsShown("MainMenu/badgeAchievement"));
    EXPECT_TRUE(D().IsShown("MainMenu/badgeSongList"));
}

TEST_F(MenuFlowTest, LanguagePopupSwitchesEveryLabelsTextAndFontAndIsRestoredAtTheNextStart) {
    ASSERT_TRUE(D().StartGame());
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    ASSERT_TRUE(D().Tap("SettingUI/btnLanguage"));
    ASSERT_TRUE(D().RunUntilFocused("ChooseLanguagePopUp", 2));
    EXPECT_TRUE(D().IsShown("ChooseLanguagePopUp/rowEnglish/selected"));
    EXPECT_FALSE(D().IsShown("ChooseLanguagePopUp/rowJapanese/selected"));
    ASSERT_TRUE(D().Tap("ChooseLanguagePopUp/rowJapanese"));
    D().Platform().RunFrames(3);
    EXPECT_EQ(Localization::Instance().CurrentLanguage(), "Japanese");
    EXPECT_EQ(FontSet::Reference(), GameManager::FONT_JAPANESE);
    EXPECT_TRUE(D().IsShown("ChooseLanguagePopUp/rowJapanese/selected"));
    EXPECT_FALSE(D().IsShown("ChooseLanguagePopUp/rowEnglish/selected"));
    // Every label made with a key, on every loaded scene, now shows the Japanese text.
    int checked = 0;
    for (const char* scene : {"MainMenu", "SettingUI", "HomeUI", "ChooseLanguagePopUp"}) {
        std::function<void(Node&)> visit = [&](Node& n) {
            if (auto* label = dynamic_cast<Utils::UI::Label*>(&n); label && !label->localizationKey.empty()) {
                EXPECT_EQ(label->Text(), Localization::Instance().Get(label->localizationKey, "Japanese")) << n.Path();
                EXPECT_EQ(FontSet::Resolve(label->font), GameManager::FONT_JAPANESE) << n.Path();
                ++checked;
            }
            for (const auto& c : n.Children()) visit(*c);
        };
        visit(D().Stack().Scene(scene)->Root());
    }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(D().Text("MainMenu/btnTabSettingLabel"), "設定");
    ASSERT_TRUE(D().Tap("ChooseLanguagePopUp/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    EXPECT_EQ(D().Text("SettingUI/lbLanguageValue"), "日本語");

    // A second start comes back in Japanese.
    driver.reset();
    const fs::path folder = Platform().WritableFolder();
    Utils::PlayerPrefs::Save();
    Utils::SingletonRegistry::ResetAll();
    Localization::Reset();
    driver = std::make_unique<ScreenDriver>(Platform());
    ASSERT_TRUE(D().StartGame());
    EXPECT_EQ(Localization::Instance().CurrentLanguage(), "Japanese");
    EXPECT_EQ(D().Text("MainMenu/btnTabHomeLabel"), "ホーム");
}

TEST_F(MenuFlowTest, SoundSwitchShowsTheCurrentStateAndMutesTheBackgroundChords) {
    ASSERT_TRUE(D().StartGame());
    // Muted before the screen was ever opened: the switch must not show the layout's "on".
    Utils::AudioManager::Instance().MuteSFX = true;
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    auto* toggle = dynamic_cast<Toggle*>(D().Find("SettingUI/toggleSound"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->IsOn());
    // The speaker beside it says the same.
    auto* speaker = dynamic_cast<Sprite*>(D().Find("SettingUI/soundRowIcon"));
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->image, "Icons/sound-off");

    Utils::Analytics::AnalyticsCapture capture;
    auto clicked = [&](const std::string& item) {
        for (const auto& e : capture.Named(Utils::AnalyticsHelper::EVENT_ITEM_CLICKED))
            if (e.parameters.value("item", "") == item) return true;
        return false;
    };
    ASSERT_TRUE(D().Tap(*toggle));
    EXPECT_TRUE(toggle->IsOn());
    EXPECT_EQ(speaker->image, "Icons/sound-on");
    EXPECT_FALSE(Utils::AudioManager::Instance().MuteSFX);
    EXPECT_TRUE(clicked("Mute sound: False"));
    ASSERT_TRUE(D().Tap(*toggle));
    EXPECT_FALSE(toggle->IsOn());
    EXPECT_EQ(speaker->image, "Icons/sound-off");
    EXPECT_TRUE(Utils::AudioManager::Instance().MuteSFX);
    EXPECT_TRUE(clicked("Mute sound: True"));

    // Sound switched on elsewhere while away: shown on when the screen comes back.
    ASSERT_TRUE(D().Tap("MainMenu/btnTabHome"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(0.3);
    Utils::AudioManager::Instance().MuteSFX = false;
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    EXPECT_TRUE(toggle->IsOn());
}

// Rate opens the store page the settings name, and says so in the analytics; without a page
// configured the row is not offered at all.
TEST_F(MenuFlowTest, RateOpensTheConfiguredStorePageOrIsNotOffered) {
    ASSERT_TRUE(D().StartGame());
    auto& settings = Utils::GameSettings::Instance();
    ASSERT_EQ(settings.storePageURL, "") << "the shipped settings name no page";
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    D().RunSeconds(0.3);
    EXPECT_FALSE(D().IsShown("SettingUI/btnInfo"));

    settings.storePageURL = "https://games.test/keyfall";
    ASSERT_TRUE(D().Tap("MainMenu/btnTabHome"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(0.3);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    D().RunSeconds(0.3);
    Utils::Analytics::AnalyticsCapture capture;
    ASSERT_TRUE(D().Tap("SettingUI/btnInfo"));
    auto* device = dynamic_cast<Utils::HeadlessDevice*>(&Utils::Device::Current());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->lastOpenedURL, "https://games.test/keyfall");
    int rated = 0;
    for (const auto& e : capture.Named(Utils::AnalyticsHelper::EVENT_ITEM_CLICKED))
        rated += e.parameters.value("item", "") == "Rate in SETTING";
    EXPECT_EQ(rated, 1);
}

// The background chords play on the menus, quietly and at the file's pace, never during a
// run; the settings switch stops them, and the choice is kept for the next start.
TEST_F(MenuFlowTest, BackgroundChordsPlayOnTheMenusAndTheSwitchIsKeptAcrossStarts) {
    auto& audio = Utils::HeadlessAudio::Instance();
    // The background keys heard since the last ClearEvents, and their loudest volume.
    auto heard = [&](float* loudest = nullptr) {
        int chords = 0;
        double last = -1.0;
        for (const auto& e : audio.Events()) {
            if (e.time != last) ++chords;
            last = e.time;
            if (loudest) *loudest = std::max(*loudest, e.leftVolume);
        }
        return chords;
    };
    ASSERT_TRUE(D().StartGame());
    audio.ClearEvents();
    D().RunSeconds(10);
    float loudest = 0.0f;
    // One chord every four seconds (the shipped file's pace).
    EXPECT_GE(heard(&loudest), 2);
    EXPECT_LE(heard(), 3);
    EXPECT_GT(loudest, 0.0f);
    EXPECT_LT(loudest, 0.5f * Utils::AudioManager::Instance().Volume()) << "quietly";

    // Not during a run.
    SceneManager::Instance().OpenScene(Scenes::MainGame, MainGameSceneController::PlayRequest{"S1"});
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    D().RunSeconds(1);
    audio.ClearEvents();
    D().RunSeconds(9);
    EXPECT_EQ(heard(), 0);
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(0.5);  // the bars come back

    // Off in the settings: silence, also after a restart, with the switch shown off.
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    auto* toggle = dynamic_cast<Toggle*>(D().Find("SettingUI/toggleSound"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->IsOn());
    ASSERT_TRUE(D().Tap(*toggle));
    audio.ClearEvents();
    D().RunSeconds(9);
    EXPECT_EQ(heard(), 0);
    driver.reset();
    Utils::SingletonRegistry::ResetAll();
    driver = std::make_unique<ScreenDriver>(Platform());
    ASSERT_TRUE(D().StartGame());
    audio.ClearEvents();
    D().RunSeconds(9);
    EXPECT_EQ(heard(), 0);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    toggle = dynamic_cast<Toggle*>(D().Find("SettingUI/toggleSound"));
    EXPECT_FALSE(toggle->IsOn());
    ASSERT_TRUE(D().Tap(*toggle));
    audio.ClearEvents();
    D().RunSeconds(9);
    EXPECT_GE(heard(), 2);
}

TEST_F(MenuFlowTest, TheHomeScreenWaitsForThePiano) {
    // The piano is held back: every step may finish, the home screen still waits for it.
    auto& midi = MidiPlayer::Instance();
    auto hold = [&] { midi.isInitialized = false; };
    ASSERT_TRUE(D().RunUntilFocused("SplashScreen", 1));
    auto* splash = dynamic_cast<SplashScreenController*>(D().Stack().Scene("SplashScreen"));
    ASSERT_TRUE(D().RunUntil([&] { hold(); return splash->Initializer().DoneCount() == 8; }, 10));
    for (int frame = 0; frame < 60; ++frame) {
        hold();
        D().Platform().RunFrame();
    }
    EXPECT_EQ(D().Stack().Focused()->SceneName(), "SplashScreen");
    EXPECT_FALSE(splash->Initializer().Entered());
    midi.isInitialized = true;
    EXPECT_TRUE(D().RunUntilFocused("HomeUI", 2));
}

TEST_F(MenuFlowTest, LivesComeBackOnceAcrossTwoRestartsAndTheBarShowsThem) {
    double wallBase = 1'900'000'000.0;
    Utils::WallClock::Install([&] {
        return Utils::TimeHelper::UnixTimeStampToDateTime(wallBase + Utils::Engine::Instance().GetClock().RealTimeSinceStartup());
    });
    auto restart = [&](double closedSeconds) {
        Utils::PlayerPrefs::Save();
        driver.reset();
        Utils::SingletonRegistry::ResetAll();
        wallBase += closedSeconds;
        driver = std::make_unique<ScreenDriver>(Platform());
        ASSERT_TRUE(D().StartGame());
    };
    ASSERT_TRUE(D().StartGame());
    const int perLife = Utils::LivesManager::Instance().SecondsPerLife();
    // Spend the stock down to 3 of 10 and save, as a played song would.
    Profile().SetCurrentLife(3);
    D().Platform().RunFrames(3);
    Profile().SaveLocalUserData();
    ASSERT_TRUE(Utils::LivesManager::Instance().IsCountingDown());

    // Closed for two and a half lives' time: two lives back, the countdown half way.
    restart(2.5 * perLife);
    EXPECT_EQ(Profile().CurrentLife(), 5);
    EXPECT_EQ(D().Text("MainMenu/lbLife"), "5");
    ASSERT_TRUE(D().IsShown("MainMenu/goLifeCountdown") || Utils::LivesManager::Instance().IsCountingDown());
    EXPECT_NEAR(Utils::LivesManager::Instance().SecondsRemaining(), perLife / 2, 3);
    Profile().SaveLocalUserData();

    // Started again a moment later: nothing is counted twice.
    restart(5);
    EXPECT_EQ(Profile().CurrentLife(), 5);
    EXPECT_EQ(D().Text("MainMenu/lbLife"), "5");
    EXPECT_NEAR(Utils::LivesManager::Instance().SecondsRemaining(), perLife / 2 - 5, 3);
    D().RunSeconds(1.5);
    EXPECT_EQ(D().Text("MainMenu/lbLifeCountdown"), Menu().CountdownText(Utils::LivesManager::Instance().SecondsRemaining()));
    Utils::WallClock::Install(nullptr);
}

TEST_F(MenuFlowTest, ADamagedProfileRestoredFromItsCopyIsToldOnceInAMessageBox) {
    ASSERT_TRUE(D().StartGame());
    Profile().SetCurrentDiamond(77);
    Profile().SaveLocalUserData();
    const fs::path profile = GameManager::Instance().UserDataWritePath();
    driver.reset();
    Utils::SingletonRegistry::ResetAll();
    { std::ofstream(profile, std::ios::trunc) << "{not a profile"; }

    driver = std::make_unique<ScreenDriver>(Platform());
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 30));
    EXPECT_EQ(D().Stack().CurrentScreen()->SceneName(), "HomeUI");
    EXPECT_EQ(D().Text("MessageBoxPopup/lbMessage"), ProfileHelper::NoticeRestoredFromCopy());
    EXPECT_EQ(Profile().CurrentDiamond(), 77);
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    EXPECT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_TRUE(Profile().RestoreNotice().empty());
}

TEST_F(MenuFlowTest, LivesPopupBuysAnOfferOrSendsToTheShop) {
    ASSERT_TRUE(D().StartGame());
    ASSERT_TRUE(D().Tap("MainMenu/btnLives"));
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    D().RunSeconds(0.5);
    EXPECT_EQ(D().Text("LivesPopup/offer3/lblEnergySupply"), "x20");
    EXPECT_EQ(D().Text("LivesPopup/offer3/lblRubyPrice"), "x85");
    Profile().SetCurrentDiamond(80);
    const int lives = Profile().CurrentLife();
    ASSERT_TRUE(D().Tap("LivesPopup/offer3"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_EQ(Profile().CurrentLife(), lives);
    EXPECT_EQ(Profile().CurrentDiamond(), 80);
    ASSERT_TRUE(D().Tap("IAP/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    Profile().SetCurrentDiamond(90);
    ASSERT_TRUE(D().Tap("LivesPopup/offer3"));
    EXPECT_EQ(Profile().CurrentLife(), lives + 20);
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
    EXPECT_EQ(D().Text("LivesPopup/lbCurrentLives"), std::to_string(lives + 20));
}

}  // namespace
}  // namespace Quaverly::Keyfall

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;

class DesktopAdsTest : public Testing::ScreensTest {
protected:
    DesktopAdsTest() : ScreensTest(DriverAt::Fixture) {}
    void SetUp() override {
        ScreensTest::SetUp();
        Utils::Ads::Install(std::make_unique<DesktopAdService>());
        ASSERT_TRUE(MakeDriver().StartGame());
    }
    void TearDown() override {
        driver.reset();
        Utils::Ads::Reset();
        ScreensTest::TearDown();
    }
};

TEST_F(DesktopAdsTest, TheListeningPreviewCountsOnlyWhenItRunsToItsEnd) {
    std::vector<bool> results;
    Utils::Ads::Current().ShowRewardedVideo([&](bool completed) { results.push_back(completed); });
    ASSERT_TRUE(driver->RunUntilFocused(DesktopAdService::PREVIEW_SCENE, 2));
    auto* preview = dynamic_cast<ListeningPreviewController*>(driver->Stack().Scene(DesktopAdService::PREVIEW_SCENE));
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->PendingNotes(), 10u);  // a song's first 15 seconds on the piano
    driver->RunSeconds(14.0);
    EXPECT_TRUE(results.empty());
    EXPECT_TRUE(driver->RunUntil([&] { return !results.empty(); }, 2));
    EXPECT_EQ(results, std::vector<bool>{true});
    EXPECT_TRUE(driver->RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(preview->PendingNotes(), 0u);

    // Closed early: reported once, as not completed.
    Utils::Ads::Current().ShowRewardedVideo([&](bool completed) { results.push_back(completed); });
    ASSERT_TRUE(driver->RunUntilFocused(DesktopAdService::PREVIEW_SCENE, 2));
    driver->RunSeconds(3.0);
    ASSERT_TRUE(driver->Tap(std::string(DesktopAdService::PREVIEW_SCENE) + "/btnClose"));
    driver->RunSeconds(15.0);
    EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

TEST_F(DesktopAdsTest, TheHouseCardOffersASongNotPlayedYetAndClosesAtOnce) {
    const std::string offered = DesktopAdService::SongToOffer();
    ASSERT_FALSE(offered.empty());
    HighScoreManager::Instance().UpdateHighScore(offered, 10, ScoreType::Score);
    const std::string next = DesktopAdService::SongToOffer();
    EXPECT_NE(next, offered);
    Utils::Ads::Current().ShowInterstitial();
    ASSERT_TRUE(driver->RunUntilFocused(DesktopAdService::HOUSE_CARD_SCENE, 2));
    const auto* song = GameManager::Instance().StoreData().GetSongDataModelByStoreId(next);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(driver->Text(std::string(DesktopAdService::HOUSE_CARD_SCENE) + "/lbSongName"), song->name);
    ASSERT_TRUE(driver->Tap(std::string(DesktopAdService::HOUSE_CARD_SCENE) + "/btnClose"));
    EXPECT_TRUE(driver->RunUntilFocused("HomeUI", 1));
}

TEST_F(MenuFlowTest, TheSplashLanguageChooserSwitchesTheLanguageAndConfirms) {
    ASSERT_TRUE(D().RunUntilFocused("SplashScreen", 1));
    auto* splash = dynamic_cast<SplashScreenController*>(D().Stack().Scene("SplashScreen"));
    Platform().Device().language = "Vietnamese (Viet Nam)";
    EXPECT_EQ(SplashScreenController::DefaultLanguage(), "Vietnamese");
    Platform().Device().language = "Klingon";
    EXPECT_EQ(SplashScreenController::DefaultLanguage(), "English");
    bool confirmed = false;
    splash->OnLanguageConfirmed = [&] { confirmed = true; };
    splash->ShowLanguageOptions("English");
    D().Platform().RunFrames(2);
    EXPECT_TRUE(D().IsShown("SplashScreen/languageContainer"));
    EXPECT_TRUE(splash->listToggles["English"]->IsOn());
    ASSERT_TRUE(D().Tap(*splash->listToggles["Japanese"]));
    EXPECT_EQ(Localization::Instance().CurrentLanguage(), "Japanese");
    EXPECT_EQ(FontSet::Reference(), GameManager::FONT_JAPANESE);
    EXPECT_FALSE(splash->listToggles["English"]->IsOn());
    ASSERT_TRUE(D().Tap("SplashScreen/btnConfirmLanguage"));
    EXPECT_TRUE(D().RunUntil([&] { return confirmed; }, 2));
}

}  // namespace
}  // namespace Quaverly::Keyfall
