#include "core/TimeCounter.h"
#include "core/TimeHelper.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly::Utils;

namespace {

// Runs the test under a given time zone (POSIX rule strings need no zone database).
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) previous = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (previous) setenv("TZ", previous->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous;
};

const auto UTC = DateTimeKind::Utc;
const auto LOCAL = DateTimeKind::Local;

void ExpectFields(const DateTime& dt, int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    EXPECT_EQ(dt.Year(), y);
    EXPECT_EQ(dt.Month(), mo);
    EXPECT_EQ(dt.Day(), d);
    EXPECT_EQ(dt.Hour(), h);
    EXPECT_EQ(dt.Minute(), mi);
    EXPECT_EQ(dt.Second(), s);
    EXPECT_EQ(dt.Millisecond(), ms);
}

TEST(DateTimeTest, CalendarFieldsRoundTripAcrossTheWholeRange) {
    struct Row {
        int y, mo, d, h, mi, s, ms;
    };
    const Row rows[] = {
        {1, 1, 1, 0, 0, 0, 0},          {1969, 12, 31, 23, 59, 59, 999}, {1970, 1, 1, 0, 0, 0, 0},
        {2000, 2, 29, 12, 30, 15, 250}, {2024, 12, 31, 23, 59, 59, 1},   {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.y);
        const DateTime dt(r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms, UTC);
        ExpectFields(dt, r.y, r.mo, r.d, r.h, r.mi, r.s, r.ms);
        EXPECT_EQ(dt.Kind(), UTC);
    }
    EXPECT_EQ(DateTime(1, 1, 1).Ticks(), 0);
    EXPECT_EQ(DateTime(1970, 1, 1).Ticks(), 621'355'968'000'000'000);
    EXPECT_EQ(DateTime(2000, 3, 1) - DateTime(2000, 2, 28), 2 * DateTime::TICKS_PER_DAY);  // leap day
    EXPECT_EQ(DateTime(1900, 3, 1) - DateTime(1900, 2, 28), 1 * DateTime::TICKS_PER_DAY);  // not a leap year
    EXPECT_FALSE(DateTime::IsValid(1900, 2, 29));
    EXPECT_FALSE(DateTime::IsValid(2023, 13, 1));
    EXPECT_FALSE(DateTime::IsValid(10000, 1, 1));
}

TEST(DateTimeTest, UnixSecondsConversions) {
    const DateTime epoch = TimeHelper::UnixTimeStampToDateTime(0);
    ExpectFields(epoch, 1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(epoch.Kind(), UTC);
    EXPECT_EQ(TimeHelper::DateTimeToUnixTimeStamp(epoch), 0.0);

    // A moment the life countdown would store, with a fraction.
    const DateTime later = TimeHelper::UnixTimeStampToDateTime(1'700'000'000.25);
    ExpectFields(later, 2023, 11, 14, 22, 13, 20, 250);
    EXPECT_EQ(later.Kind(), UTC) << "no conversion to local time";
    EXPECT_DOUBLE_EQ(TimeHelper::DateTimeToUnixTimeStamp(later), 1'700'000'000.25);
    ExpectFields(TimeHelper::UnixTimeStampToDateTime(-1.5), 1969, 12, 31, 23, 59, 58, 500);

    // The kind is not looked at: a local value gives local wall-clock seconds.
    ScopedTimeZone tz("XST-2");
    EXPECT_EQ(TimeHelper::DateTimeToUnixTimeStamp(DateTime(1970, 1, 1, 1, 0, 0, 0, LOCAL)), 3600.0);

    // Garbage from a damaged profile lands at the calendar's ends instead of wrapping.
    EXPECT_EQ(TimeHelper::UnixTimeStampToDateTime(1e300).Ticks(), DateTime::MAX_TICKS);
    EXPECT_EQ(TimeHelper::UnixTimeStampToDateTime(-1e300).Ticks(), DateTime::MIN_TICKS);
    EXPECT_EQ(TimeHelper::UnixTimeStampToDateTime(std::numeric_limits<double>::quiet_NaN()), epoch);
}

TEST(DateTimeTest, ToEpochTimeTruncatesTowardZeroAndConvertsLocalTime) {
    const DateTime& epoch = TimeHelper::dtEpoch();
    EXPECT_EQ(EpochTimeExtensions::ToEpochTime(epoch.AddSeconds(1.5)), 1);
    EXPECT_EQ(EpochTimeExtensions::ToEpochTime(epoch.AddSeconds(-0.5)), 0);
    EXPECT_EQ(EpochTimeExtensions::ToEpochTime(epoch.AddSeconds(-1.5)), -1);
    EXPECT_EQ(EpochTimeExtensions::ToEpochTime(DateTime(2023, 11, 14, 22, 13, 20, 0, UTC)), 1'700'000'000);

    // New York rules: five hours behind in winter, four in summer.
    ScopedTimeZone tz("EST5EDT,M3.2.0,M11.1.0");
    struct Row {
        DateTime local;
        int64_t epochSeconds;
    };
    const Row rows[] = {
        {DateTime(2021, 1, 15, 12, 0, 0, 0, LOCAL), 1'610'730'000},  // 17:00 UTC
        {DateTime(2021, 7, 15, 12, 0, 0, 0, LOCAL), 1'626'364'800},  // 16:00 UTC
        {DateTime(2021, 1, 15, 12, 0, 0, 0, DateTimeKind::Unspecified), 1'610'730'000},  // taken as local
        {DateTime(2021, 1, 15, 12, 0, 0, 0, UTC), 1'610'712'000},  // already universal
    };
    for (const Row& r : rows) EXPECT_EQ(EpochTimeExtensions::ToEpochTime(r.local), r.epochSeconds);

    // And back: the local clock reads what the rules say, on both sides of the summer change.
    const DateTime winter = DateTime(2021, 3, 14, 6, 59, 0, 0, UTC).ToLocalTime();
    const DateTime summer = DateTime(2021, 3, 14, 7, 1, 0, 0, UTC).ToLocalTime();
    EXPECT_EQ(winter.Kind(), LOCAL);
    ExpectFields(winter, 2021, 3, 14, 1, 59, 0);
    ExpectFields(summer, 2021, 3, 14, 3, 1, 0);
    EXPECT_EQ(summer.ToUniversalTime(), DateTime(2021, 3, 14, 7, 1, 0, 0, UTC));
    EXPECT_EQ(summer.ToLocalTime(), summer) << "already local";
}

TEST(DateTimeTest, NowIsTheCurrentMomentInBothKinds) {
    ScopedTimeZone tz("XST-2");
    const int64_t systemSeconds = static_cast<int64_t>(std::time(nullptr));
    const DateTime now = DateTime::Now();
    EXPECT_EQ(now.Kind(), LOCAL);
    EXPECT_NEAR(static_cast<double>(EpochTimeExtensions::ToEpochTime(now)), static_cast<double>(systemSeconds), 2.0);
    EXPECT_NEAR(static_cast<double>(now - DateTime::UtcNow()) / DateTime::TICKS_PER_SECOND, 7200.0, 2.0);
}

TEST(GameUtilsTest, MillisecondTimestampsDropTheMilliseconds) {
    const DateTime dt = GameUtils::UnixTimeToDateTime(1999);
    ExpectFields(dt, 1970, 1, 1, 0, 0, 1);
    EXPECT_EQ(dt.Kind(), DateTimeKind::Unspecified);
    ExpectFields(GameUtils::UnixTimeToDateTime(-1999), 1969, 12, 31, 23, 59, 59);
    ExpectFields(GameUtils::UnixTimeToDateTime(1'700'000'000'999), 2023, 11, 14, 22, 13, 20);
    EXPECT_EQ(GameUtils::UnixTimeToDateTime(std::numeric_limits<int64_t>::max()).Ticks(), DateTime::MAX_TICKS);
}

TEST(GameUtilsTest, TheSharedGeneratorStaysInItsRanges) {
    Random& random = GameUtils::rand();
    EXPECT_EQ(&random, &GameUtils::rand());
    random.Seed(42);
    std::vector<int> first;
    for (int i = 0; i < 5; ++i) first.push_back(random.Next(1000));
    random.Seed(42);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(random.Next(1000), first[i]) << "a seed repeats its sequence";
    for (int i = 0; i < 1000; ++i) {
        const int n = random.Next(-3, 4);
        ASSERT_GE(n, -3);
        ASSERT_LT(n, 4);
        const double x = random.NextDouble();
        ASSERT_GE(x, 0.0);
        ASSERT_LT(x, 1.0);
    }
    EXPECT_EQ(random.Next(5, 5), 5);
    EXPECT_EQ(random.Next(0), 0);
}

// Real time at the start of the current test; the counter starts counting at the first registration.
double testStart = 0.0;

double Seconds() {
    // Rounded to the frame grid so that the sums of the virtual clock compare exactly.
    return std::round((Engine::Instance().GetClock().RealTimeSinceStartup() - testStart) * 1000.0) / 1000.0;
}

class TimeCounterTest : public Quaverly::Testing::KeyfallTest {
protected:
    struct Probe {
        std::vector<double>* fired = nullptr;
        int calls = 0;
        void OnTime() {
            ++calls;
            if (fired) fired->push_back(Seconds());
        }
        Callback AsCallback() { return Callback(this, &Probe::OnTime); }
    };

    void SetUp() override {
        KeyfallTest::SetUp();
        testStart = Engine::Instance().GetClock().RealTimeSinceStartup();
    }
    // Quarter-second frames, so that every whole second is reached exactly.
    void RunUntilSecond(double second) {
        while (Seconds() < second) Platform().RunFrame(0.25);
    }
    TimeCounter& counter() { return TimeCounter::Instance(); }
};

TEST_F(TimeCounterTest, AOneTimeCallbackFiresOnceAtTheThirdTickAndItsItemGoes) {
    std::vector<double> fired;
    Probe once{&fired};
    counter().RegisterForDuration(once.AsCallback(), 3, false);
    EXPECT_EQ(counter().ItemCount(3), 1u);
    RunUntilSecond(2.75);
    EXPECT_TRUE(fired.empty());
    RunUntilSecond(10);
    EXPECT_EQ(fired, (std::vector<double>{3.0}));
    EXPECT_EQ(counter().ItemCount(3), 0u);
}

TEST_F(TimeCounterTest, ALoopCallbackFiresEveryThirdTickUntilUnregistered) {
    std::vector<double> fired;
    Probe loop{&fired};
    counter().RegisterForDuration(loop.AsCallback(), 3, true);
    RunUntilSecond(9);
    EXPECT_EQ(fired, (std::vector<double>{3.0, 6.0, 9.0}));

    counter().UnregisterForDuration(Callback(&loop, &Probe::OnTime), 3, true);  // built afresh
    EXPECT_EQ(counter().ItemCount(3), 1u) << "the item stays until it next fires";
    RunUntilSecond(12);
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_EQ(counter().ItemCount(3), 0u);
}

TEST_F(TimeCounterTest, CallbacksShareACountOnlyUntilItStarts) {
    std::vector<double> fired;
    Probe a{&fired}, b{&fired}, late{&fired};
    counter().RegisterForDuration(a.AsCallback(), 2, false);
    counter().RegisterForDuration(b.AsCallback(), 2, false);
    EXPECT_EQ(counter().ItemCount(2), 1u);
    RunUntilSecond(1.5);  // the shared count is under way: a newcomer gets its own full duration
    counter().RegisterForDuration(late.AsCallback(), 2, false);
    EXPECT_EQ(counter().ItemCount(2), 2u);
    RunUntilSecond(10);
    EXPECT_EQ(fired, (std::vector<double>{2.0, 2.0, 3.0}));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(late.calls, 1);
}

TEST_F(TimeCounterTest, ALongFrameGivesOneTickAndTheNextWaitsAFullSecondPastTheRoundedValue) {
    std::vector<double> ticks;
    Probe everySecond{&ticks};
    counter().RegisterForDuration(everySecond.AsCallback(), 1, true);
    Platform().RunFrame(2.6);
    EXPECT_EQ(everySecond.calls, 1) << "a stall advances the count by one, not by the seconds missed";
    Platform().RunFrame(1.35);  // 3.95 s: still within a second of the rounded 3
    EXPECT_EQ(everySecond.calls, 1);
    Platform().RunFrame(0.1);  // 4.05 s
    EXPECT_EQ(everySecond.calls, 2);
}

TEST_F(TimeCounterTest, CallbacksMayChangeTheirRegistrationsWhileFiring) {
    std::vector<double> fired;
    Probe other{&fired};
    struct Rearming {
        TimeCounter* counter;
        Probe* other;
        int calls = 0;
        void OnTime() {
            ++calls;
            // Unregister itself and start a fresh one-time count for another callback.
            counter->UnregisterForDuration(Callback(this, &Rearming::OnTime), 1, true);
            counter->RegisterForDuration(other->AsCallback(), 1, false);
        }
    } rearming{&counter(), &other};
    counter().RegisterForDuration(Callback(&rearming, &Rearming::OnTime), 1, true);
    RunUntilSecond(5);
    EXPECT_EQ(rearming.calls, 1);
    // Registered during the first tick: it waits a full second of its own.
    EXPECT_EQ(fired, (std::vector<double>{2.0}));
}

TEST_F(TimeCounterTest, NullCallbacksAreRefusedWithAWarning) {
    LogCapture log;
    counter().RegisterForDuration(Callback(), 1, true);
    counter().UnregisterForDuration(nullptr, 1, true);
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "Trying to add null as callback for TimeCounter, will ignore this call"));
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
                             "Trying to remove null as callback for TimeCounter, will ignore this call"));
    EXPECT_EQ(counter().ItemCount(1), 0u);
    Probe probe;
    counter().UnregisterForDuration(probe.AsCallback(), 7, false);  // no list for that duration
}

}  // namespace
