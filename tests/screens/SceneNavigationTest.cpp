// Scene navigation, the shipped layouts and the localization table, on the headless platform.
#include "core/MessageBus.h"
#include "core/Settings.h"
#include "data/GameManager.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Ads.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/ui/Localization.h"
#include "progression/DailyReward.h"
#include "progression/ProfileHelper.h"
#include "core/TimeHelper.h"
#include "platform/Analytics.h"
#include "screens/GameIcons.h"
#include "screens/MainGameScreen.h"
#include "screens/MainMenuController.h"
#include "screens/MenuScreens.h"
#include "screens/SplashScreen.h"
#include "screens/SceneManager.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;
namespace fs = std::filesystem;

// Screens this game does not have yet stand in with an empty layout.
const char* const EMPTY_LAYOUT = R"({"root": {"kind": "node", "name": "root", "anchor": "stretch"}})";

TEST(SceneNamesTest, NamesOutsideTheTableAreInvalid) {
    // The table runs from 1 to 29, so 0 and 30 are the nearest ids outside it; -1 and 1000 lie
    // further out. Both ends are checked as valid names below.
    for (int id : {0, 30, -1, 1000}) EXPECT_EQ(SceneNames::GetSceneName(id), "InvalidScene") << id;
    EXPECT_EQ(SceneNames::GetSceneName(1), "SSEmpty");
    EXPECT_EQ(SceneNames::GetSceneName(29), "ResultOnlinePopUp");
    EXPECT_EQ(GetName(Scenes::ChooseLanguagePopUp), "ChooseLanguagePopUp");
}

// Navigation without the start: the screens are opened directly, with the data loaded.
class SceneNavigationTest : public Testing::ScreensTest {
protected:
    SceneNavigationTest() : ScreensTest(DriverAt::Fixture) {}
    void SetUp() override {
        ScreensTest::SetUp();
        // Tests below cast the current ad service to RecordingAdService and read its counter, so a
        // service installed elsewhere must not be left in place here.
        Utils::Ads::Reset();
        MakeDriver(false);
        MessageBus::Instance().Initialize();
        auto& game = GameManager::Instance();
        // StartGame is not called in this fixture, so the game data, versions, configuration,
        // store, profile and texts are loaded by hand before the scene manager is set up.
        game.LoadLocalGameData();
        game.Initialize();
        game.LoadLocalGameVersions();
        game.LoadGameConfigDataFromLocal();
        game.LoadStoreDataFromLocal();
        ProfileHelper::Instance().Initialize();
        ProfileHelper::Instance().InitializeUserData();
        game.RefreshLocalizationData(nullptr, nullptr);
        // The table arrives as bytes and the parser takes a string, hence the copy. Without
        // localization data the step is skipped and the tests that compare texts will fail.
        if (auto* csv = game.LocalizationData()) Localization::Instance().LoadCsv(std::string(csv->begin(), csv->end()));
        Localization::Instance().SetLanguage("English");
        SceneManager::Instance().Initialize();
        // Today's daily reward counts as taken: these screens are tested without its offer.
        Utils::PlayerPrefs::SetString(DailyRewardRules::PREF_DAILY_REWARD, DailyRewardRules::OfferText(Utils::DateTime::Now(), 0));
        MidiPlayer::Instance().Initialize();
        // The player becomes ready over several frames, so the clock is run for up to 10 seconds.
        // A failed assertion here keeps the test body from running.
        ASSERT_TRUE(Platform().RunUntil([] { return MidiPlayer::Instance().isInitialized; }, 10));
    }
    void TearDown() override {
        // The driver goes first, while the services its screens may use are still there.
        driver.reset();
        Utils::Ads::Reset();
        ScreensTest::TearDown();
    }
};

// Checks both directions: a layout file without a controller fails in the first loop, a registered
// scene that cannot bind its nodes in either.
TEST_F(SceneNavigationTest, EveryShippedLayoutLoadsAndEveryRegisteredSceneBinds) {
    const auto scenes = Layout::ShippedScenes();
    ASSERT_FALSE(scenes.empty());
    for (const auto& scene : scenes) {
        EXPECT_TRUE(D().Stack().IsRegistered(scene)) << scene << " has a layout but no controller";
        EXPECT_NE(D().Stack().Load(scene), nullptr) << scene << ": " << D().Stack().LastError();
    }
    // Id 0 has no name, so the walk starts at 1. Names without a registration are passed over,
    // because not every scene of the table has a screen.
    for (int id = 1; id < static_cast<int>(Scenes::END); ++id) {
        const std::string name(SceneNames::GetSceneName(id));
        // A registered scene loads (with its own layout or another scene's).
        if (D().Stack().IsRegistered(name)) {
            EXPECT_NE(D().Stack().Load(name), nullptr) << name << ": " << D().Stack().LastError();
        }
    }
}

TEST_F(SceneNavigationTest, AMissingOrMistypedNodeFailsTheLoadWithItsName) {
    std::string error;
    // The layout is wrong in two ways at once: lbMessage is absent, and retryButton exists but is
    // a label where the controller wants a button.
    auto layout = Layout::Parse(R"({"root": {"kind": "node", "name": "root", "children": [
        {"kind": "label", "name": "retryButton"}]}})", error);
    ASSERT_TRUE(layout.root) << error;
    SplashScreenController splash;
    Binder binder("SplashScreen", *layout.root);
    // Bind does not stop at the first problem. The binder gathers them, so one ErrorText names
    // both nodes.
    splash.Bind(binder);
    EXPECT_FALSE(binder.Ok());
    const std::string text = binder.ErrorText();
    EXPECT_NE(text.find("lbMessage"), std::string::npos) << text;
    EXPECT_NE(text.find("retryButton"), std::string::npos) << text;
    // The search is case-sensitive: "retryButton" does not contain "button", so this match has to
    // come from the rest of the message, which tells the expected kind.
    EXPECT_NE(text.find("button"), std::string::npos) << text;
}

TEST_F(SceneNavigationTest, EveryLocalizationKeyTheGameUsesHasATextInEveryLanguage) {
    std::set<std::string> keys;
    // Two levels above the fixtures folder is the folder that holds src. The path must come
    // without a trailing slash, since parent_path would then remove only the slash on its first
    // call.
    const fs::path source = fs::path(KEYFALL_TEST_FIXTURES).parent_path().parent_path();
    // Finds only calls with a literal key; a key put together at run time has to be added by hand,
    // as below. The pattern itself contains a parenthesis followed by a quote, so the raw string
    // needs its own delimiter.
    const std::regex trCall(R"re(Tr\("([^"]+)"\))re");
    for (const auto& entry : fs::recursive_directory_iterator(source / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        // The regex iterators point into this string, so it needs a name and must live through the
        // loop.
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), trCall), end; it != end; ++it) keys.insert((*it)[1]);
    }
    // A std::function, because the lambda calls itself for the children and needs a name it can
    // capture.
    std::function<void(const Node&)> visit = [&](const Node& n) {
        if (auto* label = dynamic_cast<const Utils::UI::Label*>(&n); label && !label->localizationKey.empty())
            keys.insert(label->localizationKey);
        for (const auto& c : n.Children()) visit(*c);
    };
    for (const auto& scene : Layout::ShippedScenes()) {
        std::string error;
        auto layout = Layout::LoadScene(scene, error);
        ASSERT_TRUE(layout.root) << scene << ": " << error;
        visit(*layout.root);
        // Templates are kept beside the root and not under it, so visiting the root alone would
        // miss their labels.
        for (const auto& [name, t] : layout.templates) visit(*t);
    }
    // Keys the code builds: the language names and the startup failures.
    for (const char* language : {"English", "Japanese", "Vietnamese"}) keys.insert(std::string("lang_") + language);
    // Guards against an empty scan: with a wrong source path or pattern the loop below would have
    // too little to check and would still pass.
    EXPECT_GT(keys.size(), 30u);
    auto& table = Localization::Instance();
    for (const auto& key : keys)
        for (const char* language : {"English", "Japanese", "Vietnamese"})
            EXPECT_FALSE(table.Get(key, language).empty()) << key << " has no " << language << " text";
}

// A text names an icon ("{diamond}") in every language as often as in English, and only the
// game's icons; the texts where a thing's icon stands in the sentence name it.
TEST_F(SceneNavigationTest, EveryLanguageNamesTheSameIconsAsEnglish) {
    // A multiset keeps repeats, so a translation that names the diamond once where English names
    // it twice is a difference. The order within the sentence does not count, as languages differ
    // in it.
    const auto icons = [](const std::string& text) {
        std::multiset<std::string> found;
        // The search goes on right after the opening brace, not after the closing one. In
        // "{a{star}" the first name read is "a{star", which is no icon; the next brace, at index
        // 2, then gives "star".
        for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
            const size_t end = text.find('}', at);
            // No closing brace follows, so no later opening brace can have one either.
            if (end == std::string::npos) break;
            const std::string name = text.substr(at + 1, end - at - 1);
            // Other braces, such as those of a number placeholder, are ignored here.
            if (std::any_of(GAME_ICONS.begin(), GAME_ICONS.end(), [&](const GameIcon& i) { return name == i.name; }))
                found.insert(name);
        }
        return found;
    };
    auto& table = Localization::Instance();
    ASSERT_EQ(table.Languages().size(), 3u);
    size_t named = 0;
    for (const auto& key : table.Keys()) {
        const auto english = icons(table.Get(key, "English"));
        named += english.size();
        // An empty translation is left out here; whether a used key has a text is the concern of
        // the test above.
        for (const auto& language : table.Languages())
            if (!table.Get(key, language).empty()) {
                EXPECT_EQ(icons(table.Get(key, language)), english) << key << " in " << language;
            }
    }
    struct Use {
        const char* key;
        const char* icon;
    };
    for (const Use& use : {Use{"song_buy_question_one", "diamond"}, Use{"song_buy_question_other", "diamond"},
                           Use{"pu_continue_supportive_one", "star"}, Use{"pu_continue_supportive_other", "star"},
                           Use{"pu_continue_supportive_crown_one", "crown"},
                           Use{"pu_continue_supportive_crown_other", "crown"}}) {
        // Equality with a set of one means exactly one icon: neither a missing nor a second one
        // passes.
        EXPECT_EQ(icons(table.Get(use.key, "English")), std::multiset<std::string>{use.icon}) << use.key;
    }
    EXPECT_GE(named, 6u);
}

TEST_F(SceneNavigationTest, OpeningTheCurrentSceneOpensNothing) {
    Nav().OpenScene(Scenes::HomeUI);
    Platform().RunFrame();
    // Created after the first opening and its frame, so only events of the repeated opening can be
    // in it.
    Utils::Analytics::AnalyticsCapture capture;
    // Cleared so that the check below proves the repeated call still turns the music back on,
    // although it opens nothing.
    MidiPlayer::Instance().shouldPlay = false;
    Nav().OpenScene(Scenes::HomeUI, {}, true);
    Platform().RunSeconds(0.3);
    EXPECT_TRUE(capture.Events().empty());
    EXPECT_TRUE(MidiPlayer::Instance().shouldPlay);
    // The previous scene is still the one from before HomeUI; a repeated opening that counted
    // would have put HomeUI here.
    EXPECT_EQ(Nav().BeforeScene(), Scenes::ScenesManager);
}

TEST_F(SceneNavigationTest, AnAnimatedChangeDropsASecondOneWithinItsTransition) {
    Nav().OpenScene(Scenes::HomeUI);
    int changes = 0;
    Nav().AddSceneChangeListener([&](Scenes) { ++changes; });
    Nav().OpenScene(Scenes::SettingUI, {}, true);
    Platform().RunSeconds(0.05);
    // 0.05 seconds into the first change. The request is dropped and not queued: after another 0.3
    // seconds the scene is still SettingUI and one change was reported.
    Nav().OpenScene(Scenes::SongList, {}, true);
    Platform().RunSeconds(0.3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(Nav().CurrentScene(), Scenes::SettingUI);
    EXPECT_EQ(Nav().BeforeScene(), Scenes::HomeUI);
    EXPECT_TRUE(Nav().canChangeScene);
}

TEST_F(SceneNavigationTest, TheMainGameOpensAfterThePlaySongMessageWithoutTheChangeEvent) {
    Nav().OpenScene(Scenes::HomeUI);
    int changes = 0;
    Nav().AddSceneChangeListener([&](Scenes) { ++changes; });
    double announcedAt = -1;
    // Records the clock time at which the message is delivered, which may be later than the time
    // it was sent.
    struct Probe {
        double* at;
        void On(const Message&) { *at = Utils::Engine::Instance().GetClock().Time(); }
    } probe{&announcedAt};
    MessageBus::Instance().Subscribe(MessageBusType::PlaySongAction, MessageHandler(&probe, &Probe::On));
    const double start = Utils::Engine::Instance().GetClock().Time();
    Nav().OpenScene(Scenes::SongList, {}, false);  // no screen change event for an immediate one either
    Nav().OpenScene(Scenes::MainGame, MainGameSceneController::PlayRequest{"S1"}, true);
    // The delay before the game opens lies between the two waits: at 0.2 seconds the song list is
    // still current, at 0.4 the game is.
    Platform().RunSeconds(0.2);
    // The time stays -1 until the message arrives, so this also fails when nothing was delivered.
    EXPECT_GE(announcedAt, start);
    EXPECT_EQ(Nav().CurrentScene(), Scenes::SongList);
    Platform().RunSeconds(0.2);
    EXPECT_EQ(Nav().CurrentScene(), Scenes::MainGame);
    EXPECT_FALSE(MidiPlayer::Instance().shouldPlay);
    EXPECT_EQ(changes, 0);
    // The probe lives on the stack and the bus outlives it, so it has to be unsubscribed with the
    // same object and method before the test ends.
    MessageBus::Instance().Unsubscribe(MessageBusType::PlaySongAction, MessageHandler(&probe, &Probe::On));
}

TEST_F(SceneNavigationTest, ResultScreensShowAnAdOnTheFirstAndEveryThirdAndTheRatingOnceAfterFive) {
    auto* ads = dynamic_cast<Utils::RecordingAdService*>(&Utils::Ads::Current());
    ASSERT_NE(ads, nullptr);
    GameManager::Instance().EditGameConfigs().ratingCondition = 0;
    // An empty result screen takes the real one's place, so what appears on arrival comes from the
    // scene manager and not from the result itself.
    D().Stack().RegisterScene("ResultUI", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    // Without a page to rate on the prompt never opens.
    for (int arrival = 1; arrival <= 6; ++arrival) {
        // Going home in between is needed: opening the scene that is already current does nothing,
        // so a second arrival would not count.
        Nav().OpenScene(Scenes::HomeUI);
        Nav().OpenScene(Scenes::ResultUI);
        Platform().RunSeconds(1.6);
        EXPECT_FALSE(D().Stack().IsOpen("RatePopUp")) << arrival;
    }
    // The six arrivals above moved these counters; from zero, the next loop's arrival numbers
    // match what the scene manager counts.
    Nav().loadCount = 0;
    Nav().countingEndGame = 0;
    ads->interstitialsShown = 0;
    Utils::GameSettings::Instance().storePageURL = "https://games.test/keyfall";
    std::vector<int> adsAt;
    for (int arrival = 1; arrival <= 7; ++arrival) {
        const int before = ads->interstitialsShown;
        Nav().OpenScene(Scenes::HomeUI);
        Nav().OpenScene(Scenes::ResultUI);
        // Read before any frame runs: the ad is requested inside OpenScene, while the rating
        // prompt opens later and needs the 1.6 seconds below.
        if (ads->interstitialsShown > before) adsAt.push_back(arrival);
        Platform().RunSeconds(1.6);
        const bool rated = D().Stack().IsOpen("RatePopUp");
        EXPECT_EQ(rated, arrival == 5) << arrival;
        // The prompt is closed so that it is not still open, and taken for a new one, at arrivals
        // 6 and 7.
        if (rated) D().Stack().CloseTopmost(true);
    }
    // After the first, two arrivals pass without an ad: 2 and 3, then 5 and 6. Seven arrivals are
    // the fewest that show the gap twice.
    EXPECT_EQ(adsAt, (std::vector<int>{1, 4, 7}));
    EXPECT_EQ(Utils::PlayerPrefs::GetInt(SceneManager::PLAYERPREF_SHOWRATING), 1);

    // From the online game: neither an ad nor a count.
    const int before = ads->interstitialsShown;
    const int loads = Nav().loadCount;
    D().Stack().RegisterScene("OnlineMainGame", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    // The gate depends on the scene being left, so the same result screen is now reached from the
    // online game.
    Nav().OpenScene(Scenes::OnlineMainGame);
    Nav().OpenScene(Scenes::ResultUI);
    EXPECT_EQ(ads->interstitialsShown, before);
    EXPECT_EQ(Nav().loadCount, loads);
}

TEST_F(SceneNavigationTest, APostponementHoldsTheAdGateBack) {
    auto* ads = dynamic_cast<Utils::RecordingAdService*>(&Utils::Ads::Current());
    D().Stack().RegisterScene("ResultUI", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    const int64_t now = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now());
    // The time is in epoch seconds: 15 * 60 puts it 900 seconds ahead.
    ProfileHelper::Instance().SetTimeToResumeAds(now + 15 * 60);
    Nav().OpenScene(Scenes::HomeUI);
    Nav().OpenScene(Scenes::ResultUI);
    EXPECT_EQ(ads->interstitialsShown, 0);
    // A held-back arrival is not counted either, so it does not use up the first place, which
    // would have shown an ad.
    EXPECT_EQ(Nav().loadCount, 0);
}

TEST_F(SceneNavigationTest, MessageBoxWithoutANoTextShowsOnlyItsYesButtonInTheContainer) {
    Nav().OpenScene(Scenes::HomeUI);
    bool yes = false;
    Nav().OpenPopup(Scenes::MessageBoxPopup, MessageBoxDataModel("Hello", [&] { yes = true; }));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 1));
    // Fetched once and used again after the second opening, which relies on the stack keeping a
    // closed popup's controller.
    auto* box = dynamic_cast<MessageBoxController*>(D().Stack().Scene("MessageBoxPopup"));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbMessage"), "Hello");
    EXPECT_FALSE(box->btnYes->ActiveInHierarchy());  // "messageYes" is empty too: no yes text
    MessageBoxDataModel two("Sure?", "Yes", [&] { yes = true; }, "", nullptr);
    D().Stack().CloseTopmost(true);
    Nav().OpenPopup(Scenes::MessageBoxPopup, two);
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 1));
    // The container arranges the visible buttons, so the unused one has to be outside it as well
    // as hidden.
    EXPECT_EQ(box->btnYes->Parent(), box->buttonContainer);
    EXPECT_NE(box->btnNo->Parent(), box->buttonContainer);
    EXPECT_FALSE(box->btnNo->ActiveInHierarchy());
    ASSERT_TRUE(D().Tap(*box->btnYes));
    EXPECT_TRUE(yes);
    // The tap both runs the callback and closes the box, which gives the focus back to the screen
    // below.
    EXPECT_TRUE(D().RunUntilFocused("HomeUI", 1));
}

TEST_F(SceneNavigationTest, OnlineEntryWithoutEnoughDiamondsOffersTheWayHomeInstead) {
    Nav().OpenScene(Scenes::HomeUI);
    GameManager::Instance().EditGameConfigs().rubyForOnline = 50;
    // 10 diamonds against a price of 50: the button must open the message and leave the scene as
    // it is.
    ProfileHelper::Instance().SetCurrentDiamond(10);
    SceneNavigationButton{Scenes::JoinRoom}.NavigateToSpecifiedScene();
    ASSERT_TRUE(D().RunUntilFocused("MessageInviteFriends", 1));
    // The price stands between two separate texts and comes from the configuration set above.
    EXPECT_EQ(D().Text("MessageInviteFriends/lbtitle"), Tr("182") + "50" + Tr("183"));
    EXPECT_NE(Nav().CurrentScene(), Scenes::JoinRoom);
    ASSERT_TRUE(D().Tap("MessageInviteFriends/yesBtn"));
    EXPECT_TRUE(D().RunUntilFocused("HomeUI", 1));
}

TEST_F(SceneNavigationTest, MenuBarsFollowTheScreenTable) {
    ASSERT_TRUE(D().Stack().LoadMenu("MainMenu"));
    Nav().OpenScene(Scenes::HomeUI);
    Platform().RunSeconds(0.5);
    auto* menu = dynamic_cast<MainMenuController*>(D().Stack().Menu());
    // The cast gives null for another kind of menu, so this must hold before the checks below use
    // the pointer.
    ASSERT_TRUE(menu && Nav().isMenuReady);
    EXPECT_EQ(menu->currentState, MainMenuState::ShowAll);
    // Online is off in the shipped configuration: its tab is hidden and the others share the bar.
    EXPECT_FALSE(menu->onlineObj->IsActive());
    EXPECT_GT(menu->gridToggle->cellSize.x, 90.0f);
    D().Stack().RegisterScene("ResultUI", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    Nav().OpenScene(Scenes::ResultUI);
    Platform().RunSeconds(0.5);
    EXPECT_EQ(menu->currentState, MainMenuState::ShowTopBar);
    Nav().OpenScene(Scenes::MainGame, MainGameSceneController::PlayRequest{"S1"});
    Platform().RunSeconds(0.6);
    EXPECT_EQ(menu->currentState, MainMenuState::HideAll);
    // The bars are hidden in two steps: the state is HideAll soon after the game opens, and the
    // root is switched off about a second later. Together the waits make 1.7 seconds, past both.
    Platform().RunSeconds(1.1);
    EXPECT_FALSE(menu->Root().IsActive());
    Nav().OpenScene(Scenes::SettingUI);
    Platform().RunSeconds(0.5);
    EXPECT_EQ(menu->currentState, MainMenuState::ShowAll);
    EXPECT_TRUE(menu->Root().IsActive());
    // The tab follows a screen opened from code, without a tap on the bar.
    EXPECT_TRUE(menu->btns[4]->IsOn());
    // A popup leaves the bars alone.
    Nav().OpenPopup(Scenes::LivesPopup);
    Platform().RunSeconds(0.3);
    EXPECT_EQ(menu->currentState, MainMenuState::ShowAll);
    // The popup does become the last opened name, yet the bars keep the state of the screen below
    // it.
    EXPECT_EQ(Nav().LastOpenSceneName(), "LivesPopup");
}

TEST_F(SceneNavigationTest, BarsComeBackWhenAScreenAsksForThemWithinTheSecondAfterARun) {
    ASSERT_TRUE(D().Stack().LoadMenu("MainMenu"));
    Nav().OpenScene(Scenes::HomeUI);
    Platform().RunSeconds(0.5);
    auto* menu = dynamic_cast<MainMenuController*>(D().Stack().Menu());
    Nav().OpenScene(Scenes::MainGame, MainGameSceneController::PlayRequest{"S1"});
    // Short enough that the delayed switching off of the bars is still to come when HomeUI asks
    // for them.
    Platform().RunSeconds(0.4);
    Nav().OpenScene(Scenes::HomeUI);
    // Runs past the moment, a second after hiding, at which the switching off left from the run
    // would take the bars away again.
    Platform().RunSeconds(1.2);
    EXPECT_TRUE(menu->Root().IsActive());
}

}  // namespace
}  // namespace Quaverly::Keyfall
