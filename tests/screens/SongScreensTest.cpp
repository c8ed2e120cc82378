// The song screens and the screens of a run, each behaviour on the real screens: the lock rule
// and the purchase a locked row offers, the positions the song list reserves, rewarded videos,
// the unlock popup with more songs than its card holds, the loading errors and retry, a start
// tap during the start tile's loading, the continue countdown, listening runs, and records of
// files given by path.
#include "achievements/AchievementHelper.h"
#include "core/Settings.h"
#include "data/AssetDownloader.h"
#include "data/ContentServer.h"
#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "platform/Ads.h"
#include "platform/Analytics.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/WebRequest.h"
#include "platform/ui/Localization.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/RunScreens.h"
#include "screens/SongScreens.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
namespace fs = std::filesystem;
using GameState = KeyfallGamePlay::GameState;
using UIState = MainGameSceneController::UIState;

class SongScreensTest : public Testing::ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        ASSERT_TRUE(D().StartGame());
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
    }
    StoreDataModel& Store() { return GameManager::Instance().StoreData(); }
    void OpenSongList() {
        Nav().OpenScene(Scenes::SongList);
        ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
        D().RunSeconds(0.3);
    }
    // Plays `song` from the command line's way in.
    void Play(MainGameSceneController::PlayRequest request) {
        Nav().OpenScene(Scenes::MainGame, request);
        ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    }
    bool RunReady() {
        return D().RunUntil([&] { return Game().CurrentState() == UIState::TransitioningToGamePlay; }, 20);
    }
};

TEST_F(SongScreensTest, RowsFollowTheLockRuleAndALockedRowOffersItsPurchaseInsteadOfPlaying) {
    // Two stars: the fourth song needs 3, a premium song is never unlocked by stars, S1 needs none.
    int premium = -1;
    for (size_t i = 0; i < Store().listAllSongs.size() && premium < 0; ++i)
        if (Store().listAllSongs[i].starsToUnlock < 0) premium = static_cast<int>(i);
    ASSERT_GT(premium, 4);
    ASSERT_EQ(Store().listAllSongs[3].starsToUnlock, 3);
    ASSERT_TRUE(HighScoreManager::Instance().UpdateHighScore("S1", 10, ScoreType::Score));
    ASSERT_TRUE(HighScoreManager::Instance().UpdateHighScore("S1", 2, ScoreType::Star));
    Profile().SetCurrentDiamond(25);
    OpenSongList();
    struct Case {
        int position;
        bool locked;
        std::string deficient;
    };
    // One star short reads in the singular; a song no stars open says it is bought.
    for (const Case& c : {Case{0, false, ""}, Case{3, true, "1 more star to unlock"}, Case{4, true, "3 more stars to unlock"},
                          Case{premium, true, Tr("song_bought_only")}}) {
        const std::string row = "SongList/song" + std::to_string(c.position);
        auto* list = dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"));
        list->ScrollToIndex(c.position);
        D().Platform().RunFrames(2);
        SCOPED_TRACE(row);
        ASSERT_NE(D().Find(row), nullptr);
        EXPECT_EQ(D().IsShown(row + "/lockedGroup"), c.locked);
        EXPECT_EQ(D().IsShown(row + "/unlockedGroup"), !c.locked);
        if (c.locked) {
            EXPECT_EQ(D().Text(row + "/lblDeficientStar"), c.deficient);
        }
    }
    // The played song shows its two stars.
    dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->ScrollToIndex(0);
    D().Platform().RunFrames(2);
    EXPECT_TRUE(D().IsShown("SongList/song0/star2"));
    EXPECT_FALSE(D().IsShown("SongList/song0/star3"));

    // Tapping the locked fourth song (20 diamonds) asks to buy it and never opens the run.
    dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->ScrollToIndex(3);
    D().Platform().RunFrames(2);
    const int lives = Profile().CurrentLife();
    ASSERT_TRUE(D().Tap("SongList/song3/songText"));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbMessage"), "Buy " + Store().listAllSongs[3].name + " for 20 {diamond}?");
    D().RunSeconds(0.5);
    EXPECT_EQ(Nav().CurrentScene(), Scenes::SongList);
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
    EXPECT_TRUE(D().IsShown("SongList/song3/unlockedGroup"));
    EXPECT_EQ(Profile().CurrentLife(), lives);
    // The purchase shows: the row lights up, then settles back to white.
    auto* rowBg = D().Find("SongList/song3/rowBg");
    ASSERT_NE(rowBg, nullptr);
    EXPECT_NE(rowBg->color, Utils::Color::Hex(0xFFFFFF));
    D().RunSeconds(SongItemView::BOUGHT_GLOW_SECONDS + 0.2);
    EXPECT_EQ(rowBg->color, Utils::Color::Hex(0xFFFFFF));
    // Short of diamonds for the fifth song: its price button asks too, then the shop opens and
    // nothing is taken.
    dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->ScrollToIndex(4);
    D().Platform().RunFrames(2);
    ASSERT_TRUE(D().Tap("SongList/song4/btnBuy"));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
    D().RunSeconds(0.5);
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    EXPECT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
    // A bought song needing more stars than the player has is unlocked; the row now starts it.
    D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1);  // a fresh popup ignores keys for a moment
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"))->ScrollToIndex(3);
    D().Platform().RunFrames(2);
    Utils::Analytics::AnalyticsCapture events;
    ASSERT_TRUE(D().Tap("SongList/song3/songText"));
    D().Platform().RunFrames(2);
    ASSERT_TRUE(D().Tap("SongList/song3/songText"));  // a second tap starts nothing more
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    EXPECT_EQ(events.Named("Click").size(), 1u);
    EXPECT_EQ(Game().Session()->Song().storeID, Store().listAllSongs[3].storeID);
    EXPECT_EQ(Profile().CurrentLife(), lives - 1);
}

// The list fills the space between its title and the tab bar and nothing of the screen lies
// under it: the title above, the top bar's life countdown clear of the rows.
TEST_F(SongScreensTest, TheSongListFillsItsAreaUnderNothing) {
    Profile().SetCurrentLife(Profile().MaxLife() - 1);  // the countdown badge shows under the lives
    OpenSongList();
    D().RunSeconds(1.5);
    ASSERT_TRUE(D().IsShown("MainMenu/goLifeCountdown"));
    const auto rect = [&](const std::string& path) {
        Node* n = D().Find(path);
        EXPECT_NE(n, nullptr) << path;
        return n ? n->WorldRect() : Utils::Rect{};
    };
    const auto list = rect("SongList/itemScrollList"), title = rect("SongList/lbTitle");
    const auto badge = rect("MainMenu/goLifeCountdown"), tabs = rect("MainMenu/bottomBar");
    EXPECT_LE(title.y + title.h, list.y) << "the title lies under the list";
    EXPECT_LE(badge.y + badge.h, list.y) << "the life countdown covers the first row";
    // The list reaches the bar's backdrop (the band above the tabs), leaving no blank band.
    const auto backdrop = rect("MainMenu/liveBG");
    EXPECT_NEAR(list.y + list.h, backdrop.y, 1.0f);
    EXPECT_LE(backdrop.y, tabs.y);
    // Scrolled to the end, the last row ends above the backdrop.
    auto* scroll = dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"));
    scroll->ScrollToIndex(static_cast<int>(Store().listAllSongs.size()) + 1);
    D().Platform().RunFrames(3);
    float lowest = 0;
    for (const auto& slot : scroll->Rows())
        if (slot.node && slot.node->IsActive()) lowest = std::max(lowest, slot.node->WorldRect().y + slot.node->WorldRect().h);
    EXPECT_LE(lowest, backdrop.y + 0.5f);
    EXPECT_GT(lowest, backdrop.y - 40.0f);
}

TEST_F(SongScreensTest, ReservedPositionsShowOurOfferAndShiftTheSongsAfterThem) {
    const int songs = static_cast<int>(Store().listAllSongs.size());
    struct Case {
        std::vector<int32_t> configured;
        std::vector<int> reserved;
    };
    for (const Case& c : {Case{{3, 8}, {3, 8}}, Case{{5}, {5}}, Case{{}, {}}, Case{{4, 2, 7}, {4, 7}}}) {
        GameManager::Instance().EditGameConfigs().indexNativeAds = c.configured;
        OpenSongList();
        SongListView& v = List().viewSongList;
        EXPECT_EQ(v.ReservedPositions(), c.reserved);
        EXPECT_EQ(v.itemScrollList->Count(), songs + static_cast<int>(c.reserved.size()));
        // Every song once, in order, around the reserved positions.
        int expected = 0;
        for (int p = 0; p < v.itemScrollList->Count(); ++p) {
            const bool reserved = std::find(c.reserved.begin(), c.reserved.end(), p) != c.reserved.end();
            EXPECT_EQ(v.DataIndexOf(p), reserved ? -1 : expected++) << p;
        }
        EXPECT_EQ(expected, songs);
        Nav().OpenScene(Scenes::HomeUI);
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    }
    // Our offer in a reserved row: a rewarded video that pays the configured diamonds.
    GameManager::Instance().EditGameConfigs().indexNativeAds = {3, 8};
    OpenSongList();
    EXPECT_TRUE(D().IsShown("SongList/song3/houseGroup"));
    EXPECT_FALSE(D().IsShown("SongList/song3/songText"));
    EXPECT_EQ(D().Text("SongList/song4/lbSongTitle"), Store().listAllSongs[3].name);
    EXPECT_EQ(D().Text("SongList/song4/lbIndex"), "4");
    const int diamonds = Profile().CurrentDiamond();
    ASSERT_TRUE(D().Tap("SongList/song3"));
    D().Platform().RunFrames(2);
    EXPECT_EQ(Profile().CurrentDiamond(), diamonds + GameManager::Instance().GameConfigs().videoAdsReward);
    EXPECT_EQ(Nav().CurrentScene(), Scenes::SongList);
}

TEST_F(SongScreensTest, HomeVideoPaysWhatItsLabelShowsOncePerMinute) {
    auto& config = GameManager::Instance().EditGameConfigs();
    for (int configured : {5, 0}) {
        config.videoAdsReward = configured;
        const int reward = configured > 0 ? configured : HomeSceneController::DEFAULT_VIDEO_REWARD;
        auto* home = dynamic_cast<HomeSceneController*>(D().Stack().Scene("HomeUI"));
        home->OnStart();  // the label is set at the first start
        EXPECT_EQ(D().Text("HomeUI/lblDiamondReward"), "x " + std::to_string(reward));
        Profile().SetTimeToResumeAds(0);
        const int diamonds = Profile().CurrentDiamond();
        ASSERT_TRUE(D().Tap("HomeUI/btnVideoReward"));
        EXPECT_EQ(Profile().CurrentDiamond(), diamonds + reward);
        ASSERT_TRUE(D().Tap("HomeUI/btnVideoReward"));  // within the minute: nothing, and it says so
        EXPECT_EQ(Profile().CurrentDiamond(), diamonds + reward);
        ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
        EXPECT_NE(D().Text("MessageBoxPopup/lbMessage").find("1"), std::string::npos) << D().Text("MessageBoxPopup/lbMessage");
        ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    }
}

TEST_F(SongScreensTest, LastPlayedItemTakesTheSongOfExactlyTheStoredKey) {
    struct Case {
        std::string stored;
        std::string shown;
    };
    for (const Case& c : {Case{"S12", "S12"}, Case{"S7", "S7"}, Case{"", "S1"}, Case{"X9", "S1"}, Case{"xS7", "S1"},
                          Case{"S1", "S1"}}) {
        GameManager::Instance().GameData().lastPlaySongID = c.stored;
        Nav().OpenScene(Scenes::SettingUI);
        ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
        Nav().OpenScene(Scenes::HomeUI);
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
        EXPECT_EQ(D().Text("HomeUI/itemLastPlay/lbSongTitle"), Store().GetSongDataModelByStoreId(c.shown)->name) << c.stored;
    }
    // Its replay starts that song.
    ASSERT_TRUE(D().Tap("HomeUI/btnReplayLast"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    EXPECT_EQ(Game().Session()->Song().storeID, "S1");
}

TEST_F(SongScreensTest, UnlockPopupListsEverySongAndStartsOne) {
    NewlyUnlockedSongModel model;
    // Nine songs, unlocked as the stars of a run would make them.
    ASSERT_TRUE(HighScoreManager::Instance().UpdateHighScore("S1", 3, ScoreType::Star));
    for (int i = 3; i < 12; ++i) {
        model.newlyUnlockedSongs.push_back(Store().listAllSongs[static_cast<size_t>(i)]);
        model.newlyUnlockedSongs.back().starsToUnlock = 3;
    }
    Nav().OpenPopup(Scenes::SongUnlockedPopup, model);
    ASSERT_TRUE(D().RunUntilFocused("SongUnlockedPopup", 1));
    auto* popup = dynamic_cast<UnlockSongPopupController*>(D().Stack().Scene("SongUnlockedPopup"));
    D().RunSeconds(1.0);
    EXPECT_FALSE(D().IsShown("SongUnlockedPopup/song0"));
    ASSERT_TRUE(D().RunUntil([&] { return popup->PresentationDone(); }, 3));
    EXPECT_EQ(popup->songsGrid->Count(), 9);
    popup->songsGrid->ScrollToEnd();
    D().Platform().RunFrames(2);
    EXPECT_EQ(D().Text("SongUnlockedPopup/song8/lbSongTitle"), model.newlyUnlockedSongs.back().name);
    // Without lives the lives popup opens over it; with lives one tap starts the song.
    const int lives = Profile().CurrentLife();
    Profile().SetCurrentLife(0);
    ASSERT_TRUE(D().Tap("SongUnlockedPopup/song8"));
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    Profile().SetCurrentLife(lives);
    D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1);  // a fresh popup ignores keys for a moment
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("SongUnlockedPopup", 2));
    ASSERT_TRUE(D().Tap("SongUnlockedPopup/song8"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    EXPECT_EQ(GameManager::Instance().SessionData().currentLevel->songData.storeID, model.newlyUnlockedSongs.back().storeID);
    // An opening without data closes at once.
    Nav().OpenPopup(Scenes::SongUnlockedPopup, std::string("nothing"));
    D().RunSeconds(0.5);
    EXPECT_FALSE(D().Stack().IsOpen("SongUnlockedPopup"));
}

// The rows' price buttons buy through the one purchase path: an owned song is never charged
// again, and only a song that no number of stars unlocks counts as a premium purchase.
TEST_F(SongScreensTest, PriceButtonsBuyOnceAndOnlySongsNoStarsUnlockArePremium) {
    Profile().SetCurrentDiamond(300);
    OpenSongList();
    Utils::Analytics::AnalyticsCapture events;
    auto* list = dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"));
    // The fourth song (3 stars unlock it) and the first that no stars unlock.
    int premiumAt = -1;
    for (size_t i = 0; i < Store().listAllSongs.size() && premiumAt < 0; ++i)
        if (Store().listAllSongs[i].starsToUnlock < 0) premiumAt = static_cast<int>(i);
    ASSERT_GT(premiumAt, 3);
    const SongDataModel starSong = Store().listAllSongs[3];
    const SongDataModel premiumSong = Store().listAllSongs[static_cast<size_t>(premiumAt)];
    ASSERT_GT(starSong.starsToUnlock, 0);
    ASSERT_LE(starSong.pricePrimary + premiumSong.pricePrimary, 300);
    for (int position : {3, premiumAt}) {
        list->ScrollToIndex(position);
        D().Platform().RunFrames(2);
        const std::string row = "SongList/song" + std::to_string(position);
        ASSERT_TRUE(D().Tap(row + "/btnBuy")) << row;
        // The price button asks first; the purchase happens on yes.
        ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2)) << row;
        D().RunSeconds(0.4);
        ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
        ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
        D().Platform().RunFrames(2);
        EXPECT_TRUE(D().IsShown(row + "/unlockedGroup")) << row;
    }
    const int left = 300 - starSong.pricePrimary - premiumSong.pricePrimary;
    EXPECT_EQ(Profile().CurrentDiamond(), left);
    EXPECT_EQ(*Profile().ListBoughtSongs(), (std::vector<std::string>{starSong.storeID, premiumSong.storeID}));
    ASSERT_EQ(events.Named("Buy Ingame Item").size(), 2u);
    const auto premium = events.Named("Premium song purchase");
    ASSERT_EQ(premium.size(), 1u);
    EXPECT_EQ(premium[0].parameters["song_name"], premiumSong.name);
    // Asked again for an owned song (a second press), the path takes nothing.
    EXPECT_FALSE(BuySong(starSong));
    EXPECT_EQ(Profile().CurrentDiamond(), left);
    EXPECT_EQ(Profile().ListBoughtSongs()->size(), 2u);
    EXPECT_EQ(events.Named("Buy Ingame Item").size(), 2u);
    // Saved at once.
    const auto saved = UserDataModel::Parse(Utils::FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE)).value_or(""));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->diamond, left);
}

TEST_F(SongScreensTest, LoadingErrorsShowBackAndRetryAndRetryLoadsAgain) {
    // S13 ships no tile file: it is downloaded. A missing file, then one that is no song.
    auto& song = const_cast<SongDataModel&>(*Store().GetSongDataModelByStoreId("S13"));
    // Song files are read only from the content folder: a content folder of this test's own.
    const fs::path content = Writable("content");
    fs::create_directories(content);
    fs::copy_file(Utils::Resources::Root() / "content" / "S13.mid", content / "S13.mid");
    Utils::GameSettings::Instance().contentBaseURL = Utils::WebRequest::FileUrl(content);
    const fs::path bad = content / "notasong.mid";
    ASSERT_TRUE(Utils::FileSystem::WriteTextFileAtomic(bad, "this is not a MIDI file"));
    struct Case {
        std::string url;
        UIState state;
        const char* message;
    };
    for (const Case& c : {Case{"missing.mid", UIState::DownloadError, "er_download_song_failed"},
                          Case{"notasong.mid", UIState::ParseError, "er_parse_song_failed"}}) {
        song.songURL = c.url;
        song.version += 1;
        auto level = std::make_shared<LevelDataModel>();
        level->songData = song;
        GameManager::Instance().SessionData().currentLevel = level;
        Nav().OpenScene(Scenes::MainGame);
        ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
        ASSERT_TRUE(D().RunUntil([&] { return Game().CurrentState() == c.state; }, 10)) << c.url;
        EXPECT_EQ(D().Text("MainGame/lbMessage"), Tr(c.message));
        EXPECT_TRUE(D().IsShown("MainGame/backButton"));
        EXPECT_TRUE(D().IsShown("MainGame/retryButton"));
        EXPECT_FALSE(D().IsShown("MainGame/progressbar"));
        // Retry runs the start again: the downloading view, then the same error.
        ASSERT_TRUE(D().Tap("MainGame/retryButton"));
        EXPECT_EQ(Game().CurrentState(), UIState::Downloading);
        EXPECT_TRUE(D().IsShown("MainGame/progressbar"));
        EXPECT_FLOAT_EQ(dynamic_cast<ProgressBar*>(D().Find("MainGame/progressbar"))->Value(), 0.0f);
        ASSERT_TRUE(D().RunUntil([&] { return Game().CurrentState() == c.state; }, 10));
        ASSERT_TRUE(D().Tap("MainGame/backButton"));
        ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    }
    // Put right, retry plays it: the download shows its progress and the preparation view.
    song.songURL = "S13.mid";
    song.version += 1;
    auto level = std::make_shared<LevelDataModel>();
    level->songData = song;
    GameManager::Instance().SessionData().currentLevel = level;
    Nav().OpenScene(Scenes::MainGame);
    bool preparing = false;
    ASSERT_TRUE(D().RunUntil([&] {
        preparing |= Game().CurrentState() == UIState::ParsingLevelData && D().Text("MainGame/lbMessage") == Tr("maingame_preparing");
        return Game().CurrentState() == UIState::TransitioningToGamePlay;
    }, 20));
    EXPECT_TRUE(preparing);
}

// A server that drips the song a byte at a time never stalls, so only an overall deadline ends
// the wait; meanwhile the loading card offers Back, which abandons the download.
TEST_F(SongScreensTest, ASlowDripDownloadEndsAtItsDeadlineAndBackLeavesTheLoadingCard) {
    Testing::ContentServer server;
    Utils::GameSettings::Instance().contentBaseURL = server.Base();
    const double deadline = LevelLoader::downloadDeadline;
    LevelLoader::downloadDeadline = 1.0;
    auto& song = const_cast<SongDataModel&>(*Store().GetSongDataModelByStoreId("S13"));
    song.songURL = "drip/100000";
    auto open = [&] {
        song.version += 1;
        auto level = std::make_shared<LevelDataModel>();
        level->songData = song;
        GameManager::Instance().SessionData().currentLevel = level;
        Nav().OpenScene(Scenes::MainGame);
        ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    };

    open();
    ASSERT_TRUE(Testing::RunRealTime(D().Platform(), [&] { return server.Hits() == 1; }, 3));
    EXPECT_EQ(Game().CurrentState(), UIState::Downloading);
    EXPECT_EQ(D().Text("MainGame/lbMessage"), Tr("maingame_downloading"));
    EXPECT_TRUE(D().IsShown("MainGame/progressbar"));
    EXPECT_FALSE(D().IsShown("MainGame/retryButton"));
    ASSERT_TRUE(D().Tap("MainGame/backButton"));
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    EXPECT_EQ(Game().Session()->GetLoadState(), RunSession::LoadState::Idle) << "the download was abandoned";

    // Left alone, the wait ends at the deadline with the download error, Back and Retry.
    open();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Testing::RunRealTime(D().Platform(), [&] { return Game().CurrentState() == UIState::DownloadError; }, 6));
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.9);
    EXPECT_NE(Game().Session()->Error().find(AssetDownloader::TOO_LONG), std::string::npos) << Game().Session()->Error();
    EXPECT_TRUE(D().IsShown("MainGame/backButton"));
    EXPECT_TRUE(D().IsShown("MainGame/retryButton"));
    LevelLoader::downloadDeadline = deadline;
}

TEST_F(SongScreensTest, AStartTapDuringTheLoadingStateStartsTheRunWhenItEnds) {
    Play({"S1"});
    ASSERT_TRUE(RunReady());
    auto& run = Game().Session()->Gameplay();
    ASSERT_TRUE(run.IsLoading());
    Game().KeyChanged(MainGameSceneController::Key::Space, true);
    Game().KeyChanged(MainGameSceneController::Key::Space, false);
    D().Platform().RunFrames(3);
    EXPECT_EQ(run.State(), GameState::Initialized);
    ASSERT_TRUE(D().RunUntil([&] { return !run.IsLoading(); }, 3));
    D().Platform().RunFrames(1);
    EXPECT_EQ(run.State(), GameState::Playing);
}

TEST_F(SongScreensTest, TheCountdownFinishesOnceAndTheShopStopsIt) {
    Profile().SetCurrentDiamond(2);
    Play({"S1"});
    ASSERT_TRUE(RunReady());
    Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 4});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 60));
    auto* offer = dynamic_cast<ContinuePopUpController*>(D().Stack().Scene("ContinuePopup"));
    EXPECT_EQ(D().Text("ContinuePopup/lbCountdown"), "8");
    D().RunSeconds(3.05);
    EXPECT_EQ(D().Text("ContinuePopup/lbCountdown"), "5");
    // Too few diamonds: the shop, the countdown stopped, nothing taken, the offer kept.
    ASSERT_TRUE(D().Tap("ContinuePopup/btnContinue"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_FALSE(offer->countdown.IsRunning());
    EXPECT_EQ(Profile().CurrentDiamond(), 2);
    D().RunSeconds(10);
    EXPECT_TRUE(D().Stack().IsOpen("ContinuePopup"));
    // Back on the offer its countdown starts again, and its end finishes the run exactly once.
    Utils::Analytics::AnalyticsCapture events;
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 2));
    D().RunSeconds(7.9);
    EXPECT_TRUE(D().Stack().IsOpen("ContinuePopup"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 2));
    D().RunSeconds(3);
    int finishes = 0;
    for (const auto& e : events.Named("Click")) finishes += e.parameters.value("item", "") == "Finish Game";
    EXPECT_EQ(finishes, 1);
}

TEST_F(SongScreensTest, ANewBestThatCannotBeSavedIsNotAnnounced) {
    Play({"S1"});
    ASSERT_TRUE(RunReady());
    Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 12});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 60));
    ASSERT_GT(Counter::GetQuantity(Counter::KeyScore), 0);
    // The data folder cannot be written from here on.
    Utils::FileSystem::SetWriteHook([](const fs::path&, size_t) { return false; });
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 2));
    D().RunSeconds(3.5);
    Utils::FileSystem::SetWriteHook(nullptr);
    EXPECT_EQ(D().Text("ResultUI/lbHighScore"), Tr("result_not_saved"));
    EXPECT_FALSE(D().IsShown("ResultUI/bestScoreEffect"));
}

TEST_F(SongScreensTest, ARunWithoutPointsGivesTheLifeBackAndShowsNoNewBest) {
    Play({"S1"});
    ASSERT_TRUE(RunReady());
    const int lives = Profile().CurrentLife();
    Game().SetBot(BotPlan{BotPlan::Kind::WrongAt, 0});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 30));
    ASSERT_EQ(Counter::GetQuantity(Counter::KeyScore), 0);
    // Paying with exactly the price leaves nothing.
    Profile().SetCurrentDiamond(5);
    D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1);  // a fresh popup ignores keys for a moment
    D().Stack().KeyPressed(UiKey::Confirm);
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), 0);
    Game().SetBot(BotPlan{BotPlan::Kind::WrongAt, Game().Session()->Gameplay().numTileConsumed});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 30));
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 2));
    D().RunSeconds(3.5);
    EXPECT_EQ(Profile().CurrentLife(), lives + 1);  // the life spent at the start, given back
    EXPECT_EQ(D().Text("ResultUI/lbHighScore"), "");
    EXPECT_FALSE(D().IsShown("ResultUI/bestScoreEffect"));
    EXPECT_EQ(D().Text("ResultUI/lbScore"), "0");
    // The result's video pays 5 diamonds, once a minute.
    ASSERT_TRUE(D().RunUntil([&] { return dynamic_cast<ResultSceneController*>(D().Stack().Scene("ResultUI"))->ButtonsShown(); }, 5));
    Profile().SetTimeToResumeAds(0);
    ASSERT_TRUE(D().Tap("ResultUI/btnVideo"));
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
    D().RunSeconds(30);
    ASSERT_TRUE(D().Tap("ResultUI/btnVideo"));
    EXPECT_EQ(Profile().CurrentDiamond(), 5);
}

TEST_F(SongScreensTest, AStoppedListeningRunShowsAsListeningAndRecordsNothing) {
    Play({"S1", true});
    ASSERT_TRUE(RunReady());
    auto& run = Game().Session()->Gameplay();
    ASSERT_TRUE(D().RunUntil([&] { return run.State() == GameState::AutoPlay && run.btnStopAutoPlay.shown; }, 5));
    D().RunSeconds(2);
    Game().KeyChanged(MainGameSceneController::Key::Space, true);
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    EXPECT_EQ(D().Text("ResultUI/lbHighScore"), Tr("result_listening"));
    D().RunSeconds(3);
    EXPECT_FALSE(D().IsShown("ResultUI/bestScoreEffect"));
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore("S1", ScoreType::Score), 0);
    EXPECT_EQ(HighScoreManager::Instance().GetCurrentHighScoreList()->size(), 0u);
    // Played again, it listens again, and counts no replay.
    const int32_t replays = AchievementHelper::Instance().AchievementManager().GetPropertyValue("numTimeReplay");
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("ResultUI/btnReplay"); }, 5));
    ASSERT_TRUE(D().Tap("ResultUI/btnReplay"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(D().RunUntil([&] { return run.State() == GameState::AutoPlay; }, 5));
    EXPECT_EQ(AchievementHelper::Instance().AchievementManager().GetPropertyValue("numTimeReplay"), replays);
}

// The song's screen offers Listen while the start tile waits; the song then plays itself and
// changes no counter, score or trophy (notes hit, songs finished, turns of the day).
TEST_F(SongScreensTest, TheListenButtonPlaysTheSongWithoutFeedingAnyCounter) {
    auto& trophies = AchievementHelper::Instance();
    auto counters = [&] {
        std::vector<int32_t> values;
        for (const char* id : {"totalNoteHit", "songFinish", "numTurnPlayed", "pickDiamondInGame", "turn3Stars"})
            values.push_back(trophies.AchievementManager().GetPropertyValue(id));
        return values;
    };
    GameManager::Instance().EditGameConfigs().diamondChance = 100;  // bonus tiles too
    const auto before = counters();
    const int diamonds = Profile().CurrentDiamond();
    OpenSongList();
    ASSERT_TRUE(D().Tap("SongList/song0/songText"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    auto& run = Game().Session()->Gameplay();
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("MainGame/btnListen"); }, 3));
    EXPECT_EQ(run.State(), GameState::Initialized);
    ASSERT_TRUE(D().Tap("MainGame/btnListen"));
    ASSERT_TRUE(D().RunUntil([&] { return run.State() == GameState::AutoPlay; }, 5));
    EXPECT_FALSE(D().IsShown("MainGame/btnListen"));
    D().RunSeconds(6);
    EXPECT_GT(run.numTileConsumed, 5) << "the song played itself";
    Game().KeyChanged(MainGameSceneController::Key::Space, true);
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    EXPECT_EQ(D().Text("ResultUI/lbHighScore"), Tr("result_listening"));
    D().RunSeconds(4);
    EXPECT_EQ(counters(), before);
    EXPECT_EQ(Profile().CurrentDiamond(), diamonds);
    EXPECT_EQ(HighScoreManager::Instance().GetCurrentHighScoreList()->size(), 0u);

    // A played run of the same song counts its turn once it starts.
    ASSERT_TRUE(D().Tap("ResultUI/btnReplay"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("MainGame/btnListen"); }, 3));
    Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 8});
    ASSERT_TRUE(D().RunUntil([&] { return run.State() == GameState::Playing; }, 5));
    D().Platform().RunFrames(1);
    EXPECT_FALSE(D().IsShown("MainGame/btnListen"));
    EXPECT_EQ(trophies.AchievementManager().GetPropertyValue("numTurnPlayed"), before[2] + 1);
}

// The result's one save holds the finished song and the achievement that finish unlocks: the
// profile on disk has them the moment the result shows, before any later save.
TEST_F(SongScreensTest, TheResultSavesTheFinishedSongWithItsRecords) {
    Play({"S1"});
    ASSERT_TRUE(RunReady());
    Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 6});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 60));
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntil([&] { return D().Stack().IsOpen("ResultUI"); }, 2));
    const auto saved = UserDataModel::Parse(Utils::FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE)).value_or(""));
    ASSERT_TRUE(saved);
    ASSERT_FALSE(saved->listHighscore.empty()) << "the run's record is in";
    const std::string properties = saved->achievementPropertiesValueCSV.value_or("");
    const std::string unlocked = saved->achievementUnlockedAndClaimedCSV.value_or("");
    EXPECT_NE(properties.find("\nsongFinish,1\n"), std::string::npos) << properties;
    EXPECT_NE(unlocked.find("\nach_first_song,x,\n"), std::string::npos) << unlocked;
}

// After a restart the home card shows the song last played, matched by its exact identifier
// (S1 is a part of S10 to S13), or the song file it was played from.
TEST_F(SongScreensTest, TheLastPlayedCardShowsThatSongAfterARestart) {
    auto restart = [&] {
        Utils::PlayerPrefs::Save();
        driver.reset();
        Utils::SingletonRegistry::ResetAll();
        driver = std::make_unique<ScreenDriver>(Platform());
        ASSERT_TRUE(D().StartGame());
        D().RunSeconds(0.5);
    };
    auto playUntilResult = [&](MainGameSceneController::PlayRequest request) {
        Play(request);
        ASSERT_TRUE(RunReady());
        Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 4});
        ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 60));
        ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
        ASSERT_TRUE(D().RunUntilFocused("ResultUI", 2));
        D().RunSeconds(0.5);
    };
    for (const char* id : {"S12", "S1"}) {
        SCOPED_TRACE(id);
        playUntilResult({id});
        restart();
        EXPECT_EQ(D().Text("HomeUI/itemLastPlay/lbSongTitle"), Store().GetSongDataModelByStoreId(id)->name);
    }

    const auto bytes = Utils::FileSystem::ReadFile(fs::path(KEYFALL_SOURCE_RESOURCES) / "content/S2.mid");
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(Writable("Evening Tune.mid"), *bytes));
    playUntilResult({Writable("Evening Tune.mid").string()});
    Nav().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(0.3);
    EXPECT_EQ(D().Text("HomeUI/itemLastPlay/lbSongTitle"), "Evening Tune");
    restart();
    EXPECT_EQ(D().Text("HomeUI/itemLastPlay/lbSongTitle"), "Evening Tune");
    // Its Play button plays that file again.
    ASSERT_TRUE(D().Tap("HomeUI/btnReplayLast"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    EXPECT_EQ(Game().Session()->Song().storeID, RunSession::FileSongKey(*bytes));
    // A file that is gone leaves the card to the catalog.
    fs::remove(Writable("Evening Tune.mid"));
    restart();
    EXPECT_EQ(D().Text("HomeUI/itemLastPlay/lbSongTitle"), Store().listAllSongs.front().name);
}

TEST_F(SongScreensTest, TwoFilesOfTheSameNameKeepTheirOwnRecords) {
    // Two different songs, both called mysong.mid.
    const auto s1 = Utils::FileSystem::ReadFile(fs::path(KEYFALL_SOURCE_RESOURCES) / "content/S1.mid");
    const auto s2 = Utils::FileSystem::ReadFile(fs::path(KEYFALL_SOURCE_RESOURCES) / "content/S2.mid");
    ASSERT_TRUE(s1 && s2);
    fs::create_directories(Writable("a"));
    fs::create_directories(Writable("b"));
    ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(Writable("a/mysong.mid"), *s1));
    ASSERT_TRUE(Utils::FileSystem::WriteFileAtomic(Writable("b/mysong.mid"), *s2));
    std::string keys[2];
    int scores[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Play({Writable(i == 0 ? "a/mysong.mid" : "b/mysong.mid").string()});
        ASSERT_TRUE(RunReady());
        keys[i] = Game().Session()->Song().storeID;
        Game().SetBot(BotPlan{BotPlan::Kind::MissAt, 6 + 4 * i});
        ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 60));
        ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
        ASSERT_TRUE(D().RunUntilFocused("ResultUI", 2));
        scores[i] = Counter::GetQuantity(Counter::KeyScore);
        Nav().OpenScene(Scenes::HomeUI);
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_EQ(keys[0], RunSession::FileSongKey(*s1));
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore(keys[0], ScoreType::Score), scores[0]);
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore(keys[1], ScoreType::Score), scores[1]);
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore("mysong.mid", ScoreType::Score), 0);
    // The home screen's replay of the last played file plays that file again.
    ASSERT_TRUE(D().Tap("HomeUI/btnReplayLast"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    ASSERT_TRUE(RunReady());
    EXPECT_EQ(Game().Session()->Song().storeID, keys[1]);
}

}  // namespace
}  // namespace Quaverly::Keyfall
