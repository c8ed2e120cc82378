// Played runs reach the shipped achievement catalog: the reports the run makes use the names
// the catalog's properties have, so its achievements can unlock.
#include "achievements/AchievementHelper.h"
#include "platform/Analytics.h"
#include "screens/RunSimulation.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
namespace Analytics = Quaverly::Utils::Analytics;

namespace {

class RunReportsTest : public Quaverly::Testing::KeyfallTest {
protected:
    // Two minutes of play (or until the run is lost).
    SimResult Play(const char* song, const char* plan) {
        SimOptions options;
        options.song = song;
        options.plan = *BotPlan::Parse(plan);
        return RunSimulation(Platform(), options);
    }
    static int32_t Value(const char* property) {
        return AchievementHelper::Instance().AchievementManager().GetPropertyValue(property);
    }
    static bool Unlocked(const char* id) {
        const auto ids = AchievementHelper::Instance().GetUnlockedAchievements().value_or(std::vector<std::string>{});
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
};

}  // namespace

TEST_F(RunReportsTest, ALostRunCountsItsNotesTheMissAndTheFirstSong) {
    Analytics::AnalyticsCapture events;
    const SimResult result = Play("S3", "wrong-at=9");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_EQ(result.state, "GameOver");
    EXPECT_EQ(Value("numTurnPlayed"), 1);
    EXPECT_EQ(Value("totalNoteHit"), result.tilesConsumed);
    EXPECT_EQ(Value("totalMiss"), 1);
    EXPECT_EQ(Value("songFinish"), 1);
    EXPECT_TRUE(Unlocked("ach_first_song"));
    const auto unlocked = events.Named("Unlocked");
    ASSERT_FALSE(unlocked.empty());
    EXPECT_EQ(unlocked[0].parameters.dump(), R"({"achievement":"ach_first_song"})");
}

TEST_F(RunReportsTest, AThreeStarRunUnlocksTheStarAndDailyAchievements) {
    const SimResult result = Play("S1", "perfect");
    ASSERT_TRUE(result.ok) << result.error;
    ASSERT_GE(result.star, 3);
    EXPECT_EQ(Value("totalMiss"), 0);
    EXPECT_EQ(Value("song3Stars"), 1);
    EXPECT_EQ(Value("turn3Stars"), 1);
    EXPECT_TRUE(Unlocked("ach_three_stars_1"));
    EXPECT_TRUE(Unlocked("daily_three_stars"));
    // A finished daily achievement is counted as a quest.
    EXPECT_GE(Value("finishQuest"), 1);
    EXPECT_EQ(Value("totalNoteHit"), result.tilesConsumed);
    // Two minutes reach the late part of the run where diamond tiles appear (seed 1).
    EXPECT_GT(Value("pickDiamondInGame"), 0);
}
