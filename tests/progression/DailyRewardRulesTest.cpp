// The daily reward's day rules and the stored date's forms, without screens.
#include "progression/DailyReward.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace Quaverly::Keyfall {
namespace {
using Utils::DateTime;
using Utils::DateTimeKind;

DateTime Local(int y, int m, int d, int h = 12) { return DateTime(y, m, d, h, 0, 0, 0, DateTimeKind::Local); }

TEST(DailyRewardRulesTest, DecidesTheOfferFromTheDaysSinceTheLastClaim) {
    struct Case {
        const char* stored;
        DateTime now;
        bool offer;
        int dayIndex;
    };
    const Case cases[] = {
        {"", Local(2026, 5, 1), true, 0},                    // never claimed
        {"2026-05-01_0", Local(2026, 5, 1, 23), false, 0},   // claimed today
        {"2026-04-30_2", Local(2026, 5, 1, 0), true, 3},     // yesterday, a minute past midnight
        {"2026-04-29_2", Local(2026, 5, 1), false, 0},       // the day before yesterday
        {"2026-04-28_2", Local(2026, 5, 1), true, 0},        // longer ago: the streak starts over
        {"2026-12-31_5", Local(2027, 1, 1, 0), true, 6},     // across the year's end
        {"2028-02-28_1", Local(2028, 2, 29), true, 2},       // a leap day
        {"2026-05-02_1", Local(2026, 5, 1), false, 0},       // the clock was set back
        {"2026-04-30_7", Local(2026, 5, 1), true, 8},        // the candidate grows to 8 ...
        {"2026-04-30_8", Local(2026, 5, 1), true, 7},        // ... and stays at 7 beyond
        {"garbage", Local(2026, 5, 1), true, 0},             // unreadable: as never claimed
        {"4/30/2026 10:15:30 PM_2", Local(2026, 5, 1), true, 3},  // written before, default form
        {"2026/04/30 22:15:30_2", Local(2026, 5, 1), true, 3},    // year-first culture
        {"30.04.2026 22:15:30_2", Local(2026, 5, 1), true, 3},    // day-first culture
        {"30/04/2026 22:15:30_2", Local(2026, 5, 1), true, 3},    // day first: 30 is no month
    };
    for (const auto& c : cases) {
        const auto d = DailyRewardRules::Decide(c.stored, c.now);
        EXPECT_EQ(d.offer, c.offer) << c.stored;
        if (d.offer) {
            EXPECT_EQ(d.dayIndex, c.dayIndex) << c.stored;
            EXPECT_EQ(d.offerText, DailyRewardRules::FormatDate(c.now) + "_" + std::to_string(c.dayIndex)) << c.stored;
        }
    }
    EXPECT_TRUE(DailyRewardRules::Decide("2026-05-02_1", Local(2026, 5, 1)).clockSetBack);
}

TEST(DailyRewardRulesTest, TheStoredDateIsIsoAndTheOlderFormsStillRead) {
    EXPECT_EQ(DailyRewardRules::FormatDate(Local(2026, 1, 9, 23)), "2026-01-09");
    EXPECT_EQ(DailyRewardRules::ParseDate("2026-01-09"), Local(2026, 1, 9, 0));
    EXPECT_EQ(DailyRewardRules::ParseDate("1/9/2026 11:59:59 PM"), Local(2026, 1, 9, 0));
    EXPECT_EQ(DailyRewardRules::ParseDate("01/09/2026 23:59:59"), Local(2026, 1, 9, 0));
    for (const char* bad : {"", "2026-13-01", "2026-02-30", "9/1/26", "2026-01-09x", "20260109", "1.9.26"})
        EXPECT_FALSE(DailyRewardRules::ParseDate(bad).has_value()) << bad;
    EXPECT_EQ(DailyRewardRules::ParseDayIndex("2026-01-09_6"), 6);
    EXPECT_FALSE(DailyRewardRules::ParseDayIndex("2026-01-09").has_value());
    EXPECT_FALSE(DailyRewardRules::ParseDayIndex("2026-01-09_x").has_value());
}

}  // namespace
}  // namespace Quaverly::Keyfall
