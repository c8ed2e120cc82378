// Popups that never trap, hide the shop or outlive their screen, and keys that never cost a life
// by accident, on the real screens driven by taps and keys on the virtual clock: the locked
// song's question opening the shop, the unlock popup and the buttons of a result that was left
// early, a fresh popup ignoring keys, the house card's default, Escape before the start tile,
// and the lives popup's video.
#include "core/FileUtilities.h"
#include "data/GameManager.h"
#include "platform/Ads.h"
#include "platform/FileSystem.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "screens/DesktopAds.h"
#include "screens/MainGameScreen.h"
#include "screens/MenuScreens.h"
#include "screens/RunScreens.h"
#include "screens/SongScreens.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
using UIState = MainGameSceneController::UIState;

class PopupsAndKeysTest : public Testing::ScreensTest {
protected:
    PopupsAndKeysTest() : ScreensTest(DriverAt::Fixture) {}
    void SetUp() override {
        ScreensTest::SetUp();
        Utils::Ads::Install(std::make_unique<DesktopAdService>());
        ASSERT_TRUE(MakeDriver().StartGame());
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
    }
    void TearDown() override {
        driver.reset();
        Utils::Ads::Reset();
        ScreensTest::TearDown();
    }
    std::string FocusedName() { return D().Stack().Focused() ? D().Stack().Focused()->SceneName() : std::string(); }
    bool RunReady() {
        return D().RunUntil([&] { return Game().CurrentState() == UIState::TransitioningToGamePlay; }, 20);
    }
    // The bot plays until it lets the tile with run index `missAt` pass: the continue offer.
    void PlayUntilLoss(int missAt) {
        Game().SetBot(BotPlan{BotPlan::Kind::MissAt, missAt});
        ASSERT_TRUE(D().RunUntilFocused("ContinuePopup", 240));
    }
    void WaitOutKeyGuard() { D().RunSeconds(ScreenStack::KEY_GUARD_SECONDS + 0.1); }
};

TEST_F(PopupsAndKeysTest, BuyInTheLockedSongsQuestionWithTooFewDiamondsLeavesTheShopOnTop) {
    Profile().SetCurrentDiamond(3);
    SceneManager::Instance().OpenScene(Scenes::SongList);
    ASSERT_TRUE(D().RunUntilFocused("SongList", 2));
    D().RunSeconds(0.3);
    auto* list = dynamic_cast<ScrollList*>(D().Find("SongList/itemScrollList"));
    list->ScrollToIndex(3);  // S4: three stars to unlock, 20 diamonds
    D().Platform().RunFrames(2);
    ASSERT_TRUE(D().IsShown("SongList/song3/lockedGroup"));
    ASSERT_TRUE(D().Tap("SongList/song3/songText"));
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    // Once the question's hide is over, the shop is the topmost popup and has the focus.
    D().RunSeconds(1.0);
    ASSERT_NE(D().Stack().TopPopup(), nullptr);
    EXPECT_EQ(D().Stack().TopPopup()->SceneName(), "IAP");
    EXPECT_EQ(FocusedName(), "IAP");
    EXPECT_FALSE(D().Stack().IsOpen("MessageBoxPopup"));
    EXPECT_EQ(Profile().CurrentDiamond(), 3);
}

TEST_F(PopupsAndKeysTest, AResultLeftEarlyDropsItsUnlockPopupAndNeverReachesTheNextResult) {
    // Two stars from before: the third of this run unlocks the songs that need 3.
    auto& scores = HighScoreManager::Instance();
    ASSERT_TRUE(scores.UpdateHighScore("S1", 10, ScoreType::Score));
    ASSERT_TRUE(scores.UpdateHighScore("S1", 2, ScoreType::Star));
    // The fourth song of the catalog is the one 3 stars open.
    const SongDataModel* unlocked = &GameManager::Instance().StoreData().listAllSongs.at(3);
    ASSERT_EQ(unlocked->starsToUnlock, 3);
    ASSERT_FALSE(IsSongUnlocked(*unlocked));
    ASSERT_TRUE(StartCatalogSong(*GameManager::Instance().StoreData().GetSongDataModelByStoreId("S1"), ""));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    ASSERT_TRUE(RunReady());
    ASSERT_EQ(Game().Session()->Song().storeID, "S1");
    PlayUntilLoss(Game().Session()->Gameplay().starRecords[2] + 2);
    ASSERT_TRUE(D().Tap("ContinuePopup/btnFinish"));

    // The first result of the start brings the house card; its Play starts another song at once.
    ASSERT_TRUE(D().RunUntilFocused(DesktopAdService::HOUSE_CARD_SCENE, 3));
    D().Platform().RunFrames(2);
    ASSERT_EQ(scores.TotalStars(), 3);
    ASSERT_TRUE(D().Tap(std::string(DesktopAdService::HOUSE_CARD_SCENE) + "/btnPlay"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    ASSERT_TRUE(RunReady());
    ASSERT_NE(Game().Session()->Song().storeID, "S1");
    // No unlock popup over the new run; the songs are unlocked all the same, the badge is up.
    D().RunSeconds(4.0);
    EXPECT_FALSE(D().Stack().IsOpen("SongUnlockedPopup"));
    EXPECT_EQ(FocusedName(), "MainGame");
    EXPECT_TRUE(IsSongUnlocked(*unlocked));
    EXPECT_TRUE(GameManager::Instance().SessionData().needAttentionSongList);

    // The next result shows its buttons after its own delay, not one left from the first.
    Game().SetBot(BotPlan{});
    D().RunSeconds(1.0);
    D().Stack().KeyPressed(UiKey::Back);  // Escape ends the run and shows its result
    ASSERT_TRUE(D().RunUntilFocused("ResultUI", 3));
    D().RunSeconds(1.5);
    EXPECT_FALSE(Result().ButtonsShown());
    EXPECT_TRUE(D().RunUntil([&] { return Result().ButtonsShown(); }, 4));
}

TEST_F(PopupsAndKeysTest, AFreshPopupIgnoresKeysAndTheHouseCardsDefaultClosesIt) {
    Utils::Ads::Current().ShowInterstitial();
    ASSERT_TRUE(D().RunUntilFocused(DesktopAdService::HOUSE_CARD_SCENE, 2));
    // Space or Enter held over from before (the end of a run): nothing happens.
    D().Stack().KeyPressed(UiKey::Confirm);
    D().Stack().KeyPressed(UiKey::Back);
    D().Platform().RunFrames(3);
    EXPECT_TRUE(D().Stack().IsOpen(DesktopAdService::HOUSE_CARD_SCENE));
    // A moment later the default button answers: Close, never Play (which would spend a life).
    WaitOutKeyGuard();
    const int lives = Profile().CurrentLife();
    D().Stack().KeyPressed(UiKey::Confirm);
    D().RunSeconds(1.0);
    EXPECT_FALSE(D().Stack().IsOpen(DesktopAdService::HOUSE_CARD_SCENE));
    EXPECT_EQ(FocusedName(), "HomeUI");
    EXPECT_EQ(SceneManager::Instance().CurrentScene(), Scenes::HomeUI);
    EXPECT_EQ(Profile().CurrentLife(), lives);
}

TEST_F(PopupsAndKeysTest, EscapeBeforeTheStartTileGivesTheLifeBackAndDuringTheRunShowsTheResult) {
    const int lives = Profile().CurrentLife();
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("HomeUI/song1"); }, 2));
    ASSERT_TRUE(D().Tap("HomeUI/song1"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    ASSERT_TRUE(RunReady());
    D().RunSeconds(1.5);
    EXPECT_EQ(Profile().CurrentLife(), lives - 1);
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntilFocused("SongList", 3));
    EXPECT_EQ(Profile().CurrentLife(), lives);
    EXPECT_EQ(Game().LivesSpent(), 0);

    // A run that was started ends where it stands and shows its result, its life spent.
    ASSERT_TRUE(StartCatalogSong(*GameManager::Instance().StoreData().GetSongDataModelByStoreId("S1"), ""));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3)) << FocusedName();
    ASSERT_TRUE(RunReady());
    Game().SetBot(BotPlan{});
    D().RunSeconds(4.0);
    ASSERT_GT(Game().Session()->Gameplay().numTileConsumed, 2);
    D().Stack().KeyPressed(UiKey::Back);
    ASSERT_TRUE(D().RunUntil([&] { return SceneManager::Instance().CurrentScene() == Scenes::ResultUI; }, 3));
    EXPECT_EQ(Profile().CurrentLife(), lives - 1);
}

TEST_F(PopupsAndKeysTest, TheLivesPopupsVideoPlaysTheListeningOfferAndPaysOneLife) {
    Profile().SetCurrentLife(0);
    Profile().SetTimeToResumeAds(0);
    SceneManager::Instance().OpenPopup(Scenes::LivesPopup);
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    ASSERT_TRUE(D().Tap("LivesPopup/btnVideo"));
    ASSERT_TRUE(D().RunUntilFocused(DesktopAdService::PREVIEW_SCENE, 2));
    D().RunSeconds(ListeningPreviewController::PREVIEW_SECONDS - 1);
    EXPECT_EQ(Profile().CurrentLife(), 0) << "paid only when watched to its end";
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 3));
    D().Platform().RunFrames(3);
    EXPECT_EQ(Profile().CurrentLife(), LivesPopUpController::VIDEO_LIVES);
    EXPECT_EQ(D().Text("LivesPopup/lbCurrentLives"), std::to_string(LivesPopUpController::VIDEO_LIVES));
    // The life is on disk, and the next video waits: its button is hidden meanwhile.
    const auto text = Utils::FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE));
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text).value("life", -1), LivesPopUpController::VIDEO_LIVES);
    EXPECT_FALSE(D().IsShown("LivesPopup/btnVideo"));

    // Closed early: no life.
    Profile().SetTimeToResumeAds(0);
    SceneManager::Instance().CloseScene();
    D().RunSeconds(0.5);
    SceneManager::Instance().OpenPopup(Scenes::LivesPopup);
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    ASSERT_TRUE(D().Tap("LivesPopup/btnVideo"));
    ASSERT_TRUE(D().RunUntilFocused(DesktopAdService::PREVIEW_SCENE, 2));
    D().RunSeconds(2.0);
    ASSERT_TRUE(D().Tap(std::string(DesktopAdService::PREVIEW_SCENE) + "/btnClose"));
    D().RunSeconds(ListeningPreviewController::PREVIEW_SECONDS);
    EXPECT_EQ(Profile().CurrentLife(), LivesPopUpController::VIDEO_LIVES);
}

}  // namespace
}  // namespace Quaverly::Keyfall
