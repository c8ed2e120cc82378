#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "platform/Analytics.h"
#include "platform/CsvReader.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "progression/ProfileHelper.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Keyfall::Achievement;
namespace Bus = Quaverly::Utils::MessageBus;
namespace Analytics = Quaverly::Utils::Analytics;
using Quaverly::Utils::LogCapture;

namespace {

const char* PROPERTIES =
    "ID,initValue,tag\n"
    "songFinish,0\n"
    "numTurnPlayed,0,daily\n"
    "finishQuest,0\n"
    "totalNoteHit,0,\n";

const char* ACHIEVEMENTS =
    "ID,title,description,icon,conditions,rewards,active,hidden,tag\n"
    "first,first_t,first_d,icon_song,\"[[\"\"songFinish\"\",\"\"=\"\",1]]\",\"[[10,\"\"diamond\"\"],[2,\"\"life\"\"]]\",x,,\n"
    "ten,ten_t,ten_d,icon_song,\"[[\"\"songFinish\"\",\"\"=\"\",10]]\",\"[[5,\"\"diamond\"\"]]\",0,0\n"
    "daily3,daily3_t,daily3_d,icon_daily,\"[[\"\"numTurnPlayed\"\",\"\"=\"\",3]]\",\"[[1,\"\"life\"\"]]\",x,,daily\n"
    "quest2,quest2_t,quest2_d,icon_quest,\"[[\"\"finishQuest\"\",\"\"=\"\",2]]\",\"[[7,\"\"gem\"\"]]\",x,,\n";

// Counts AchievementDataChanged deliveries.
struct ChangeCounter {
    int count = 0;
    void OnChanged(const Bus::Message&) { ++count; }
};

class AchievementHelperTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::MessageBus::Instance().Initialize();
        Bus::MessageBus::Instance().Subscribe(Bus::MessageBusType::AchievementDataChanged,
                                              Bus::MessageHandler(&changes, &ChangeCounter::OnChanged));
    }
    AchievementHelper& Catalog() { return AchievementHelper::Instance(); }
    AchievementHelper& Loaded() {
        Catalog().InitializeWithCSV(PROPERTIES, ACHIEVEMENTS);
        return Catalog();
    }
    int DeliveredChanges() {
        Platform().RunFrames(2);
        return changes.count;
    }
    // A profile loaded as at startup (no file: a new one with 20 lives, 20 diamonds).
    ProfileHelper& Profile() {
        auto& profile = ProfileHelper::Instance();
        if (!profile.IsInit()) {
            profile.Initialize();
            profile.InitializeUserData();
        }
        return profile;
    }
    static std::vector<std::string> Ids(const std::vector<AchievementModel>& list) {
        std::vector<std::string> ids;
        for (const auto& a : list) ids.push_back(a.ID);
        return ids;
    }

    ChangeCounter changes;
};

}  // namespace

TEST_F(AchievementHelperTest, CatalogLinesBecomeRecords) {
    auto& catalog = Loaded();
    const auto& props = catalog.ListProperties();
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0], (PropertyModel{"songFinish", 0, 0, ""}));
    EXPECT_EQ(props[1], (PropertyModel{"numTurnPlayed", 0, 0, "daily"}));
    EXPECT_EQ(props[3].tag, "");

    const auto& achs = catalog.ListAchievements();
    ASSERT_EQ(Ids(achs), (std::vector<std::string>{"first", "ten", "daily3", "quest2"}));
    EXPECT_EQ(achs[0].title, "first_t");
    EXPECT_EQ(achs[0].description, "first_d");
    EXPECT_EQ(achs[0].icon, "icon_song");
    ASSERT_EQ(achs[0].listConditions.size(), 1u);
    EXPECT_EQ(achs[0].listConditions[0].propertyID, "songFinish");
    EXPECT_EQ(achs[0].listConditions[0].expressionString, "=");
    EXPECT_EQ(achs[0].listConditions[0].targetValue, 1);
    EXPECT_EQ(achs[0].listReward,
              (std::vector<AchievementRewardModel>{{"diamond", 10}, {"life", 2}}));
    // "x" and a lone "0" both count as set; an empty column does not.
    EXPECT_TRUE(achs[0].isActive);
    EXPECT_FALSE(achs[0].isHidden);
    EXPECT_TRUE(achs[1].isActive);
    EXPECT_TRUE(achs[1].isHidden);
    EXPECT_EQ(achs[1].tag, "");
    EXPECT_EQ(achs[2].tag, "daily");
    EXPECT_EQ(catalog.AchievementManager().AchievementIDs().size(), 4u);
}

TEST_F(AchievementHelperTest, UnreadableLinesAreSkippedAndTheRestLoads) {
    const std::string properties = std::string(PROPERTIES) +
                                   "lonely\n"
                                   "notANumber,ten\n"
                                   "tooBig,99999999999\n"
                                   "afterTheBadOnes,4\n";
    const std::string achievements = std::string(ACHIEVEMENTS) +
                                     "short,t,d,i,\"[[\"\"songFinish\"\",\"\"=\"\",1]]\",\"[]\",x\n"
                                     "badJson,t,d,i,[[songFinish,=,1]],\"[]\",x,\n"
                                     "badTarget,t,d,i,\"[[\"\"songFinish\"\",\"\"=\"\",\"\"ten\"\"]]\",\"[]\",x,\n"
                                     "noConditions,t,d,i,\"[]\",\"[]\",x,\n"
                                     "badReward,t,d,i,\"[[\"\"songFinish\"\",\"\"=\"\",1]]\",\"[[\"\"diamond\"\",5]]\",x,\n"
                                     "last,t,d,i,\"[[\"\"songFinish\"\",\"\"=\"\",2]]\",,x,\n";
    LogCapture log;
    Catalog().InitializeWithCSV(properties, achievements);
    auto& engine = Catalog().AchievementManager();
    EXPECT_EQ(engine.PropertyIDs(),
              (std::vector<std::string>{"songFinish", "numTurnPlayed", "finishQuest", "totalNoteHit", "afterTheBadOnes"}));
    EXPECT_EQ(engine.GetPropertyValue("afterTheBadOnes"), 4);
    EXPECT_EQ(engine.AchievementIDs(), (std::vector<std::string>{"first", "ten", "daily3", "quest2", "last"}));
    EXPECT_TRUE(engine.GetAchievement("last")->Data().listReward.empty());
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "Achievement properties: line 6 could not be read"));
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "Achievements: line 6 could not be read"));
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "Achievements: line 10 could not be read"));
}

TEST_F(AchievementHelperTest, FullDumpHasTheDocumentedForm) {
    AchievementModel a;
    a.ID = "a1";
    a.title = "t";
    a.description = "d";
    a.listConditions = {OperatorModel{"", "songFinish", "=", 10, false}};
    a.listReward = {{"diamond", 10}};
    a.isActive = true;
    a.isUnlocked = true;
    auto& catalog = Catalog();
    catalog.AchievementManager().Initialize({PropertyModel{"songFinish", 0, 0, ""}}, {a});
    EXPECT_EQ(catalog.DumpAchievements(),
              "ID,title,description,conditions,rewards,ishidden,isactive,isunlocked,isclaimed\n"
              "a1,t,d,\"[[\"\"songFinish\"\",\"\"=\"\",10]]\",\"[[10,\"\"diamond\"\"]]\",,x,x,\n");

    // What the dump writes the catalog reads back.
    const auto rows = Quaverly::Utils::CsvReader::ReadAll(Loaded().DumpAchievements());
    ASSERT_EQ(rows.size(), 5u);
    const auto again = AchievementHelper::CreateAchievementModel(rows[1][0], rows[1][1], rows[1][2], "", rows[1][3],
                                                                 rows[1][4], true, false, "");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->listConditions[0].propertyID, "songFinish");
    EXPECT_EQ(again->listReward, (std::vector<AchievementRewardModel>{{"diamond", 10}, {"life", 2}}));
}

TEST_F(AchievementHelperTest, UnlockBadgesReportsAndAnnounces) {
    auto& catalog = Loaded();
    GameManager::Instance().SessionData().needAttentionAchievement = false;
    Analytics::AnalyticsCapture events;
    LogCapture log;

    catalog.LogAchievement("songFinish", 1);
    EXPECT_TRUE(catalog.AchievementManager().GetAchievement("first")->IsUnlocked());
    EXPECT_TRUE(GameManager::Instance().SessionData().needAttentionAchievement);
    ASSERT_EQ(events.Events().size(), 2u);
    EXPECT_EQ(events.Events()[0].name, "Unlocked");
    EXPECT_EQ(events.Events()[0].parameters.dump(), R"({"achievement":"first"})");
    EXPECT_EQ(events.Events()[1].name, "Achievement claimable");
    EXPECT_EQ(events.Events()[1].parameters.dump(), R"({"Name of the achievement":"first_t"})");
    EXPECT_TRUE(log.Contains("OnAchievementUnlocked"));
    EXPECT_EQ(DeliveredChanges(), 1);
    EXPECT_EQ(catalog.GetUnlockedAchievements(), std::vector<std::string>{"first"});

    catalog.LogAchievement("songFinish", 8);
    EXPECT_FLOAT_EQ(catalog.GetAchievementProgress("ten"), 0.9f);
    EXPECT_EQ(DeliveredChanges(), 1);
}

TEST_F(AchievementHelperTest, FinishedDailyAchievementsCountAsQuestsWhenCollecting) {
    auto& catalog = Loaded();
    catalog.LogAchievement("numTurnPlayed", 3);
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("finishQuest"), 1);

    // A new day: daily achievements and daily properties start over, the rest stays.
    catalog.LogAchievement("songFinish", 1);
    catalog.ResetAchievementsWithTag("daily");
    EXPECT_FALSE(catalog.AchievementManager().GetAchievement("daily3")->IsUnlocked());
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("numTurnPlayed"), 0);
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("finishQuest"), 1);
    EXPECT_TRUE(catalog.AchievementManager().GetAchievement("first")->IsUnlocked());

    catalog.LogAchievement("numTurnPlayed", 3);
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("finishQuest"), 2);
    EXPECT_TRUE(catalog.AchievementManager().GetAchievement("quest2")->IsUnlocked());

    catalog.ResetAchievementsWithTag("daily");
    catalog.isCollect = false;
    catalog.LogAchievement("numTurnPlayed", 3);
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("finishQuest"), 2);
}

TEST_F(AchievementHelperTest, ClaimingPaysOnceAndOnlyWhenUnlocked) {
    auto& catalog = Loaded();
    auto& profile = Profile();
    DeliveredChanges();
    changes.count = 0;
    Analytics::AnalyticsCapture events;

    EXPECT_FALSE(catalog.ClaimAchievement("first", &AchievementHelper::PayRewards));  // still locked
    EXPECT_FALSE(catalog.ClaimAchievement("unknown", &AchievementHelper::PayRewards));
    EXPECT_EQ(profile.CurrentDiamond(), 20);

    catalog.LogAchievement("songFinish", 1);
    DeliveredChanges();
    changes.count = 0;
    events.Clear();
    const auto record = catalog.GetListAchievements()[0];
    EXPECT_TRUE(catalog.ClaimAchievement(record, &AchievementHelper::PayRewards));
    EXPECT_FALSE(catalog.ClaimAchievement(record, &AchievementHelper::PayRewards));
    EXPECT_EQ(profile.CurrentDiamond(), 30);
    EXPECT_EQ(profile.CurrentLife(), 22);  // above the maximum: rewards are not capped
    EXPECT_TRUE(catalog.GetListAchievements()[0].isClaimed);
    EXPECT_EQ(DeliveredChanges(), 1);
    ASSERT_EQ(events.Named("Achievement claimed").size(), 1u);
    EXPECT_EQ(events.Named("Achievement claimed")[0].parameters.dump(), R"({"Name of the achievement":"first_t"})");

    // Without a reward handler the claim is recorded but nothing is paid.
    catalog.LogAchievement("songFinish", 9);
    EXPECT_TRUE(catalog.ClaimAchievement("ten", nullptr));
    EXPECT_EQ(profile.CurrentDiamond(), 30);
}

TEST_F(AchievementHelperTest, RewardTypesPayByTheirName) {
    auto& profile = Profile();
    AchievementHelper::PayRewards({{"diamond", 10}, {"life", 2}, {"gem", 100}, {"big_diamond_pack", 1}, {"Life", 50}});
    EXPECT_EQ(profile.CurrentDiamond(), 31);
    EXPECT_EQ(profile.CurrentLife(), 22);
}

TEST_F(AchievementHelperTest, DumpsRoundTripIntoAFreshCatalog) {
    auto& catalog = Loaded();
    catalog.LogAchievement("songFinish", 4);
    catalog.LogAchievement("totalNoteHit", 1234);
    catalog.LogAchievement("numTurnPlayed", 3);
    catalog.ClaimAchievement("daily3", nullptr);
    const auto before = catalog.GetListAchievements();
    const auto valuesBefore = catalog.AchievementManager().GetAllPropertiesData();
    const std::string propertyDump = catalog.DumpCurrentProperties();
    const std::string flagDump = catalog.DumpUnlockedAndClaimedAchievements();

    Quaverly::Utils::SingletonRegistry::ResetAll();
    Bus::MessageBus::Instance().Initialize();
    Analytics::AnalyticsCapture events;
    auto& fresh = Loaded();
    // Lines in any order: here the quest counter comes back before the daily count that
    // completed a quest, which must not count that quest a second time.
    std::string reordered = propertyDump;
    const size_t quest = reordered.find("finishQuest,");
    ASSERT_NE(quest, std::string::npos);
    const std::string questLine = reordered.substr(quest, reordered.find('\n', quest) + 1 - quest);
    reordered.erase(quest, questLine.size());
    reordered.insert(reordered.find('\n') + 1, questLine);
    ASSERT_NE(reordered, propertyDump);
    fresh.RestoreAchievementDataFromDump(reordered, flagDump);
    EXPECT_EQ(fresh.GetListAchievements(), before);
    EXPECT_EQ(fresh.AchievementManager().GetAllPropertiesData(), valuesBefore);
    EXPECT_EQ(fresh.DumpCurrentProperties(), propertyDump);
    EXPECT_EQ(fresh.DumpUnlockedAndClaimedAchievements(), flagDump);
    // Old unlocks coming back are not news: no analytics, and the quest counter is not counted again.
    EXPECT_TRUE(events.Events().empty());
    EXPECT_EQ(fresh.AchievementManager().GetPropertyValue("finishQuest"), 1);
}

TEST_F(AchievementHelperTest, RestoreSkipsBadLinesAndReportsNewUnlocks) {
    auto& catalog = Loaded();
    Analytics::AnalyticsCapture events;
    LogCapture log;
    catalog.RestoreAchievementDataFromDump("ID,value\nsongFinish,10\ntotalNoteHit,lots\nghost,3\nnumTurnPlayed\n",
                                           "ID,unlocked,claimed\nquest2,x,x\nten,x\nfirst,,\n");
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("songFinish"), 10);
    EXPECT_EQ(catalog.AchievementManager().GetPropertyValue("totalNoteHit"), 0);
    EXPECT_TRUE(log.Contains("Achievement property dump: line 3 could not be read"));
    EXPECT_TRUE(log.Contains("Achievement dump: line 3 could not be read"));
    // quest2 is restored from its flags; "first" and "ten" unlock from the restored value, and
    // the dump did not list them as unlocked: that is reported.
    const auto list = catalog.GetListAchievements();
    EXPECT_TRUE(list[3].isUnlocked && list[3].isClaimed);
    EXPECT_TRUE(list[0].isUnlocked && list[1].isUnlocked);
    EXPECT_EQ(events.Named("Unlocked").size(), 2u);
}

TEST_F(AchievementHelperTest, ListsByTypeUseTheTagFilter) {
    auto& catalog = Loaded();
    EXPECT_EQ(Ids(catalog.GetListAchievements(AchievementType::RepeatDaily)), std::vector<std::string>{"daily3"});
    for (auto type : {AchievementType::RepeatWeekly, AchievementType::RepeatMonthly, AchievementType::RepeatCustom,
                      AchievementType::Once})
        EXPECT_EQ(Ids(catalog.GetListAchievements(type)), (std::vector<std::string>{"first", "ten", "quest2"}));
}

TEST_F(AchievementHelperTest, QueriesBeforeLoadingAndDiagnostics) {
    LogCapture log;
    EXPECT_FALSE(Catalog().GetUnlockedAchievements().has_value());
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "All achievements data return as null!"));
    Catalog().LogAchievement("songFinish", 1);  // logged, nothing else
    // Without a catalog (none loaded, or one with no readable line) the dumps are empty, so a
    // profile save keeps the stored progress rather than replacing it with bare headers.
    EXPECT_EQ(Catalog().DumpCurrentProperties(), "");
    EXPECT_EQ(Catalog().DumpUnlockedAndClaimedAchievements(), "");
    Catalog().InitializeWithCSV("ID,initValue\n,\n", "garbage\n");
    EXPECT_EQ(Catalog().DumpCurrentProperties(), "");
    EXPECT_EQ(Catalog().DumpUnlockedAndClaimedAchievements(), "");

    Loaded();
    AchievementHelper::GMUnlockAchievement("ten");
    EXPECT_TRUE(log.Contains("Achievement unlocked"));
    EXPECT_EQ(Catalog().GetUnlockedAchievements(), std::vector<std::string>{"ten"});
    EXPECT_EQ(DeliveredChanges(), 0);
}

TEST_F(AchievementHelperTest, ShippedCatalogsLoadCompletely) {
    const auto properties = Quaverly::Utils::Resources::LoadText(GameManager::ACHIEVEMENT_PROPERTY_FILE);
    const auto achievements = Quaverly::Utils::Resources::LoadText(GameManager::ACHIEVEMENT_FILE);
    ASSERT_TRUE(properties && achievements);
    LogCapture log;
    auto& catalog = Catalog();
    catalog.InitializeWithCSV(*properties, *achievements);
    for (const auto& entry : log.Entries()) EXPECT_EQ(entry.level, Quaverly::Utils::LogLevel::Info) << entry.text;

    auto& engine = catalog.AchievementManager();
    // Every property the game reports exists.
    for (const char* reported : {"numTurnPlayed", "numTimeReplay", "numTimeContinue", "totalNoteHit",
                                 "pickDiamondInGame", "totalMiss", "songFinish", "song3Stars", "song6Stars",
                                 "turn3Stars", "turn6Stars", "numSongPlayed", "finishQuest"})
        EXPECT_NE(engine.GetPropertyValue(reported), -1) << reported;

    const auto all = catalog.GetListAchievements();
    EXPECT_EQ(all.size(), catalog.ListAchievements().size());
    EXPECT_GE(all.size(), 18u);
    const auto daily = catalog.GetListAchievements(AchievementType::RepeatDaily);
    EXPECT_GE(daily.size(), 3u);
    std::set<std::string> dailyProperties;
    for (const auto& p : engine.GetAllPropertiesData())
        if (p.tag == "daily") dailyProperties.insert(p.ID);
    for (const auto& a : all) {
        EXPECT_FALSE(a.listReward.empty()) << a.ID;
        for (const auto& r : a.listReward)
            EXPECT_TRUE(r.type == "diamond" || r.type == "life") << a.ID << " " << r.type;
        for (const auto& c : a.listConditions) {
            const Operator* op = engine.GetOperator(c.ID);
            ASSERT_NE(op, nullptr) << a.ID;
            EXPECT_TRUE(op->IsUsable()) << a.ID;
            // A daily reset resets the tested properties: daily achievements count daily properties only.
            EXPECT_EQ(a.tag == "daily", dailyProperties.count(c.propertyID) == 1) << a.ID << " " << c.propertyID;
        }
    }

    // A first song unlocks the first-song achievement.
    catalog.LogAchievement("songFinish", 1);
    EXPECT_EQ(catalog.GetUnlockedAchievements(), std::vector<std::string>{"ach_first_song"});
}
