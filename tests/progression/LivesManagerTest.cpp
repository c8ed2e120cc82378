// The lives service on the headless platform: the real message bus and schedulers on the
// virtual clock, the profile loaded from (and saved to) its file, and a wall clock that moves
// with the virtual clock while frames run and jumps when the game is "closed".
#include "core/MessageBus.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "platform/Analytics.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/AnalyticsHelper.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "support/ProfileText.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <any>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly::Utils;
using Quaverly::Keyfall::GameConfigModel;
using Quaverly::Keyfall::GameManager;
using Quaverly::Keyfall::ProfileHelper;
using Quaverly::Utils::MessageBus::Message;
using Quaverly::Utils::MessageBus::MessageBusType;
using Quaverly::Utils::MessageBus::MessageHandler;
using Bus = Quaverly::Utils::MessageBus::MessageBus;

namespace {

// SecondsRemaining counts in whole seconds, so ten of these frames make up one countdown step.
constexpr double FRAME = 0.1;  // the longest frame the clock takes: keeps long countdowns quick

// What the top bar would see: each countdown announcement with the lives at its delivery.
struct CountdownRecorder {
    // The two vectors grow together, one entry in each per announcement, so livesAtDelivery[i] is
    // the life count seen alongside seconds[i].
    std::vector<int> seconds;
    std::vector<int> livesAtDelivery;
    void On(const Message& message) {
        // The pointer form of any_cast yields null for a payload that is not an int, so such a
        // message is skipped instead of throwing during delivery.
        if (const int* value = std::any_cast<int>(&message.data)) {
            seconds.push_back(*value);
            livesAtDelivery.push_back(ProfileHelper::Instance().CurrentLife());
        }
    }
};

GameConfigModel Config(int secondsPerLife = 300, int maxLife = 5) {
    GameConfigModel config;
    config.maxLifeGuestUser = maxLife;
    // Ten above the guest limit, so a service that took the linked limit for these guest profiles
    // would fill the stock to 15 and miss the expected 5.
    config.maxLifeLinkedUser = maxLife + 10;
    config.secondsPerLife = secondsPerLife;
    // Values and prices pair up by index: 5 lives cost 25 diamonds, 20 cost 85. The position
    // counted from 1 also gives the trigger, so 20 lives fire "life3".
    config.lives_exchange_values = {5, 10, 20, 60};
    config.lives_exchange_prices = {25, 45, 85, 200};
    return config;
}

// Wall time here is wallBase plus the engine clock, so frames move both clocks while
// PassWhileClosed moves the wall clock alone. A test calls WriteProfile first, then Start, which
// reads that file. Restart then carries the state over through the same file, not through memory.
class LivesManagerTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        // The lambda reads wallBase through this on every call, so a later PassWhileClosed takes
        // effect without installing the clock again.
        WallClock::Install([this] {
            return TimeHelper::UnixTimeStampToDateTime(wallBase + Engine::Instance().GetClock().RealTimeSinceStartup());
        });
    }

    // Unix seconds on the test's wall clock.
    double Now() const { return wallBase + Engine::Instance().GetClock().RealTimeSinceStartup(); }
    // Time that passes while the game is closed: the wall clock moves, no frame runs.
    void PassWhileClosed(double seconds) { wallBase += seconds; }

    // ProfileText has to supply the fields not set here, because a profile with a missing field is
    // treated as damaged on load. A failed ASSERT ends this helper but not the test that called
    // it.
    void WriteProfile(int life, double timeStartCountdown, int diamond = 20) {
        nlohmann::ordered_json json;
        json["life"] = life;
        json["diamond"] = diamond;
        json["timeStartCountdown"] = timeStartCountdown;
        ASSERT_TRUE(FileSystem::WriteTextFileAtomic(Writable(GameManager::USER_DATA_FILE), Quaverly::Testing::ProfileText(json)));
    }

    // The startup steps up to the lives service: bus, configuration, profile from its file, lives.
    void Start(const GameConfigModel& config = Config()) {
        // The order matters: the bus must exist before anything subscribes, and the configuration
        // and the loaded profile must be in place before the lives service works out its catch-up
        // from them.
        Bus::Instance().Initialize();
        GameManager::Instance().SetGameConfigs(config);
        auto& profile = ProfileHelper::Instance();
        profile.Initialize();
        profile.InitializeUserData();
        // Subscribed ahead of the lives service, so that no countdown announcement from its start
        // can be missed.
        Bus::Instance().Subscribe(MessageBusType::TimeLifeCountDown, MessageHandler(&recorder, &CountdownRecorder::On));
        LivesManager::Instance().Initialize();
        // Two frames are 0.2 s, less than one countdown second, so the tests can still expect the
        // full remaining time right after Start.
        Platform().RunFrames(2, FRAME);  // the catch-up's LifeChanged is delivered
    }
    // Saves as the game does when it goes away, ends every service, waits, starts again.
    void Restart(double closedSeconds, const GameConfigModel& config = Config()) {
        // The save has to come before the reset. Setting lives marks the profile as changed
        // without writing it, so the new services would otherwise load an older state.
        ProfileHelper::Instance().PushUserData(true);
        SingletonRegistry::ResetAll();
        // Assigning in place keeps the recorder's address, which the handler made in Start points
        // to, and drops what was heard before the restart.
        recorder = {};
        PassWhileClosed(closedSeconds);
        Start(config);
    }

    LivesManager& Lives() { return LivesManager::Instance(); }
    double StoredStart() { return ProfileHelper::Instance().LastLifeCountdownUnixTimeStamp(); }
    double StoredStartInFile() const {
        const auto text = FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE));
        // A missing file and a missing key both give -1, which is far from a real time stamp and
        // so fails the comparison.
        return text ? nlohmann::json::parse(*text).value("timeStartCountdown", -1.0) : -1.0;
    }

    double wallBase = 1'767'225'600.0;  // 2026-01-01 00:00 UTC
    CountdownRecorder recorder;
};

TEST_F(LivesManagerTest, CatchUpAtStartAddsTheLivesOfTheTimeAwayAndResumesTheCountdown) {
    struct Case {
        const char* name;
        int life;
        double startAgo;  // stored countdown start, seconds before now (negative: in the future)
        bool noStart;     // a profile that never stored one (0)
        int expectedLife;
        bool counting;
        int remaining;
        double storedAgo;  // expected stored start, seconds before now
    };
    // With 300 s per life, 700 s away gives 700 / 300 = 2 lives and 100 s left over, so the stored
    // start moves to 100 s ago and 200 s remain. When the cap cuts lives off, as with 1000 s from
    // 3 of 5, the start is expected at now instead. The same holds for a stock already above the
    // maximum: its lives stay, its stamp moves.
    const Case cases[] = {
        {"1000 s away from 3 of 5: full, no countdown", 3, 1000, false, 5, false, 0, 0},
        {"700 s away from 1 of 5: two lives, 200 s left", 1, 700, false, 3, true, 200, 100},
        {"700 s away from 3 of 5: exactly full, start moved on", 3, 700, false, 5, false, 0, 100},
        {"100 s away from 4 of 5: countdown resumes", 4, 100, false, 4, true, 200, 100},
        {"clock set back: nothing added, a full countdown from now", 2, -500, false, 2, true, 300, 0},
        {"no stored start: counts from 1970", 1, 0, true, 5, false, 0, 0},
        {"above the maximum: left alone", 7, 1000, false, 7, false, 0, 0},
        {"one life short of the maximum, long away: capped", 4, 5000, false, 5, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingletonRegistry::ResetAll();
        // A start of 0 makes the time away the whole span since 1970, far more than enough to fill
        // the stock.
        WriteProfile(c.life, c.noStart ? 0.0 : Now() - c.startAgo);
        // Taken before Start, whose two frames move the wall clock by 0.2 s, well beyond the
        // tolerance of 1e-3.
        const double startedAt = Now();
        Start();
        EXPECT_EQ(Lives().CurrentLife(), c.expectedLife);
        EXPECT_EQ(Lives().IsCountingDown(), c.counting);
        EXPECT_EQ(Lives().SecondsRemaining(), c.remaining);
        EXPECT_NEAR(StoredStart(), startedAt - c.storedAgo, 1e-3);
    }
}

TEST_F(LivesManagerTest, SecondsPerLifeOfZeroOrLessBecomes300) {
    for (int configured : {0, -20}) {
        SCOPED_TRACE(configured);
        SingletonRegistry::ResetAll();
        WriteProfile(4, Now() - 100);
        Start(Config(configured));
        // The replacement shows in the shared configuration itself, not just in the countdown.
        // With 300 in force, 100 s already gone leave 200.
        EXPECT_EQ(GameManager::Instance().GameConfigs().secondsPerLife, 300);
        EXPECT_EQ(Lives().SecondsRemaining(), 200);
    }
}

TEST_F(LivesManagerTest, TwoRestartsInARowAddTheCaughtUpLivesOnce) {
    const double start = Now() - 700;
    WriteProfile(1, start);
    Start();
    ASSERT_EQ(Lives().CurrentLife(), 3);
    ASSERT_EQ(Lives().SecondsRemaining(), 200);

    // 705 s have passed since the first start stamp. 600 of them were paid out as two lives, so
    // the countdown is 105 s in and 195 remain. This works only if the catch-up stores the moved
    // stamp together with the lives.
    Restart(5);
    EXPECT_EQ(Lives().CurrentLife(), 3) << "the two lives of the first start were counted again";
    EXPECT_EQ(Lives().SecondsRemaining(), 195);
    EXPECT_NEAR(StoredStart(), start + 600, 1e-3);

    // The countdown still runs by the wall clock: 300 s later one more life, and only one.
    Restart(300);
    EXPECT_EQ(Lives().CurrentLife(), 4);
    EXPECT_EQ(Lives().SecondsRemaining(), 195);
    // The third life moved the stamp by another 300 s, to start + 900. One more second away must
    // neither add a life nor move it again.
    Restart(1);
    EXPECT_EQ(Lives().CurrentLife(), 4);
    EXPECT_NEAR(StoredStartInFile(), start + 900, 1e-3);
}

TEST_F(LivesManagerTest, AfterACatchUpToTheMaximumLivesSpentLaterRegenerateFromTheirOwnCountdown) {
    WriteProfile(3, Now() - 1000);
    Start();
    ASSERT_EQ(Lives().CurrentLife(), 5);
    ASSERT_FALSE(Lives().IsCountingDown());

    // A long absence with a full stock earns nothing that could be credited to lives spent later.
    Restart(2000);
    EXPECT_EQ(Lives().CurrentLife(), 5);

    // Two runs a while later; the first spent life starts the clock.
    Platform().RunSeconds(30, FRAME);
    Lives().ReduceLife();
    // ReduceLife only queues the change. The frames deliver it, and the start stamp is written
    // then, so reading it earlier would give the old one.
    Platform().RunFrames(2, FRAME);
    const double spentAt = StoredStart();
    EXPECT_NEAR(spentAt, Now(), 1.0);
    // The second spent life must join the running countdown. A restart of it here would shift the
    // remaining time checked below.
    Lives().ReduceLife();
    Platform().RunSeconds(50, FRAME);
    ASSERT_EQ(Lives().CurrentLife(), 3);

    // Closed for 400 s: one life from the countdown, the next one 200 s away, whatever the
    // time the stock was full before.
    Restart(400);
    EXPECT_EQ(Lives().CurrentLife(), 4);
    EXPECT_NEAR(Lives().SecondsRemaining(), 150, 1);
    Restart(0);
    EXPECT_EQ(Lives().CurrentLife(), 4);
}

TEST_F(LivesManagerTest, ALifeSpentFromAFullStockStartsAFullCountdownThatLaterChangesLeaveAlone) {
    WriteProfile(5, Now() - 10);
    Start();
    ASSERT_FALSE(Lives().IsCountingDown());

    Platform().RunSeconds(3, FRAME);
    Lives().ReduceLife();
    EXPECT_FALSE(Lives().IsCountingDown()) << "the change arrives through the queued bus";
    Platform().RunFrame(FRAME);
    EXPECT_TRUE(Lives().IsCountingDown());
    EXPECT_EQ(Lives().SecondsRemaining(), 300);
    EXPECT_NEAR(StoredStart(), Now(), 0.2);
    const double stored = StoredStart();

    Platform().RunSeconds(10, FRAME);
    // Kept as the reference for the changes below: 4 lives minus 1 plus 10 makes 13, and only the
    // two seconds run afterwards may come off the countdown.
    const int remaining = Lives().SecondsRemaining();
    Lives().ReduceLife();
    Lives().IncreaseLife(10);  // bought or rewarded: above the maximum, the countdown goes on
    Platform().RunSeconds(2, FRAME);
    EXPECT_TRUE(Lives().IsCountingDown());
    EXPECT_EQ(Lives().SecondsRemaining(), remaining - 2);
    // Compared exactly, because neither change may rewrite the start stamp.
    EXPECT_EQ(StoredStart(), stored);
    EXPECT_EQ(Lives().CurrentLife(), 13);

    Platform().RunSeconds(300, FRAME);
    EXPECT_EQ(Lives().CurrentLife(), 14) << "a running countdown still adds its life";
    EXPECT_FALSE(Lives().IsCountingDown());
}

TEST_F(LivesManagerTest, CountdownAnnouncesEverySecondDownToZeroAndAddsOneLifeWithTheZero) {
    WriteProfile(3, Now());
    Start();
    ASSERT_TRUE(Lives().IsCountingDown());
    ASSERT_EQ(Lives().SecondsRemaining(), 300);

    std::vector<int> expected;
    // The starting value of 300 is not announced. The first message carries 299 and the last 0,
    // which makes 300 messages.
    for (int s = 299; s >= 0; --s) expected.push_back(s);
    const double begun = Engine::Instance().GetClock().Time();
    ASSERT_TRUE(Platform().RunUntil([&] { return recorder.seconds.size() == expected.size(); }, 301, FRAME));
    EXPECT_NEAR(Engine::Instance().GetClock().Time() - begun, 300, 1.01);
    EXPECT_EQ(recorder.seconds, expected);
    EXPECT_EQ(recorder.livesAtDelivery.front(), 3);
    // Index 298 holds the value 1, since 299 - 298 = 1. The life must not be there yet at that
    // point, but must be by the delivery of the zero.
    EXPECT_EQ(recorder.livesAtDelivery[298], 3) << "at 1";
    EXPECT_EQ(recorder.livesAtDelivery.back(), 4) << "at 0";

    // Still short: the added life starts the next full countdown, from now.
    Platform().RunFrame(FRAME);
    EXPECT_TRUE(Lives().IsCountingDown());
    EXPECT_EQ(Lives().SecondsRemaining(), 300);
    EXPECT_NEAR(StoredStart(), Now(), 0.2);

    ASSERT_TRUE(Platform().RunUntil([&] { return recorder.seconds.size() == 2 * expected.size(); }, 301, FRAME));
    // Five more seconds would bring further announcements if a third countdown had started, and
    // the size check below would catch them.
    Platform().RunSeconds(5, FRAME);
    EXPECT_EQ(Lives().CurrentLife(), 5);
    EXPECT_FALSE(Lives().IsCountingDown()) << "full: no further countdown";
    EXPECT_EQ(recorder.seconds.size(), 2 * expected.size());
}

TEST_F(LivesManagerTest, InitializingOrStartingAgainKeepsOneCountdownAndOneSubscription) {
    WriteProfile(3, Now() - 100);
    Start();
    Lives().Initialize();
    EXPECT_EQ(Bus::Instance().HandlerCount(MessageBusType::LifeChanged), 1u);
    EXPECT_EQ(Lives().TimingInstance()->TaskCount(), 1u);
    // Emptied so that back() can come only from the ten seconds that follow.
    recorder = {};
    Platform().RunSeconds(10, FRAME);
    EXPECT_EQ(Lives().SecondsRemaining(), 190);
    EXPECT_EQ(recorder.seconds.back(), 190);

    // Starting again replaces the running task, so ten seconds later 60 - 10 = 50 is left, with
    // nothing remaining of the earlier 190.
    Lives().StartCountDown(60);
    EXPECT_EQ(Lives().TimingInstance()->TaskCount(), 1u);
    Platform().RunSeconds(10, FRAME);
    EXPECT_EQ(Lives().SecondsRemaining(), 50);
}

TEST_F(LivesManagerTest, CanPlaySongNeedsALifeAndOtherwiseTheLivesPopupIsSuggested) {
    WriteProfile(1, Now());
    Start();
    int popups = 0;
    // Zero and a negative count must both refuse the song, so the check has to be "above zero" and
    // not "other than zero".
    for (int life : {1, 0, -1}) {
        SCOPED_TRACE(life);
        Lives().SetLife(life);
        EXPECT_EQ(Lives().CanPlaySong(), life > 0);
    }
    {
        LogCapture log;
        // No popup callback is set yet, so the suggestion ends in a warning instead of calling an
        // empty function.
        Lives().SuggestRechargeLives();
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "lives popup"));
    }
    Lives().openLivesPopup = [&] { ++popups; };
    Lives().SuggestRechargeLives();
    EXPECT_EQ(popups, 1);
}

TEST_F(LivesManagerTest, BuyingLivesTakesTheDiamondsOrAsksForTheShop) {
    WriteProfile(2, Now(), 90);
    Start();
    auto& profile = ProfileHelper::Instance();
    int shops = 0;
    Lives().openDiamondShop = [&] { ++shops; };
    Analytics::AnalyticsCapture events;

    // 90 diamonds minus 85 leaves 5, and 2 lives plus 20 makes 22, far above the maximum of 5.
    const LivesPurchase bought = Lives().BuyLives(20, 85);
    EXPECT_EQ(bought.result, BuyLivesResult::Bought);
    EXPECT_EQ(bought.triggerIndex, 3);
    EXPECT_EQ(bought.trigger, "life3");
    EXPECT_EQ(profile.CurrentDiamond(), 5);
    EXPECT_EQ(Lives().CurrentLife(), 22) << "no cap on bought lives";
    EXPECT_EQ(shops, 0);
    const auto records = events.Named(AnalyticsHelper::EVENT_BUY_INGAME_ITEM);
    ASSERT_EQ(records.size(), 1u);
    // Comparing the dumped text also fixes the order of the keys and that the quantity and price
    // are numbers, not strings.
    EXPECT_EQ(records[0].parameters.dump(), R"({"Item Type":"life","Quantity":20,"Price":85})");

    // 80 diamonds: the shop opens, nothing is spent or recorded.
    profile.SetCurrentDiamond(80);
    events.Clear();
    const LivesPurchase refused = Lives().BuyLives(20, 85);
    EXPECT_EQ(refused.result, BuyLivesResult::NotEnoughDiamonds);
    EXPECT_EQ(refused.triggerIndex, 0);
    EXPECT_EQ(profile.CurrentDiamond(), 80);
    EXPECT_EQ(Lives().CurrentLife(), 22);
    EXPECT_EQ(shops, 1);
    EXPECT_TRUE(events.Events().empty());

    // The exact price is enough; an amount no offer has fires no trigger.
    const LivesPurchase odd = Lives().BuyLives(7, 80);
    EXPECT_EQ(odd.result, BuyLivesResult::Bought);
    EXPECT_EQ(odd.triggerIndex, 0);
    EXPECT_EQ(odd.trigger, "");
    EXPECT_EQ(profile.CurrentDiamond(), 0);
    EXPECT_EQ(Lives().BuyLives(5, 25).result, BuyLivesResult::NotEnoughDiamonds);
}

TEST_F(LivesManagerTest, OffersComeFromTheConfigurationOrTheDefaults) {
    const std::vector<LivesOffer> defaults{{5, 25}, {10, 45}, {20, 85}, {60, 200}};
    GameConfigModel empty = Config();
    // An empty value list brings in the defaults for both lists. The two prices given here are
    // replaced as well, since they have no values to pair with.
    empty.lives_exchange_values.clear();
    empty.lives_exchange_prices = {1, 2};
    WriteProfile(2, Now(), 20);
    Start(empty);
    EXPECT_EQ(Lives().LivesOffers(), defaults);
    EXPECT_EQ(GameManager::Instance().GameConfigs().lives_exchange_prices, (std::vector<int32_t>{25, 45, 85, 200}));

    // A configured list is used as given; a value without a price is left out.
    GameConfigModel own = Config();
    own.lives_exchange_values = {3, 8, 30};
    own.lives_exchange_prices = {12, 30};
    // Set while the services run, which shows that LivesOffers reads the current configuration and
    // not a list kept from the start.
    GameManager::Instance().SetGameConfigs(own);
    LogCapture log;
    EXPECT_EQ(Lives().LivesOffers(), (std::vector<LivesOffer>{{3, 12}, {8, 30}}));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "without a price"));
    // The trigger follows the amount alone: 8 is the second offer, although the price paid here is
    // 10 and the offer says 30.
    EXPECT_EQ(Lives().BuyLives(8, 10).trigger, "life2");
}

TEST_F(LivesManagerTest, ACountdownRunningAtCloseResumesWhereItStoodByTheWallClock) {
    WriteProfile(5, Now() - 10);
    Start();
    Lives().ReduceLife();
    Platform().RunSeconds(100, FRAME);
    const double stored = StoredStart();
    ASSERT_NEAR(Lives().SecondsRemaining(), 200, 1);

    Restart(50);
    EXPECT_EQ(Lives().CurrentLife(), 4);
    EXPECT_NEAR(Lives().SecondsRemaining(), 150, 1);
    // No life came due in the 150 s, so the stamp must survive the save and the load without the
    // slightest change.
    EXPECT_EQ(StoredStart(), stored);
    EXPECT_NEAR(StoredStartInFile(), stored, 1e-3);
}

}  // namespace
