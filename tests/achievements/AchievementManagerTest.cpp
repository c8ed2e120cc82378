#include "achievements/AchievementManager.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall::Achievement;
using Quaverly::Utils::Delegate;
using Quaverly::Utils::LogCapture;

namespace {

PropertyModel Prop(std::string id, int32_t init = 0, std::string tag = "") {
    return PropertyModel{std::move(id), init, init, std::move(tag)};
}

OperatorModel Cond(std::string property, std::string expression, int32_t target, bool solo = false) {
    OperatorModel op;
    op.propertyID = std::move(property);
    op.expressionString = std::move(expression);
    op.targetValue = target;
    op.isSoloUse = solo;
    return op;
}

AchievementModel Ach(std::string id, std::vector<OperatorModel> conditions, std::string tag = "") {
    AchievementModel a;
    a.ID = id;
    a.title = id + "_title";
    a.listConditions = std::move(conditions);
    a.tag = std::move(tag);
    return a;
}

// Counts the engine's unlock events per achievement.
struct UnlockRecorder {
    std::map<std::string, int> counts;
    void OnUnlocked(Achievement& a) { ++counts[a.ID()]; }
    void Attach(AchievementManager& engine) {
        engine.AddOnAchievementUnlocked(Delegate<Achievement&>(this, &UnlockRecorder::OnUnlocked));
    }
    int operator[](const std::string& id) const {
        auto it = counts.find(id);
        return it == counts.end() ? 0 : it->second;
    }
};

class AchievementEngineTest : public Quaverly::Testing::KeyfallTest {};

}  // namespace

TEST_F(AchievementEngineTest, ExpressionsHoldAsDocumented) {
    struct Case {
        const char* expression;
        int32_t value;
        bool holds;
    };
    // "=" means "reached at least the target".
    const Case cases[] = {{"=", 9, false}, {"=", 10, true}, {"=", 11, true},  {">", 10, false},
                          {">", 11, true}, {"<", 9, true},  {"<", 10, false}, {"<", -5, true}};
    for (const Case& c : cases) {
        AchievementManager engine;
        engine.Initialize({Prop("songFinish")}, {Ach("a", {Cond("songFinish", c.expression, 10)})});
        engine.SetPropertyValue("songFinish", c.value);
        const Operator* op = engine.GetOperator(std::string("songFinish") + c.expression + "10");
        ASSERT_NE(op, nullptr) << c.expression;
        EXPECT_EQ(op->IsCompleted(), c.holds) << c.expression << " " << c.value;
        EXPECT_EQ(engine.GetAchievement("a")->IsUnlocked(), c.holds) << c.expression << " " << c.value;
        EXPECT_EQ(op->CurrentValue(), c.value);
    }
}

TEST_F(AchievementEngineTest, EqualConditionsShareOneOperatorAndBothUnlock) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    engine.Initialize({Prop("songFinish")},
                      {Ach("a", {Cond("songFinish", "=", 10)}), Ach("b", {Cond("songFinish", "=", 10)})});
    ASSERT_EQ(engine.OperatorIDs(), std::vector<std::string>{"songFinish=10"});
    EXPECT_EQ(engine.GetAchievement("a")->Data().listConditions[0].ID, "songFinish=10");

    engine.IncreaseAchievementProperty("songFinish", 9);
    EXPECT_EQ(unlocks["a"] + unlocks["b"], 0);
    engine.IncreaseAchievementProperty("songFinish", 1);
    EXPECT_EQ(unlocks["a"], 1);
    EXPECT_EQ(unlocks["b"], 1);
}

TEST_F(AchievementEngineTest, SoloOperatorNotifiesOnlyTheFirstAchievement) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    LogCapture log;
    engine.Initialize({Prop("songFinish")},
                      {Ach("a", {Cond("songFinish", "=", 10, true)}), Ach("b", {Cond("songFinish", "=", 10)})});
    EXPECT_TRUE(log.Contains("You are trying to set another call back for a Solo Operator (songFinish=10), skipping..."));
    engine.SetPropertyValue("songFinish", 10);
    EXPECT_EQ(unlocks["a"], 1);
    EXPECT_EQ(unlocks["b"], 0);
    EXPECT_FALSE(engine.GetAchievement("b")->IsUnlocked());
}

TEST_F(AchievementEngineTest, EventsFireOnlyOnChangesOfState) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    engine.Initialize({Prop("songFinish")}, {Ach("a", {Cond("songFinish", "=", 10)})});

    engine.SetPropertyValue("songFinish", 10);
    engine.SetPropertyValue("songFinish", 10);  // re-evaluated, still done: no new event
    engine.SetPropertyValue("songFinish", 12);
    EXPECT_EQ(unlocks["a"], 1);

    // Going below keeps the unlock; coming back past the target raises the event again.
    engine.SetPropertyValue("songFinish", 3);
    EXPECT_TRUE(engine.GetAchievement("a")->IsUnlocked());
    EXPECT_FALSE(engine.GetOperator("songFinish=10")->IsCompleted());
    engine.SetPropertyValue("songFinish", 10);
    EXPECT_EQ(unlocks["a"], 2);
}

TEST_F(AchievementEngineTest, AllConditionsMustHoldAtOnce) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    engine.Initialize({Prop("songFinish"), Prop("totalMiss", 0)},
                      {Ach("a", {Cond("songFinish", "=", 4), Cond("totalMiss", "<", 2)})});
    // totalMiss has not been evaluated yet: its operator is still undone.
    engine.SetPropertyValue("songFinish", 4);
    EXPECT_EQ(unlocks["a"], 0);
    EXPECT_EQ(engine.GetAchievement("a")->NumOperatorCompleted(), 1);
    engine.SetPropertyValue("totalMiss", 1);
    EXPECT_EQ(unlocks["a"], 1);
}

TEST_F(AchievementEngineTest, ProgressWeighsEveryCondition) {
    AchievementManager engine;
    engine.Initialize({Prop("songFinish"), Prop("totalNoteHit"), Prop("zero")},
                      {Ach("two", {Cond("songFinish", "=", 2), Cond("totalNoteHit", "=", 100)}),
                       Ach("zeroTarget", {Cond("zero", ">", 0)}), Ach("lessThan", {Cond("zero", "<", -3)})});
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("two"), 0.0f);
    engine.SetPropertyValue("songFinish", 2);
    engine.SetPropertyValue("totalNoteHit", 25);
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("two"), 0.5f + 0.5f * 0.25f);
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("missing"), 0.0f);

    // Targets of 0 or below would divide by zero or go negative: progress stays within 0..1.
    engine.SetPropertyValue("zero", 0);
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("zeroTarget"), 0.0f);
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("lessThan"), 0.0f);
}

TEST_F(AchievementEngineTest, TagFilterMatchesSubstringsAndEmptyMeansUntagged) {
    AchievementManager engine;
    engine.Initialize({Prop("p")}, {Ach("plain", {Cond("p", "=", 1)}), Ach("d1", {Cond("p", "=", 2)}, "daily"),
                                    Ach("w", {Cond("p", "=", 3)}, "weekly"),
                                    Ach("d2", {Cond("p", "=", 4)}, "extra_daily_set"),
                                    Ach("caps", {Cond("p", "=", 5)}, "Daily")});
    auto ids = [](const std::vector<AchievementModel>& list) {
        std::vector<std::string> out;
        for (const auto& a : list) out.push_back(a.ID);
        return out;
    };
    EXPECT_EQ(ids(engine.GetAllAchievementsDataWithTag("daily")), (std::vector<std::string>{"d1", "d2"}));
    EXPECT_EQ(ids(engine.GetAllAchievementsDataWithTag("")), (std::vector<std::string>{"plain"}));
    EXPECT_EQ(ids(engine.GetAllAchievementsData()), (std::vector<std::string>{"plain", "d1", "w", "d2", "caps"}));
}

TEST_F(AchievementEngineTest, MissingNamesAndDuplicatesAreLoggedAndHarmless) {
    AchievementManager engine;
    LogCapture log;
    engine.Initialize({Prop("p", 3), Prop("p", 7)}, {Ach("a", {Cond("p", "=", 5)}), Ach("a", {Cond("p", "=", 1)})});
    EXPECT_EQ(engine.PropertyIDs().size(), 1u);
    EXPECT_EQ(engine.GetPropertyValue("p"), 3);  // the first record is kept
    EXPECT_EQ(engine.AchievementIDs().size(), 1u);
    EXPECT_EQ(engine.GetAchievement("a")->Data().listConditions[0].targetValue, 5);
    EXPECT_TRUE(log.Contains("Trying to add new achievement, but the collection already contains the same property: a"));

    EXPECT_EQ(engine.GetPropertyValue("nope"), -1);
    EXPECT_TRUE(log.Contains("Trying to get value of not-existing property: nope returning -1"));
    engine.IncreaseAchievementProperty("nope", 1);
    EXPECT_TRUE(log.Contains("Trying to increase value of not-existing property: nope, skipping..."));
    engine.SetPropertyValue("nope", 1);
    EXPECT_TRUE(log.Contains("Trying to set value of not-existing property: nope, skipping..."));
    EXPECT_EQ(engine.GetProperty("nope"), nullptr);
    EXPECT_EQ(engine.GetAchievement("nope"), nullptr);
    engine.MarkAchievementAsClaimed("nope");

    engine.SetPropertyValue(std::vector<std::string>{"p", "p"}, std::vector<int32_t>{1});
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Error,
                             "Size mismatched: List of properties (2) and list of values (1) are not identical"));
    EXPECT_EQ(engine.GetPropertyValue("p"), 3);
    engine.SetPropertyValue(std::vector<std::string>{"p"}, std::vector<int32_t>{9});
    EXPECT_EQ(engine.GetPropertyValue("p"), 9);
}

TEST_F(AchievementEngineTest, BrokenConditionsNeverUnlock) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    LogCapture log;
    engine.Initialize({Prop("p")}, {Ach("badExpression", {Cond("p", ">=", 1)}),
                                    Ach("unknownProperty", {Cond("p", "=", 1), Cond("ghost", "=", 1)}),
                                    Ach("noConditions", {})});
    EXPECT_TRUE(log.Contains("Trying to initialize an Achievement Operator with an invalid expression string of >=. Skipping..."));
    EXPECT_TRUE(log.Contains("Can NOT find suitable operator, creating Achievement failed for unknownProperty"));
    EXPECT_TRUE(log.Contains("List condition for achievement noConditions is null"));
    engine.SetPropertyValue("p", 100);
    EXPECT_EQ(unlocks.counts.size(), 0u);
    EXPECT_FALSE(engine.GetAchievement("unknownProperty")->IsUnlocked());
    EXPECT_FLOAT_EQ(engine.GetAchievementProgress("unknownProperty"), 0.5f);
}

TEST_F(AchievementEngineTest, ResetByTagStartsTheGroupOver) {
    AchievementManager engine;
    UnlockRecorder unlocks;
    unlocks.Attach(engine);
    AchievementModel createdUnlocked = Ach("old", {Cond("dailyPlays", "=", 1)}, "daily");
    createdUnlocked.isUnlocked = true;
    createdUnlocked.isClaimed = true;
    engine.Initialize({Prop("dailyPlays", 0, "daily"), Prop("songFinish"), Prop("dailyMisses", 5, "daily")},
                      {Ach("d", {Cond("dailyPlays", "=", 2)}, "daily"), Ach("life", {Cond("songFinish", "=", 1)}),
                       createdUnlocked});
    engine.SetPropertyValue("dailyPlays", 2);
    engine.SetPropertyValue("songFinish", 1);
    engine.SetPropertyValue("dailyMisses", 9);
    engine.MarkAchievementAsClaimed("d");
    EXPECT_EQ(unlocks["old"], 0);  // created unlocked: no operators, no event

    engine.ResetAchievementsByTag("daily");
    EXPECT_FALSE(engine.GetAchievement("d")->Data().isUnlocked);
    EXPECT_FALSE(engine.GetAchievement("d")->Data().isClaimed);
    EXPECT_EQ(engine.GetPropertyValue("dailyPlays"), 0);
    EXPECT_FALSE(engine.GetAchievement("old")->IsUnlocked());
    EXPECT_TRUE(engine.GetAchievement("life")->IsUnlocked());
    EXPECT_EQ(engine.GetPropertyValue("songFinish"), 1);
    engine.ResetPropertiesByTag("daily");
    EXPECT_EQ(engine.GetPropertyValue("dailyMisses"), 5);
    engine.ResetAchievementsByTag("nothing-tagged-so");

    // Both daily achievements work again the next day.
    engine.IncreaseAchievementProperty("dailyPlays", 1);
    EXPECT_EQ(unlocks["old"], 1);
    engine.IncreaseAchievementProperty("dailyPlays", 1);
    EXPECT_EQ(unlocks["d"], 2);
}

TEST_F(AchievementEngineTest, IncreaseSaturatesInsteadOfWrapping) {
    AchievementManager engine;
    engine.Initialize({Prop("p", 2147483600)}, {Ach("a", {Cond("p", ">", 0)})});
    engine.IncreaseAchievementProperty("p", 1000);
    EXPECT_EQ(engine.GetPropertyValue("p"), 2147483647);
    EXPECT_TRUE(engine.GetAchievement("a")->IsUnlocked());
}
