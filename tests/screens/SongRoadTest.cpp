// The road of a song through the real screens, tapped by widget name on the virtual clock: the
// home screen, a song row, the loading view, a run played by the bot through the touch
// pipeline, the continue offer (paid, then declined), the result with its count-up and new
// best, the unlock popup, a second song, the song list and a purchase; and the profile file
// that the session leaves behind.
#include "achievements/AchievementHelper.h"
#include "core/FileUtilities.h"
#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "platform/Analytics.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "progression/UserDataModel.h"
#include "screens/MainGameScreen.h"
#include "screens/MenuScreens.h"
#include "screens/RunScreens.h"
#include "screens/SongScreens.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
namespace Analytics = Utils::Analytics;
using GameState = KeyfallGamePlay::GameState;
namespace fs = std::filesystem;

class SongRoadTest : public Testing::ScreensTest {
protected:
    KeyfallGamePlay& Run() { return Game().Session()->Gameplay(); }

    // Starts the game, with diamonds dropped from runs switched off so the count is exact.
    void Start(int diamonds) {
        ASSERT_TRUE(D().StartGame());
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
        Profile().SetCurrentDiamond(diamonds);
    }
    // The bot plays until it lets the tile `tilesFromNow` tiles ahead pass; the run is then lost
    // and the continue offer opens.
    void PlayUntilLoss(int missAt) {
        Game().SetBot(BotPlan{BotPlan::Kind::MissAt, missAt});
        ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 240)) << "tiles " << Run().numTileConsumed;
    }
    // Waits until the run is ready for its start touch, then lets the bot play.
    void WaitForRun() {
        ASSERT_TRUE(D().RunUntil([&] { return Game().CurrentState() == MainGameSceneController::UIState::TransitioningToGamePlay; }, 20));
    }
    static int32_t Property(const char* name) {
        return AchievementHelper::Instance().AchievementManager().GetPropertyValue(name);
    }
};

TEST_F(SongRoadTest, FromHomeThroughTwoLossesAResultAndTheUnlockPopupToASongBoughtInTheList) {
    Analytics::AnalyticsCapture events;
    Start(300);
    // Two stars from before: three more unlock the songs that need 3 and 5.
    auto& scores = HighScoreManager::Instance();
    ASSERT_TRUE(scores.UpdateHighScore("S1", 120, ScoreType::Score));
    ASSERT_TRUE(scores.UpdateHighScore("S1", 2, ScoreType::Star));
    ASSERT_EQ(scores.TotalStars(), 2);
    const int lives = Profile().CurrentLife();

    // Home: hot rows then new rows, numbered, a spacer after them.
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("HomeUI/song1"); }, 2));
    const auto& store = GameManager::Instance().StoreData();
    EXPECT_EQ(D().Text("HomeUI/song1/lbSongTitle"), store.listHotSongs[0].name);
    EXPECT_EQ(D().Text("HomeUI/song1/lbIndex"), "1");
    const int rows = static_cast<int>(store.listHotSongs.size() + store.listNewSongs.size());
    EXPECT_EQ(D().Text("HomeUI/song" + std::to_string(rows) + "/lbSongTitle"), store.listNewSongs.back().name);
    EXPECT_TRUE(D().IsShown("HomeUI/spacer"));
    EXPECT_EQ(D().Text("HomeUI/lblDiamondReward"), "x " + std::to_string(GameManager::Instance().GameConfigs().videoAdsReward));

    // A song row opens the main game screen, which loads and spends one life.
    const SongDataModel first = store.listHotSongs[0];
    ASSERT_TRUE(D().Tap("HomeUI/song1"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    EXPECT_TRUE(D().IsShown("MainGame/loadingView"));
    EXPECT_FALSE(D().IsShown("MainGame/retryButton"));
    WaitForRun();
    EXPECT_EQ(Profile().CurrentLife(), lives - 1);
    EXPECT_FALSE(D().IsShown("MainGame/loadingView"));

    // Three stars, then a tile let pass: the continue offer, priced at the first continue.
    PlayUntilLoss(Run().starRecords[2] + 2);
    const int scoreAtLoss = Counter::GetQuantity(Counter::KeyScore);
    EXPECT_GE(Counter::GetQuantity(Counter::KeyStar), 3);
    EXPECT_EQ(D().Text("ContinuePopup/lbPriceToContinue"), "x 5");
    // No best yet for this song: the run already beats it.
    EXPECT_EQ(D().Text("ContinuePopup/lbEncourageMessage"),
              Tr("pu_continue_encourage3") + std::to_string(scoreAtLoss) + Tr("pu_continue_encourage4"));
    ASSERT_TRUE(D().Tap("ContinuePopup/btnContinue"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), 295);
    EXPECT_EQ(Property("numTimeContinue"), 1);

    // The run resumes through the bot's touch; the second loss offers a dearer continue.
    PlayUntilLoss(Run().numTileConsumed + 6);
    EXPECT_GT(Counter::GetQuantity(Counter::KeyScore), scoreAtLoss);
    EXPECT_EQ(D().Text("ContinuePopup/lbPriceToContinue"), "x 25");
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    const int score = Counter::GetQuantity(Counter::KeyScore);

    // The score counts up through intermediate values to the run's score.
    std::set<int> shown;
    ASSERT_TRUE(D().RunUntil(
        [&] {
            shown.insert(std::stoi(D().Text("ResultUI/lbScore")));
            return Result().ShownScore() == score;
        },
        3));
    EXPECT_GT(shown.size(), 3u);
    EXPECT_EQ(D().Text("ResultUI/lbScore"), std::to_string(score));
    EXPECT_EQ(D().Text("ResultUI/lbSongTitle"), first.name);
    EXPECT_EQ(D().Text("ResultUI/lbHighScore"), "");
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("ResultUI/bestScoreEffect"); }, 3));
    EXPECT_EQ(scores.GetHighScore(first.storeID, ScoreType::Score), score);
    EXPECT_EQ(scores.GetHighScore(first.storeID, ScoreType::Star), 3);

    // The unlock popup lists the songs the new stars opened, in catalog order.
    ASSERT_TRUE(D().RunUntilFocused("SongUnlockedPopup", 4));
    auto* unlock = dynamic_cast<UnlockSongPopupController*>(D().Stack().Scene("SongUnlockedPopup"));
    EXPECT_FALSE(D().IsShown("SongUnlockedPopup/buttonClose"));
    ASSERT_TRUE(D().RunUntil([&] { return unlock->PresentationDone(); }, 4));
    EXPECT_TRUE(D().IsShown("SongUnlockedPopup/buttonClose"));
    // The fourth and fifth songs need 3 and 5 stars; the sixth more than this player has.
    const std::string unlockedId = store.listAllSongs[3].storeID;
    ASSERT_EQ(store.listAllSongs[3].starsToUnlock, 3);
    ASSERT_EQ(store.listAllSongs[4].starsToUnlock, 5);
    EXPECT_EQ(D().Text("SongUnlockedPopup/song0/lbSongTitle"), store.listAllSongs[3].name);
    EXPECT_EQ(D().Text("SongUnlockedPopup/song1/lbSongTitle"), store.listAllSongs[4].name);
    EXPECT_FALSE(D().IsShown("SongUnlockedPopup/song2"));
    // Two songs: said so, under an open padlock, on a card no taller than its two rows need.
    D().Platform().RunFrames(1);
    EXPECT_EQ(D().Text("SongUnlockedPopup/lbUnlockTitle"), "2 new songs unlocked!");
    EXPECT_EQ(dynamic_cast<Sprite*>(D().Find("SongUnlockedPopup/unlockIcon"))->image, "Icons/lock-open");
    const auto card = D().Find("SongUnlockedPopup/card")->WorldRect();
    const auto lastRow = D().Find("SongUnlockedPopup/song1")->WorldRect();
    const auto close = D().Find("SongUnlockedPopup/buttonClose")->WorldRect();
    EXPECT_LT(close.y - (lastRow.y + lastRow.h), 60.0f) << "a blank band between the songs and Close";
    EXPECT_LT(card.h, UnlockSongPopupController::FULL_CARD_HEIGHT);
    EXPECT_EQ(Property("numSongPlayed"), 2);
    EXPECT_FALSE(Result().ButtonsShown());  // the buttons wait for the popup

    // Starting one of them: another run, then a declined offer and the result.
    ASSERT_TRUE(D().Tap("SongUnlockedPopup/song0"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    WaitForRun();
    EXPECT_EQ(Game().Session()->Song().storeID, unlockedId);
    EXPECT_EQ(Profile().CurrentLife(), lives - 2);
    PlayUntilLoss(4);
    D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1);  // a fresh popup ignores keys for a moment
    D().Stack().KeyPressed(UiKey::Back);  // Escape declines
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    const int secondScore = Counter::GetQuantity(Counter::KeyScore);
    ASSERT_GT(secondScore, 0);
    ASSERT_TRUE(D().RunUntil([&] { return Result().ButtonsShown(); }, 5));
    // No star earned: the card still shows the three places, empty; crowns are the top bar's colour.
    for (const char* mark : {"ResultUI/star1", "ResultUI/star2", "ResultUI/star3"}) {
        SCOPED_TRACE(mark);
        EXPECT_TRUE(D().IsShown(mark));
        EXPECT_EQ(D().Find(mark)->color, ResultSceneController::STAR_EMPTY);
    }
    EXPECT_EQ(D().Find("ResultUI/crown1")->color, D().Find("MainMenu/crownsBoxIcon")->color);
    ASSERT_TRUE(D().Tap("ResultUI/btnMenu"));
    ASSERT_TRUE(D().RunUntilFocused("SongList", 3));

    // The song list, dragged to its end; the last song is locked and for sale.
    auto* list = D().Find("SongList/itemScrollList");
    auto* scroll = dynamic_cast<ScrollList*>(list);
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->Count(), static_cast<int>(store.listAllSongs.size()));
    for (int drag = 0; drag < 10 && scroll->Offset() < scroll->MaxOffset(); ++drag) {
        D().Platform().RunFrame();
        const auto p = D().Stack().ScreenPointOf(*list);
        D().Platform().TouchBegan(3, p.x, p.y - 200);
        for (int step = 1; step <= 8; ++step) {
            D().Platform().TouchMoved(3, p.x, p.y - 200 + 50.0f * step);
            D().Platform().RunFrame();
        }
        D().Platform().TouchEnded(3, p.x, p.y + 200);
        D().RunSeconds(0.5);
    }
    ASSERT_FLOAT_EQ(scroll->Offset(), scroll->MaxOffset());
    const int last = static_cast<int>(store.listAllSongs.size()) - 1;
    const SongDataModel& locked = store.listAllSongs.back();
    const std::string row = "SongList/song" + std::to_string(last);
    EXPECT_EQ(D().Text(row + "/lbSongTitle"), locked.name);
    EXPECT_EQ(D().Text(row + "/lbIndex"), std::to_string(last + 1));
    ASSERT_TRUE(D().IsShown(row + "/lockedGroup"));
    EXPECT_EQ(D().Text(row + "/priceRuby"), "x " + std::to_string(locked.pricePrimary));
    ASSERT_TRUE(D().Tap(row + "/btnBuy"));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));  // the price button asks first
    D().RunSeconds(0.4);
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    D().Platform().RunFrames(2);
    EXPECT_TRUE(D().IsShown(row + "/unlockedGroup"));
    EXPECT_FALSE(D().IsShown(row + "/lockedGroup"));
    EXPECT_EQ(Profile().CurrentDiamond(), 295 - locked.pricePrimary);

    // The profile file holds what the session earned and spent.
    const auto text = Utils::FileUtilities::LoadFileWithPassword(GameManager::Instance().UserDataWritePath(), GameManager::ENCRYPTION_KEY, true);
    ASSERT_TRUE(text);
    const auto saved = UserDataModel::Parse(*text);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->life, lives - 2);
    EXPECT_EQ(saved->diamond, 300 - 5 - locked.pricePrimary);
    EXPECT_EQ(saved->listBoughtSongs, std::vector<std::string>{locked.storeID});
    auto record = [&](const std::string& id) -> const ScoreItemModel* {
        for (const auto& item : saved->listHighscore)
            if (item.itemName == id) return &item;
        return nullptr;
    };
    ASSERT_NE(record(first.storeID), nullptr);
    EXPECT_EQ(record(first.storeID)->highestScore, score);
    EXPECT_EQ(record(first.storeID)->highestStar, 3);
    ASSERT_NE(record(unlockedId), nullptr);
    EXPECT_EQ(record(unlockedId)->highestScore, secondScore);
    ASSERT_NE(record("S1"), nullptr);
    EXPECT_EQ(record("S1")->highestScore, 120);

    // The screens' analytics events of the session.
    auto clicks = [&](const std::string& item) {
        int n = 0;
        for (const auto& e : events.Named("Click")) n += e.parameters.value("item", "") == item;
        return n;
    };
    EXPECT_EQ(clicks("Play song in HOME"), 1);
    EXPECT_EQ(clicks("Continue Game"), 1);
    EXPECT_EQ(clicks("Finish Game"), 2);
    EXPECT_EQ(clicks("Play song in UNLOCKED POPUP"), 1);
    EXPECT_EQ(events.Named("Start Level").size(), 2u);
    EXPECT_EQ(events.Named("Level Finished").size(), 2u);
    // Logged as premium only when no stars open the last song.
    const bool lastIsPremium = locked.starsToUnlock < 0;
    EXPECT_EQ(events.Named("Premium song purchase").size(), lastIsPremium ? 1u : 0u);
    const auto bought = events.Named("Buy Ingame Item");
    ASSERT_EQ(bought.size(), 1u);
    EXPECT_EQ(bought[0].parameters.dump(),
              R"({"Item Type":"Song)" + locked.storeID + R"(","Quantity":1,"Price":)" + std::to_string(locked.pricePrimary) + "}");
    std::set<std::string> opened;
    for (const auto& e : events.Named("Open Scene")) opened.insert(e.parameters.value("Scene name", ""));
    for (const char* scene : {"HomeUI", "MainGame", "ContinuePopup", "ResultUI", "SongUnlockedPopup", "SongList"})
        EXPECT_TRUE(opened.count(scene)) << scene;
    // The same events are in the analytics log of the writable folder.
    const auto log = Utils::FileSystem::ReadTextFile(Writable(Analytics::FILE_NAME));
    ASSERT_TRUE(log);
    EXPECT_NE(log->find("Play song in UNLOCKED POPUP"), std::string::npos);
    EXPECT_EQ(log->find("\"Premium song purchase\"") != std::string::npos, lastIsPremium);
    EXPECT_NE(log->find("\"Buy Ingame Item\""), std::string::npos);
}

// Short of the song's best, a loss near the next mark counts the tiles to it, the mark's icon
// ending the sentence: a star until three are earned, then a crown.
TEST_F(SongRoadTest, ShortOfTheBestTheContinueOfferCountsTheTilesToTheNextStarThenCrown) {
    Start(300);
    const std::string id = GameManager::Instance().StoreData().listHotSongs[0].storeID;
    ASSERT_TRUE(HighScoreManager::Instance().UpdateHighScore(id, 100000, ScoreType::Score));
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("HomeUI/song1"); }, 2));
    ASSERT_TRUE(D().Tap("HomeUI/song1"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    WaitForRun();
    struct Loss {
        int stars;  // index of the star record the loss comes after
        const char* key;
        const char* icon;
    };
    for (const Loss& loss : {Loss{0, "pu_continue_supportive", "{star}"}, Loss{2, "pu_continue_supportive_crown", "{crown}"}}) {
        SCOPED_TRACE(loss.key);
        PlayUntilLoss(std::max(Run().starRecords[loss.stars] + 2, Run().numTileConsumed + 3));
        const int stars = Counter::GetQuantity(Counter::KeyStar);
        ASSERT_EQ(stars >= 3, loss.stars == 2) << stars << " stars";
        EXPECT_TRUE(D().IsShown("ContinuePopup/lbSupportiveMessage"));
        EXPECT_FALSE(D().IsShown("ContinuePopup/lbEncourageMessage"));
        const std::string text = D().Text("ContinuePopup/lbSupportiveMessage");
        EXPECT_EQ(text, TrCount(loss.key, Run().GetNumTileTillNextStar(stars)));
        EXPECT_TRUE(text.ends_with(std::string(loss.icon) + "!")) << text;
        ASSERT_TRUE(D().Tap("ContinuePopup/btnContinue"));
        ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    }
}

TEST_F(SongRoadTest, HomesFirstStartOpensTheDailyRewardAndTheConfiguredAdvertisement) {
    Analytics::AnalyticsCapture events;
    D().Stack().RegisterScene("DailyRewardPopUp", [] { return std::make_unique<TabPlaceholderController>(); },
                              R"({"root": {"kind": "node", "name": "root", "anchor": "stretch"}})");
    ASSERT_TRUE(D().RunUntilFocused("DailyRewardPopUp", 30));
    auto& config = GameManager::Instance().EditGameConfigs();
    config.showFullscreenAds = {true};
    D().RunSeconds(3.5);
    bool adsPopup = false;
    for (const auto& e : events.Named("Open Scene")) adsPopup |= e.parameters.value("Scene name", "") == "AdsPopup";
    EXPECT_TRUE(adsPopup);
    // It is on screen, on top: our own card offering a song, closable.
    ASSERT_NE(D().Stack().TopPopup(), nullptr);
    EXPECT_EQ(D().Stack().TopPopup()->SceneName(), "AdsPopup");
    EXPECT_TRUE(D().IsShown("AdsPopup/btnClose"));
    EXPECT_FALSE(D().Text("AdsPopup/lbSongName").empty());
    ASSERT_TRUE(D().Tap("AdsPopup/btnClose"));
    D().RunSeconds(0.5);
    EXPECT_FALSE(D().Stack().IsOpen("AdsPopup"));
    // Only at the first start: coming back home opens neither again.
    D().Stack().KeyPressed(UiKey::Back);
    SceneManager::Instance().OpenScene(Scenes::SettingUI);
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(4);
    int daily = 0;
    for (const auto& e : events.Named("Open Scene")) daily += e.parameters.value("Scene name", "") == "DailyRewardPopUp";
    EXPECT_EQ(daily, 1);
}

TEST_F(SongRoadTest, ASessionThroughTheScreensReportsEveryPropertyTheShippedAchievementsCount) {
    Start(300);
    auto& config = GameManager::Instance().EditGameConfigs();
    config.diamondChance = 1;  // diamonds from the first points on
    config.speedToDropDiamond = 0;
    config.scoreToDropDiamond = 0;
    // Six marks, then a tile let pass; the continue paid, a second loss (a wrong touch) declined.
    auto level = std::make_shared<LevelDataModel>();
    level->songData = *GameManager::Instance().StoreData().GetSongDataModelByStoreId("S1");
    GameManager::Instance().SessionData().currentLevel = level;
    SceneManager::Instance().OpenScene(Scenes::MainGame);
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 2));
    WaitForRun();
    PlayUntilLoss(Run().starRecords[5] + 2);
    ASSERT_EQ(Counter::GetQuantity(Counter::KeyStar), 6);
    ASSERT_TRUE(D().Tap("ContinuePopup/btnContinue"));
    // The second loss is a touch on an empty spot.
    Game().SetBot(BotPlan{BotPlan::Kind::WrongAt, Run().numTileConsumed + 4});
    ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 240));
    EXPECT_EQ(Property("totalMiss"), 1);
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    // The songs the six new stars opened, then the buttons and a replay.
    ASSERT_TRUE(D().RunUntilFocused("SongUnlockedPopup", 5));
    D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1);
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntil([&] { return Result().ButtonsShown(); }, 8));
    D().Stack().KeyPressed(UiKey::Confirm);  // Enter: the highlighted Replay
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    WaitForRun();
    // A turn counts once the player starts it.
    EXPECT_EQ(Property("numTurnPlayed"), 1);
    ASSERT_TRUE(D().RunUntil([&] { return !Run().IsLoading(); }, 3));
    Game().KeyChanged(MainGameSceneController::Key::Space, true);
    Game().KeyChanged(MainGameSceneController::Key::Space, false);
    ASSERT_TRUE(D().RunUntil([&] { return Run().State() == KeyfallGamePlay::GameState::Playing; }, 3));

    const auto csv = Utils::FileSystem::ReadTextFile(fs::path(KEYFALL_SOURCE_RESOURCES) / "achievement.csv");
    ASSERT_TRUE(csv);
    std::set<std::string> properties;
    const std::regex condition(R"re(\[""(\w+)"",)re");
    for (auto it = std::sregex_iterator(csv->begin(), csv->end(), condition); it != std::sregex_iterator(); ++it)
        properties.insert((*it)[1]);
    ASSERT_GE(properties.size(), 10u);
    for (const auto& property : properties) EXPECT_GT(Property(property.c_str()), 0) << property;
    EXPECT_EQ(Property("numTimeReplay"), 1);
    EXPECT_EQ(Property("numTurnPlayed"), 2);
    EXPECT_EQ(Property("songFinish"), 1);
}

}  // namespace
}  // namespace Quaverly::Keyfall
