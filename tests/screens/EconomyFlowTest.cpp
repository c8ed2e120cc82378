// The economy as a player meets it, on the real screens driven headless by widget name on the
// virtual clock: the daily reward along a streak, the diamond shop through the desktop test
// store, the video package, the ad postponement, and the achievement list with its banner.
#include "achievements/AchievementHelper.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "platform/Ads.h"
#include "platform/Analytics.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "platform/Purchases.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/DailyReward.h"
#include "progression/IAPManager.h"
#include "progression/ProfileHelper.h"
#include "screens/AchievementScreens.h"
#include "screens/EconomyScreens.h"
#include "screens/MenuScreens.h"
#include "support/ScreensTest.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace Quaverly::Keyfall {
namespace {
using namespace Utils::UI;
using Utils::DateTime;

const char* const EMPTY_LAYOUT = R"({"root": {"kind": "node", "name": "root", "anchor": "stretch"}})";

class EconomyFlowTest : public Testing::ScreensTest {
protected:
    EconomyFlowTest() : ScreensTest(DriverAt::Fixture) {}
    void SetUp() override {
        ScreensTest::SetUp();
        SetLocalNow(2026, 12, 29, 10);
        Utils::WallClock::Install([this] {
            return Utils::TimeHelper::UnixTimeStampToDateTime(wallBase + Utils::Engine::Instance().GetClock().RealTimeSinceStartup());
        });
        Utils::Ads::Install(std::make_unique<Utils::RecordingAdService>());
        Utils::Purchases::Install(std::make_unique<DesktopTestStore>());
    }
    void TearDown() override {
        driver.reset();
        Utils::WallClock::Install(nullptr);
        ScreensTest::TearDown();
    }
    // The wall clock reads this local time now (and runs on with the virtual clock).
    void SetLocalNow(int y, int m, int d, int h) {
        const DateTime local(y, m, d, h, 0, 0, 0, Utils::DateTimeKind::Local);
        const double since = Utils::Engine::Exists() ? Utils::Engine::Instance().GetClock().RealTimeSinceStartup() : 0.0;
        wallBase = Utils::TimeHelper::DateTimeToUnixTimeStamp(local.ToUniversalTime()) - since;
    }
    void Advance(double seconds) { wallBase += seconds; }
    // A start of the game (the first, or a restart after everything was closed).
    bool Start(bool keepDailyReward = true) {
        if (driver) {
            Utils::PlayerPrefs::Save();
            driver.reset();
            Utils::SingletonRegistry::ResetAll();
        }
        return MakeDriver().StartGame(30, keepDailyReward);
    }
    Utils::RecordingAdService& Ads() { return dynamic_cast<Utils::RecordingAdService&>(Utils::Ads::Current()); }
    bool DailyShown() { return D().Stack().Focused() && D().Stack().Focused()->SceneName() == "DailyRewardPopUp"; }
    std::string Day(int day, const std::string& node) { return "DailyRewardPopUp/day" + std::to_string(day) + "/" + node; }
    int64_t NowEpoch() { return Utils::EpochTimeExtensions::ToEpochTime(DateTime::Now()); }

    double wallBase = 0;
};

// ---- daily reward -----------------------------------------------------------------------------

TEST_F(EconomyFlowTest, TheStreakGrowsOverConsecutiveDaysAcrossTheYearEnd) {
    Utils::Analytics::AnalyticsCapture capture;
    struct Step {
        int y, m, d;
        int day;  // 1-based day item that is claimable
        int diamonds, lives;
    };
    const Step steps[] = {{2026, 12, 29, 1, 5, 0}, {2026, 12, 30, 2, 7, 0}, {2026, 12, 31, 3, 9, 0}, {2027, 1, 1, 4, 0, 3}};
    for (const auto& s : steps) {
        SetLocalNow(s.y, s.m, s.d, 9);
        ASSERT_TRUE(Start());
        ASSERT_TRUE(DailyShown()) << s.d;
        D().RunSeconds(0.3);
        for (int day = 1; day <= 7; ++day) {
            EXPECT_EQ(D().IsShown(Day(day, "completedClaim")), day < s.day) << day;
            EXPECT_EQ(D().IsShown(Day(day, "btnClaimDay" + std::to_string(day))), day == s.day) << day;
            EXPECT_EQ(D().IsShown(Day(day, "blurBG")), day > s.day) << day;
        }
        EXPECT_EQ(D().Text(Day(s.day, "lblDate")), Tr("pu_daily_day") + std::to_string(s.day));
        const int diamonds = Profile().CurrentDiamond(), lives = Profile().CurrentLife();
        ASSERT_TRUE(D().Tap(Day(s.day, "btnClaimDay" + std::to_string(s.day))));
        ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
        EXPECT_EQ(Profile().CurrentDiamond(), diamonds + s.diamonds) << s.d;
        EXPECT_EQ(Profile().CurrentLife(), lives + s.lives) << s.d;
        char date[16];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", s.y, s.m, s.d);
        const std::string offer = std::string(date) + "_" + std::to_string(s.day - 1);
        EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), offer);
        ASSERT_FALSE(capture.Named("Daily reward").empty());
        EXPECT_EQ(capture.Named("Daily reward").back().parameters["Day"], offer);
    }
    // Day 4 gives lives only: the diamond is hidden and the heart moved left to the middle.
    auto* heart = D().Find(Day(4, "heartObj"));
    EXPECT_FALSE(D().IsShown(Day(4, "diamondObj")));
    EXPECT_FLOAT_EQ(heart->position.x, 0.0f);
    EXPECT_EQ(D().Text(Day(4, "lblHeart")), "x3");
    // Days 1 to 3 give diamonds only: the diamond moves right to the middle; day 5 shows both.
    EXPECT_FLOAT_EQ(D().Find(Day(1, "diamondObj"))->position.x, 0.0f);
    EXPECT_FALSE(D().IsShown(Day(1, "heartObj")));
    EXPECT_FLOAT_EQ(D().Find(Day(5, "diamondObj"))->position.x, -22.0f);
    EXPECT_FLOAT_EQ(D().Find(Day(5, "heartObj"))->position.x, 22.0f);
    EXPECT_EQ(D().Text(Day(1, "lblDiamond")), "x5");
    // The same day again: nothing is offered, however often the game starts.
    ASSERT_TRUE(Start());
    EXPECT_FALSE(DailyShown());
    // The stored profile has the lives of the last claim, also without a diamond change.
    ASSERT_TRUE(Start());
    EXPECT_EQ(Profile().CurrentLife(), 20 + 3);
}

TEST_F(EconomyFlowTest, AMissedDayRestartsTheStreakAClockSetBackOffersNothingAndClosingStoresNothing) {
    // Claimed on 1 January with day index 3; the 3rd (two days later) brings nothing.
    Utils::PlayerPrefs::SetString("DailyReward", "2027-01-01_3");
    Utils::PlayerPrefs::Save();
    SetLocalNow(2027, 1, 3, 9);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(DailyShown());
    // The 4th: the streak starts over at day 1, and the daily achievements start over too.
    SetLocalNow(2027, 1, 4, 9);
    ASSERT_TRUE(Start(false));
    auto& catalog = AchievementHelper::Instance();
    catalog.LogAchievement("numTurnPlayed", 2);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    EXPECT_EQ(AchievementHelper::Instance().AchievementManager().GetPropertyValue("numTurnPlayed"), 0);
    EXPECT_TRUE(D().IsShown(Day(1, "btnClaimDay1")));
    // Closing without claiming stores nothing: the same offer comes at the next start.
    ASSERT_TRUE(D().Tap("DailyRewardPopUp/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), "2027-01-01_3");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    // A claim pays once, however fast the button is pressed twice.
    const int diamonds = Profile().CurrentDiamond();
    auto* claim = dynamic_cast<Button*>(D().Find(Day(1, "btnClaimDay1")));
    claim->Click();
    claim->Click();
    D().RunSeconds(0.5);
    EXPECT_EQ(Profile().CurrentDiamond(), diamonds + 5);
    EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), "2027-01-04_0");
    // The clock set back to the 2nd: nothing offered, nothing changed.
    SetLocalNow(2027, 1, 2, 9);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(DailyShown());
    EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), "2027-01-04_0");
    // A date in the form written before still counts as yesterday.
    Utils::PlayerPrefs::SetString("DailyReward", "1/4/2027 10:15:30 PM_0");
    SetLocalNow(2027, 1, 5, 9);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    EXPECT_TRUE(D().IsShown(Day(2, "btnClaimDay2")));
}

// The game is killed right after the claim's profile write, before the preferences are written:
// the next start of the day must not offer (and pay) the reward again.
TEST_F(EconomyFlowTest, AKillAfterTheClaimCannotPayTheDailyRewardTwice) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    D().RunSeconds(0.3);
    const int diamonds = Profile().CurrentDiamond();
    // Everything after the profile is lost, as if the process died there.
    Utils::FileSystem::SetWriteHook([](const std::filesystem::path& path, size_t) {
        return path.filename().string().rfind(GameManager::USER_DATA_FILE, 0) == 0;
    });
    ASSERT_TRUE(D().Tap(Day(1, "btnClaimDay1")));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), diamonds + 5);
    driver.reset();
    Utils::SingletonRegistry::ResetAll();
    Utils::FileSystem::SetWriteHook(nullptr);
    Utils::PlayerPrefs::Reset();  // what was in memory died with the process
    EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), "") << "the preference never reached the disk";

    driver = std::make_unique<ScreenDriver>(Platform());
    ASSERT_TRUE(D().StartGame(30, true));
    EXPECT_FALSE(DailyShown()) << "the claim came back with the profile";
    EXPECT_EQ(Profile().CurrentDiamond(), diamonds + 5);
    // The next day continues the streak from that claim.
    SetLocalNow(2026, 12, 30, 9);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    D().RunSeconds(0.3);
    EXPECT_TRUE(D().IsShown(Day(2, "btnClaimDay2")));
}

// Daily achievements start afresh once per calendar day: a restart on the same day keeps the
// day's progress whether or not the reward was claimed, and a day without an offer starts over.
TEST_F(EconomyFlowTest, DailyAchievementsResetOncePerCalendarDay) {
    auto turns = [] { return AchievementHelper::Instance().AchievementManager().GetPropertyValue("numTurnPlayed"); };
    ASSERT_TRUE(Start(false));  // the reward offered and left unclaimed
    AchievementHelper::Instance().LogAchievement("numTurnPlayed", 2);
    Profile().PushUserData();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown()) << "still unclaimed: offered again";
    EXPECT_EQ(turns(), 2) << "the same day keeps its progress";
    D().RunSeconds(0.3);
    ASSERT_TRUE(D().Tap(Day(1, "btnClaimDay1")));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    AchievementHelper::Instance().LogAchievement("numTurnPlayed", 1);
    Profile().PushUserData();
    ASSERT_TRUE(Start());
    EXPECT_EQ(turns(), 3);

    // Two days later the streak offers nothing; the day is a new one all the same.
    SetLocalNow(2026, 12, 31, 9);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(DailyShown());
    EXPECT_EQ(turns(), 0);
    AchievementHelper::Instance().LogAchievement("numTurnPlayed", 1);
    Profile().PushUserData();
    ASSERT_TRUE(Start());
    EXPECT_EQ(turns(), 1);

    // Left open past midnight: back on the home screen the new day starts afresh.
    SetLocalNow(2027, 1, 1, 0);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    EXPECT_EQ(turns(), 1);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabHome"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(turns(), 0);
}

TEST_F(EconomyFlowTest, TheDayAfterTheSeventhClaimShowsEveryDayClaimedAndTheNextDayNothing) {
    Utils::PlayerPrefs::SetString("DailyReward", "2026-12-28_6");
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    for (int day = 1; day <= 7; ++day) {
        EXPECT_TRUE(D().IsShown(Day(day, "completedClaim"))) << day;
        EXPECT_FALSE(D().IsShown(Day(day, "btnClaimDay" + std::to_string(day)))) << day;
    }
    ASSERT_TRUE(D().Tap("DailyRewardPopUp/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(Utils::PlayerPrefs::GetString("DailyReward"), "2026-12-28_6");
    SetLocalNow(2026, 12, 30, 9);
    ASSERT_TRUE(Start());
    EXPECT_FALSE(DailyShown());
    SetLocalNow(2026, 12, 31, 9);
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    EXPECT_TRUE(D().IsShown(Day(1, "btnClaimDay1")));
}

// ---- diamond shop -----------------------------------------------------------------------------

TEST_F(EconomyFlowTest, EachPackageIsBoughtThroughTheTestStoreAndACancelCreditsNothing) {
    ASSERT_TRUE(Start(false));
    Utils::Analytics::AnalyticsCapture capture;
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    D().RunSeconds(0.4);
    const char* quantities[3] = {"x120", "x250", "x800"};
    const char* prices[3] = {"$0.99", "$1.99", "$4.99"};
    const int values[3] = {120, 250, 800};
    const char* effects[3] = {"d1", "d2", "d3"};
    const char* names[3] = {"SmallDiamond", "MediumDiamond", "BigDiamond"};
    EXPECT_EQ(D().Text("IAP/lblDiamondReward"), "x5");
    EXPECT_EQ(D().Text("IAP/priceNoAds"), "$2.99");
    auto* shop = dynamic_cast<InAppPurchasePopUp*>(D().Stack().Scene("IAP"));
    for (int i = 0; i < 3; ++i) {
        const std::string item = "IAP/package" + std::to_string(i);
        EXPECT_EQ(D().Text(item + "/lblQuantityDiamond"), quantities[i]);
        EXPECT_EQ(D().Text(item + "/lblAmount"), prices[i]);
        const int before = Profile().CurrentDiamond();
        ASSERT_TRUE(D().Tap(item));
        ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
        // The confirmation says what it is, what it would cost, and stands above the waiting overlay.
        EXPECT_EQ(D().Text("TestStoreConfirm/lbTitle"), "Test purchase: no money is charged");
        EXPECT_EQ(D().Text("TestStoreConfirm/lbPackage"), std::to_string(values[i]) + " diamonds");
        EXPECT_EQ(D().Text("TestStoreConfirm/lbPrice"), prices[i]);
        D().RunSeconds(0.3);
        EXPECT_FALSE(D().Stack().IsLoadingShown());
        ASSERT_TRUE(D().Tap("TestStoreConfirm/btnBuy"));
        ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
        D().Platform().RunFrames(2);
        EXPECT_EQ(Profile().CurrentDiamond(), before + values[i]);
        EXPECT_EQ(D().Text("IAP/lbCurrentDiamond"), std::to_string(before + values[i]));
        EXPECT_TRUE(shop->diamondpackageEffect->IsPlaying(effects[i]));
        EXPECT_FALSE(D().Stack().IsLoadingShown());
        bool clicked = false;
        for (const auto& e : capture.Named("Click"))
            clicked |= e.parameters["item"] == std::string("Try to buy diamond package ") + names[i];
        EXPECT_TRUE(clicked) << names[i];
    }
    // Cancelled: nothing credited, the overlay goes, the shop is back.
    const int before = Profile().CurrentDiamond();
    ASSERT_TRUE(D().Tap("IAP/package1"));
    ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
    ASSERT_TRUE(D().Tap("TestStoreConfirm/btnCancel"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    D().Platform().RunFrames(2);
    EXPECT_EQ(Profile().CurrentDiamond(), before);
    EXPECT_FALSE(D().Stack().IsLoadingShown());
    EXPECT_FALSE(D().Stack().IsOpen("MessageBoxPopup")) << "a cancel the player chose needs no message";
}

TEST_F(EconomyFlowTest, ShortPriceAndValueListsShowWhatIsThereAndNoMore) {
    ASSERT_TRUE(Start(false));
    auto& config = GameManager::Instance().EditGameConfigs();
    // Two prices for four products: the others show no price rather than failing.
    config.iap_prices = {"$0.99", "$1.99"};
    config.iap_values = {};
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    D().RunSeconds(0.3);
    EXPECT_EQ(D().Text("IAP/package0/lblQuantityDiamond"), "x120");
    EXPECT_EQ(D().Text("IAP/package2/lblQuantityDiamond"), "x800");
    EXPECT_EQ(D().Text("IAP/package1/lblAmount"), "$1.99");
    EXPECT_EQ(D().Text("IAP/package2/lblAmount"), "");
    EXPECT_EQ(D().Text("IAP/priceNoAds"), "");
    ASSERT_TRUE(D().Tap("IAP/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    // Two packages configured: the third is hidden.
    config.iap_values = {50, 60};
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_TRUE(D().IsShown("IAP/package1"));
    EXPECT_FALSE(D().IsShown("IAP/package2"));
    // A store answer naming no product of the shop credits nothing and lifts the overlay.
    const int before = Profile().CurrentDiamond();
    SceneManager::Instance().SetLoadingVisible(true);
    Utils::Purchases::Report({"someOtherProduct", true, ""});
    D().Platform().RunFrames(2);
    EXPECT_FALSE(D().Stack().IsLoadingShown());
    EXPECT_EQ(Profile().CurrentDiamond(), before);
}

TEST_F(EconomyFlowTest, AStoreSetToFailDeclinesEveryPurchase) {
    Utils::Purchases::Install(std::make_unique<DesktopTestStore>(true));
    ASSERT_TRUE(Start(false));
    const int before = Profile().CurrentDiamond();
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    ASSERT_TRUE(D().Tap("IAP/package2"));
    ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
    EXPECT_TRUE(D().IsShown("TestStoreConfirm/lbFailNote"));
    ASSERT_TRUE(D().Tap("TestStoreConfirm/btnBuy"));
    // Declined: the shop says it failed and that nothing was charged, then is back.
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    EXPECT_EQ(D().Text("MessageBoxPopup/lbMessage"), "The purchase did not go through. Nothing was charged.");
    EXPECT_TRUE(D().Stack().IsOpen("IAP"));
    EXPECT_FALSE(D().Stack().IsLoadingShown());
    D().RunSeconds(0.4);
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_EQ(Profile().CurrentDiamond(), before);
    EXPECT_EQ(IAPManager::Instance().PurchasesCredited(), 0);
}

TEST_F(EconomyFlowTest, APurchaseAnsweredWhileTheShopIsClosedIsCreditedAndSavedAtOnce) {
    ASSERT_TRUE(Start(false));
    const int before = Profile().CurrentDiamond();
    // The store's answer comes with no shop open (a platform store re-delivering a purchase).
    IAPManager::Instance().BuyBigDiamondPackage();
    ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
    EXPECT_FALSE(D().Stack().IsOpen("IAP"));
    ASSERT_TRUE(D().Tap("TestStoreConfirm/btnBuy"));
    EXPECT_EQ(Profile().CurrentDiamond(), before + 800);
    // Everything stops right after the answer, before another frame: the purchase was kept.
    driver.reset();
    Utils::SingletonRegistry::ResetAll();
    driver = std::make_unique<ScreenDriver>(Platform());
    ASSERT_TRUE(D().StartGame());
    EXPECT_EQ(Profile().CurrentDiamond(), before + 800);
    // An answer reported before the purchase service listens is kept for it.
    Utils::Purchases::SetListener(nullptr);
    Utils::Purchases::Report({IAPManager::DIAMOND_PACKAGE_TIER_1, true, ""});
    EXPECT_EQ(Utils::Purchases::PendingOutcomes(), 1u);
    IAPManager::Instance().Initialize();
    EXPECT_EQ(Profile().CurrentDiamond(), before + 920);
}

// Settings' remove-ads row offers the purchase the shop sells (beside the free pause), at the
// shop's price, and says once it is owned.
TEST_F(EconomyFlowTest, SettingsOfferTheRemoveAdsPurchaseAsWellAsThePause) {
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(D().Tap("MainMenu/btnTabSetting"));
    ASSERT_TRUE(D().RunUntilFocused("SettingUI", 2));
    D().RunSeconds(0.3);
    ASSERT_TRUE(D().Tap("SettingUI/btnNoAds"));
    ASSERT_TRUE(D().RunUntilFocused("RemoveAdsPopUp", 2));
    D().RunSeconds(0.4);
    EXPECT_TRUE(D().IsShown("RemoveAdsPopUp/btnPostpone"));
    ASSERT_TRUE(D().IsShown("RemoveAdsPopUp/btnBuyNoAds"));
    EXPECT_EQ(D().Text("RemoveAdsPopUp/lbPriceNoAdsItem"), "Remove ads: $2.99");
    ASSERT_TRUE(D().Tap("RemoveAdsPopUp/btnBuyNoAds"));
    ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
    ASSERT_TRUE(D().Tap("TestStoreConfirm/btnBuy"));
    ASSERT_TRUE(D().RunUntilFocused("RemoveAdsPopUp", 2));
    D().Platform().RunFrames(2);
    EXPECT_TRUE(Profile().IsAdsRemoved());
    EXPECT_FALSE(D().Stack().IsLoadingShown());
    EXPECT_FALSE(D().IsShown("RemoveAdsPopUp/btnBuyNoAds"));
    EXPECT_EQ(D().Text("RemoveAdsPopUp/lbPriceNoAdsItem"), Tr("noads_removed"));
}

TEST_F(EconomyFlowTest, RemoveAdsIsKeptAcrossARestartAndStopsInterstitialsButNotVideos) {
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    EXPECT_TRUE(D().IsShown("IAP/btnBuyNoAds"));
    EXPECT_FALSE(D().IsShown("IAP/isPuschased"));
    ASSERT_TRUE(D().Tap("IAP/btnBuyNoAds"));
    ASSERT_TRUE(D().RunUntilFocused("TestStoreConfirm", 2));
    EXPECT_EQ(D().Text("TestStoreConfirm/lbPrice"), "$2.99");
    ASSERT_TRUE(D().Tap("TestStoreConfirm/btnBuy"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    D().Platform().RunFrames(2);
    EXPECT_TRUE(D().IsShown("IAP/isPuschased"));
    EXPECT_FALSE(D().IsShown("IAP/btnBuyNoAds"));

    ASSERT_TRUE(Start(false));
    EXPECT_TRUE(Profile().IsAdsRemoved());
    D().Stack().RegisterScene("ResultUI", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    for (int i = 0; i < 4; ++i) {
        SceneManager::Instance().OpenScene(Scenes::ResultUI);
        SceneManager::Instance().OpenScene(Scenes::HomeUI);
    }
    EXPECT_EQ(Ads().interstitialsShown, 0);
    // The video package still plays.
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    ASSERT_TRUE(D().Tap("IAP/btnVideo"));
    EXPECT_EQ(Ads().rewardedVideosShown, 1);
}

TEST_F(EconomyFlowTest, TheVideoPackagePaysOnceWithinTwoMinutes) {
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    const int before = Profile().CurrentDiamond();
    ASSERT_TRUE(D().Tap("IAP/btnVideo"));
    EXPECT_EQ(Ads().rewardedVideosShown, 1);
    // It pays what it shows.
    EXPECT_EQ(Profile().CurrentDiamond(), before + 5);
    EXPECT_NEAR(static_cast<double>(Profile().TimeToResumeAds()), static_cast<double>(NowEpoch() + 120), 2);
    Advance(30);
    ASSERT_TRUE(D().Tap("IAP/btnVideo"));
    EXPECT_EQ(Ads().rewardedVideosShown, 1);
    EXPECT_EQ(Profile().CurrentDiamond(), before + 5);
    // The button says why nothing plays.
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    // Once the hold is within a minute of its end, the next video plays; one not watched to its
    // end pays nothing.
    Advance(35);
    Ads().completeRewardedVideos = false;
    ASSERT_TRUE(D().Tap("IAP/btnVideo"));
    EXPECT_EQ(Ads().rewardedVideosShown, 2);
    EXPECT_EQ(Profile().CurrentDiamond(), before + 5);
}

TEST_F(EconomyFlowTest, PostponingHoldsAdvertisingBackFifteenMinutesAcrossStarts) {
    ASSERT_TRUE(Start(false));
    auto fakeResult = [&] {
        D().Stack().RegisterScene("ResultUI", [] { return std::make_unique<TabPlaceholderController>(); }, EMPTY_LAYOUT);
    };
    fakeResult();
    Ads().completeRewardedVideos = false;
    ASSERT_TRUE(D().Tap("MainMenu/btnDiamonds"));
    ASSERT_TRUE(D().RunUntilFocused("IAP", 2));
    ASSERT_TRUE(D().Tap("IAP/btnNoAdsItem"));
    ASSERT_TRUE(D().RunUntilFocused("RemoveAdsPopUp", 2));
    ASSERT_TRUE(D().Tap("RemoveAdsPopUp/btnPostpone"));
    EXPECT_EQ(Ads().rewardedVideosShown, 1);
    EXPECT_NEAR(static_cast<double>(Profile().TimeToResumeAds()), static_cast<double>(NowEpoch() + 15 * 60), 2);
    SceneManager::Instance().OpenScene(Scenes::ResultUI);
    EXPECT_EQ(Ads().interstitialsShown, 0);
    // Six minutes later, after a restart, the pause goes on: no interstitial, and the diamond
    // video says how long it waits instead of doing nothing.
    Advance(6 * 60);
    ASSERT_TRUE(Start(false));
    fakeResult();
    EXPECT_NEAR(static_cast<double>(Profile().TimeToResumeAds()), static_cast<double>(NowEpoch() + 9 * 60), 2);
    for (int i = 0; i < 3; ++i) {  // every third result would show one
        SceneManager::Instance().OpenScene(Scenes::HomeUI);
        SceneManager::Instance().OpenScene(Scenes::ResultUI);
    }
    EXPECT_EQ(Ads().interstitialsShown, 0);
    SceneManager::Instance().OpenScene(Scenes::HomeUI);
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    D().RunSeconds(0.3);
    const int shownBefore = Ads().rewardedVideosShown;
    ASSERT_TRUE(D().Tap("HomeUI/btnVideoReward"));
    EXPECT_EQ(Ads().rewardedVideosShown, shownBefore);
    ASSERT_TRUE(D().RunUntilFocused("MessageBoxPopup", 2));
    EXPECT_NE(D().Text("MessageBoxPopup/lbMessage").find("8"), std::string::npos) << D().Text("MessageBoxPopup/lbMessage");
    ASSERT_TRUE(D().Tap("MessageBoxPopup/btnYes"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    // Fifteen minutes after the pause advertising is back.
    Advance(9 * 60 + 5);
    for (int i = 0; i < 3; ++i) {
        SceneManager::Instance().OpenScene(Scenes::HomeUI);
        SceneManager::Instance().OpenScene(Scenes::ResultUI);
    }
    EXPECT_EQ(Ads().interstitialsShown, 1);
    // A hold beyond the longest the game gives (a clock set back) is brought back to it.
    Profile().SetTimeToResumeAds(NowEpoch() + 3600);
    Profile().SaveLocalUserData();
    ASSERT_TRUE(Start(false));
    EXPECT_NEAR(static_cast<double>(Profile().TimeToResumeAds()), static_cast<double>(NowEpoch() + 15 * 60), 2);
}

// ---- achievements -----------------------------------------------------------------------------

TEST(AchievementListViewTest, ScrollIndicesMapToDataRows) {
    EXPECT_EQ(AchievementListView::DataIndex(0, 10), 0);
    EXPECT_EQ(AchievementListView::DataIndex(-3, 10), 3);
    EXPECT_EQ(AchievementListView::DataIndex(3, 10), 7);
    EXPECT_EQ(AchievementListView::DataIndex(-13, 10), 3);
    EXPECT_EQ(AchievementListView::DataIndex(-1, 0), -1);
}

// A reward of lives shows the heart in the colour of lives, a reward of diamonds the diamond in
// theirs, on both tabs.
TEST_F(EconomyFlowTest, EachRewardShowsTheIconAndColourOfWhatItPays) {
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(D().Tap("MainMenu/btnTabAchievement"));
    ASSERT_TRUE(D().RunUntilFocused("AchievementListUI", 2));
    D().Platform().RunFrames(6);
    auto* screen = dynamic_cast<AchievementListSceneController*>(D().Stack().Scene("AchievementListUI"));
    ASSERT_NE(screen, nullptr);
    struct Case {
        int tab;
        const char* id;
        const char* icon;
        Utils::Color color;
    };
    for (const Case& c : {Case{0, "daily_play_3", "Icons/heart", AchievementItemView::LIFE_COLOR},
                          Case{0, "daily_replay_2", "Icons/heart", AchievementItemView::LIFE_COLOR},
                          Case{1, "ach_three_stars_1", "Icons/heart", AchievementItemView::LIFE_COLOR},
                          Case{1, "ach_notes_500", "Icons/diamond", AchievementItemView::DIAMOND_COLOR}}) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(D().Tap(c.tab == 0 ? "AchievementListUI/tabDaily" : "AchievementListUI/tabOnce"));
        D().Platform().RunFrames(3);
        auto* view = screen->achievementListView[static_cast<size_t>(c.tab)].ViewOf(c.id);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->rewardDetail.icon->ActiveInHierarchy());
        EXPECT_EQ(view->rewardDetail.icon->image, c.icon);
        EXPECT_EQ(view->rewardDetail.icon->color, c.color);
    }
}

TEST_F(EconomyFlowTest, TheListShowsProgressClaimsOncePaysAndClearsTheBadge) {
    ASSERT_TRUE(Start(false));
    auto& catalog = AchievementHelper::Instance();
    catalog.LogAchievement("totalNoteHit", 125);  // a quarter of 500
    catalog.LogAchievement("songFinish", 1);      // unlocks the first song's achievement
    D().Platform().RunFrames(6);
    EXPECT_TRUE(D().IsShown("MainMenu/badgeAchievement"));
    // The unlock is announced by the banner for two seconds.
    EXPECT_TRUE(D().Stack().IsOverlayShown(AchievementBanner::SCENE));
    EXPECT_EQ(D().Text("AchievementBanner/lbTitle"), Tr("ach_first_song_title"));
    D().RunSeconds(2.2);
    EXPECT_FALSE(D().Stack().IsOverlayShown(AchievementBanner::SCENE));

    ASSERT_TRUE(D().Tap("MainMenu/btnTabAchievement"));
    ASSERT_TRUE(D().RunUntilFocused("AchievementListUI", 2));
    D().Platform().RunFrames(6);
    EXPECT_FALSE(GameManager::Instance().SessionData().needAttentionAchievement);
    EXPECT_FALSE(D().IsShown("MainMenu/badgeAchievement"));
    // The daily tab first; the other tab lists the others.
    EXPECT_TRUE(D().IsShown("AchievementListUI/contentDaily"));
    EXPECT_FALSE(D().IsShown("AchievementListUI/contentOnce"));
    ASSERT_TRUE(D().Tap("AchievementListUI/tabOnce"));
    EXPECT_TRUE(D().IsShown("AchievementListUI/contentOnce"));
    EXPECT_FALSE(D().IsShown("AchievementListUI/contentDaily"));
    auto* screen = dynamic_cast<AchievementListSceneController*>(D().Stack().Scene("AchievementListUI"));
    EXPECT_EQ(screen->cacheAchievement, 1);
    auto& list = screen->achievementListView[1];
    EXPECT_EQ(list.itemListContainer->Count(), 18);

    auto* locked = list.ViewOf("ach_notes_500");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->imgOverlay->IsActive());
    EXPECT_TRUE(locked->imgProgress->IsActive());
    EXPECT_FLOAT_EQ(locked->imgProgress->Value(), 0.75f);
    // The bar says its numbers; a reached one (waiting for its claim) has neither.
    ASSERT_NE(locked->lbProgressCount, nullptr);
    EXPECT_TRUE(locked->lbProgressCount->ActiveInHierarchy());
    EXPECT_EQ(locked->lbProgressCount->Text(), "125 / 500");
    EXPECT_FALSE(locked->btnClaim->IsActive());
    EXPECT_EQ(locked->lbTitle->Text(), Tr("ach_notes_500_title"));
    EXPECT_EQ(locked->rewardDetail.lbAmount->Text(), "5");
    EXPECT_EQ(locked->rewardDetail.icon->image, "Icons/diamond");

    auto* open = list.ViewOf("ach_first_song");
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->btnClaim->ActiveInHierarchy());
    EXPECT_FALSE(open->imgOverlay->IsActive());
    EXPECT_FALSE(open->lbProgressCount->IsActive());
    Utils::Analytics::AnalyticsCapture capture;
    const int before = Profile().CurrentDiamond();
    Button* claim = open->btnClaim;
    ASSERT_TRUE(D().Tap(*claim));
    claim->Click();  // a second press as fast as it comes
    EXPECT_EQ(Profile().CurrentDiamond(), before + 5);
    EXPECT_TRUE(open->imgCompletedStamp->IsActive());
    EXPECT_FALSE(open->btnClaim->IsActive());
    EXPECT_EQ(capture.Named("Achievement claimed").size(), 1u);
    ASSERT_FALSE(capture.Named("Claimed").empty());
    EXPECT_EQ(capture.Named("Claimed").front().parameters["achievement"], "ach_first_song");

    // The tab is remembered and the claim is kept across a restart.
    ASSERT_TRUE(Start(false));
    EXPECT_EQ(Profile().CurrentDiamond(), before + 5);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabAchievement"));
    ASSERT_TRUE(D().RunUntilFocused("AchievementListUI", 2));
    auto* again = dynamic_cast<AchievementListSceneController*>(D().Stack().Scene("AchievementListUI"));
    ASSERT_TRUE(D().Tap("AchievementListUI/tabOnce"));
    auto* row = again->achievementListView[1].ViewOf("ach_first_song");
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->imgCompletedStamp->IsActive());
}

TEST_F(EconomyFlowTest, AnUnlockDuringARunShowsTheBannerOverItWithoutTakingItsTouches) {
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(D().RunUntil([&] { return D().IsShown("HomeUI/song1"); }, 2));
    ASSERT_TRUE(D().Tap("HomeUI/song1"));
    ASSERT_TRUE(D().RunUntilFocused("MainGame", 3));
    D().RunSeconds(1.2);
    AchievementHelper::Instance().LogAchievement("songFinish", 1);
    D().Platform().RunFrames(2);
    EXPECT_TRUE(D().Stack().IsOverlayShown(AchievementBanner::SCENE));
    EXPECT_TRUE(D().IsShown("AchievementBanner/banner"));
    EXPECT_EQ(D().Stack().Focused()->SceneName(), "MainGame");
    // Small at the top edge: above the score (a tenth of the height down) and the tiles.
    D().RunSeconds(0.3);
    const auto banner = D().Find("AchievementBanner/banner")->WorldRect();
    const float height = D().Stack().RootRect().h;
    EXPECT_LT(banner.y + banner.h, height * 0.1f - 25.0f);
    EXPECT_LT(banner.w, 260.0f);
    D().RunSeconds(1.5);
    EXPECT_TRUE(D().Stack().IsOverlayShown(AchievementBanner::SCENE));
    D().RunSeconds(0.7);
    EXPECT_FALSE(D().Stack().IsOverlayShown(AchievementBanner::SCENE));
}

// ---- analytics --------------------------------------------------------------------------------

TEST_F(EconomyFlowTest, AScriptedSessionLeavesEachEconomyEventInTheAnalyticsLog) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(DailyShown());
    ASSERT_TRUE(D().Tap("DailyRewardPopUp/day1/btnClaimDay1"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    // Lives bought with diamonds, and a premium song (sold only for diamonds).
    Profile().SetCurrentDiamond(500);
    Profile().SetCurrentLife(1);
    ASSERT_TRUE(D().Tap("MainMenu/btnLives"));
    ASSERT_TRUE(D().RunUntilFocused("LivesPopup", 2));
    ASSERT_TRUE(D().Tap("LivesPopup/offer1"));
    ASSERT_TRUE(D().Tap("LivesPopup/btnClose"));
    ASSERT_TRUE(D().RunUntilFocused("HomeUI", 2));
    EXPECT_EQ(SongPurchase::TryToBuySong("S10"), SongPurchaseResult::Bought);
    // An achievement claimed from its row.
    AchievementHelper::Instance().LogAchievement("songFinish", 1);
    ASSERT_TRUE(D().Tap("MainMenu/btnTabAchievement"));
    ASSERT_TRUE(D().RunUntilFocused("AchievementListUI", 2));
    ASSERT_TRUE(D().Tap("AchievementListUI/tabOnce"));
    auto* screen = dynamic_cast<AchievementListSceneController*>(D().Stack().Scene("AchievementListUI"));
    auto* row = screen->achievementListView[1].ViewOf("ach_first_song");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(D().Tap(*row->btnClaim));

    const auto text = Utils::FileSystem::ReadTextFile(Platform().WritableFolder() / Utils::Analytics::FILE_NAME);
    ASSERT_TRUE(text.has_value());
    std::map<std::string, std::vector<nlohmann::ordered_json>> byName;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
        auto event = nlohmann::ordered_json::parse(line);
        byName[event["name"].get<std::string>()].push_back(event["parameters"]);
    }
    ASSERT_EQ(byName["Daily reward"].size(), 1u);
    EXPECT_EQ(byName["Daily reward"][0]["Day"], "2026-12-29_0");
    ASSERT_EQ(byName["Buy Ingame Item"].size(), 2u);
    EXPECT_EQ(byName["Buy Ingame Item"][0]["Item Type"], "life");
    const int32_t price = GameManager::Instance().StoreData().GetSongDataModelByStoreId("S10")->pricePrimary;
    EXPECT_EQ(byName["Buy Ingame Item"][1].dump(),
              R"({"Item Type":"SongS10","Quantity":1,"Price":)" + std::to_string(price) + "}");
    ASSERT_EQ(byName["Premium song purchase"].size(), 1u);
    EXPECT_FALSE(byName["Premium song purchase"][0]["song_name"].get<std::string>().empty());
    ASSERT_EQ(byName["Claimed"].size(), 1u);
    EXPECT_EQ(byName["Claimed"][0]["achievement"], "ach_first_song");
    ASSERT_EQ(byName["Achievement claimed"].size(), 1u);
    EXPECT_EQ(byName["Achievement claimed"][0]["Name of the achievement"], "ach_first_song_title");
    EXPECT_FALSE(byName["Unlocked"].empty());
}

}  // namespace
}  // namespace Quaverly::Keyfall
