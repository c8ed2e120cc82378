// A profile full of progress survives the end of the process: everything is saved, every
// singleton is destroyed, the startup steps run again and the same state comes back.
#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <string>

using namespace Quaverly::Keyfall;
using Bus = Quaverly::Utils::MessageBus::MessageBus;

namespace {

// Runs the startup steps, changes the profile, wipes every singleton and runs the startup again,
// so the state found afterwards can only have come from what was written out. The fixture splits
// startup in two: loading everything up to the profile, then feeding the profile's stored
// achievement dumps to the achievement engine. The first test uses both halves and compares the
// state on either side of the restart. The second stops between them, when the file holds progress
// the engine does not have yet, and checks that saving there loses nothing.
constexpr const char* PROPERTIES = "ID,initValue\nsongFinish,0\nnotesHit,0\n";
// "first" unlocks at songFinish 1 (1 > 0) and pays 5 diamonds; "hundred" needs notesHit above 99,
// so the 42 logged below leaves it locked with partial progress. Doubled quotes are CSV escaping
// for the JSON inside a quoted field.
constexpr const char* ACHIEVEMENTS =
    "ID,title,description,icon,conditions,rewards,active,hidden\n"
    "first,First song,Finish a song,,\"[[\"\"songFinish\"\",\"\">\"\",0]]\",\"[[5,\"\"diamond\"\"]]\",x,\n"
    "hundred,Hundred,Hit 100 notes,,\"[[\"\"notesHit\"\",\"\">\"\",99]]\",,x,\n";

class ProfileRestartTest : public Quaverly::Testing::KeyfallTest {
protected:
    // The parts of the startup sequence that bring the saved state back.
    void Start() {
        // The order matters: the restore reads its dumps from the profile, which this call loads.
        LoadUpToTheProfile();
        RestoreAchievements();
        Platform().RunFrames(5);
    }
    // Every step but the achievement restore, which the startup does last.
    void LoadUpToTheProfile() {
        Bus::Instance().Initialize();
        auto& game = GameManager::Instance();
        game.LoadLocalGameData();
        game.SaveGameData();
        game.Initialize();
        game.LoadLocalGameVersions();
        game.LoadGameConfigDataFromLocal();
        game.LoadLocalAchievementData();
        // The fixed catalogs go in after the local load and before the refresh, so the refresh
        // works from them and the tests can rely on exact ids, limits and rewards.
        game.SetRawAchievementCatalogs(PROPERTIES, ACHIEVEMENTS);
        AchievementHelper::Instance().RefreshAchievementData(nullptr, nullptr);
        auto& profile = ProfileHelper::Instance();
        profile.Initialize();
        profile.InitializeUserData();
        HighScoreManager::Instance().Initialize();
    }
    void RestoreAchievements() {
        auto& profile = ProfileHelper::Instance();
        // Both dumps are needed. If either is empty the restore is skipped and the engine keeps
        // its current values.
        if (!profile.AchievementPropertiesCSV().empty() && !profile.AchievementUnlockedAndClaimedCSV().empty())
            AchievementHelper::Instance().RestoreAchievementDataFromDump(profile.AchievementPropertiesCSV(),
                                                                         profile.AchievementUnlockedAndClaimedCSV());
    }
    // The property dump in the profile file.
    std::string StoredPropertyDump() const {
        // Reads the file rather than the profile object, so the tests see what a save really
        // wrote. The bracketed fallback texts contain no property and show up in the failure
        // message.
        auto text = Quaverly::Utils::FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE));
        if (!text) return "<no profile file>";
        // On this non-const object a missing key yields null instead of throwing, which the string
        // check then turns into "<no dump>".
        const auto dump = nlohmann::json::parse(*text)["achievementPropertiesValueCSV"];
        return dump.is_string() ? dump.get<std::string>() : "<no dump>";
    }
};

TEST_F(ProfileRestartTest, EverythingSavedLoadsBackEqual) {
    Start();
    auto& profile = ProfileHelper::Instance();
    auto& scores = HighScoreManager::Instance();
    auto& achievements = AchievementHelper::Instance();

    // A session's worth of progress.
    ASSERT_TRUE(scores.UpdateHighScore("S1", 1200, ScoreType::Score));
    scores.UpdateHighScore("S1", 2, ScoreType::Crown);
    scores.UpdateHighScore("S1", 3, ScoreType::Star);
    scores.UpdateHighScore("S3", 80, ScoreType::Score);
    scores.UpdateHighScore("S3", 1, ScoreType::Star);
    profile.ListBoughtSongs()->push_back("S4");
    profile.ListBoughtSongs()->push_back("S7");
    profile.SetCurrentLife(17);
    // The fraction .75 is exact in binary, so the plain equality check after loading is valid and
    // would expose rounding to whole seconds.
    profile.SetLastLifeCountdownUnixTimeStamp(1767052800.75);
    profile.SetTimeToResumeAds(1767060000);
    achievements.LogAchievement("songFinish", 1);
    achievements.LogAchievement("notesHit", 42);
    ASSERT_TRUE(achievements.AchievementManager().GetAchievement("first")->IsUnlocked());
    ASSERT_TRUE(achievements.ClaimAchievement("first", AchievementHelper::PayRewards));
    EXPECT_EQ(profile.CurrentDiamond(), 25) << "the claimed reward";
    auto& game = GameManager::Instance();
    // StoreLastPlayLevel has no argument; the song id reaches it through the session's current
    // level.
    game.SessionData().currentLevel = std::make_shared<LevelDataModel>();
    game.SessionData().currentLevel->songData.storeID = "S3";
    game.StoreLastPlayLevel();
    AchievementHelper::Instance().SaveAchievementValue();
    profile.PushUserData(true);
    Platform().RunFrames(5);

    // A copy, not a pointer: the reset destroys the profile that owns the original. The references
    // taken above dangle after it too, which is why later checks call Instance() again.
    const UserDataModel saved = *profile.RawUserData();
    const int32_t stars = scores.TotalStars(), crowns = scores.TotalCrowns();
    const std::string propertyDump = achievements.DumpCurrentProperties();
    const std::string unlockedDump = achievements.DumpUnlockedAndClaimedAchievements();
    const int32_t starts = game.GameData().numStart;

    Quaverly::Utils::SingletonRegistry::ResetAll();
    Start();

    const auto* loaded = ProfileHelper::Instance().RawUserData();
    ASSERT_NE(loaded, nullptr);
    // Equality alone would also pass if a change had never reached the profile before the copy, so
    // literal values are checked as well.
    EXPECT_EQ(*loaded, saved);
    // Five score updates give two entries, one per song, since a song's score, crowns and stars
    // share a record.
    EXPECT_EQ(loaded->listHighscore.size(), 2u);
    EXPECT_EQ(loaded->listBoughtSongs, (std::vector<std::string>{"S4", "S7"}));
    EXPECT_EQ(loaded->timeStartCountdown, 1767052800.75);
    EXPECT_EQ(ProfileHelper::Instance().CurrentLife(), 17);
    EXPECT_EQ(ProfileHelper::Instance().CurrentDiamond(), 25);
    EXPECT_EQ(HighScoreManager::Instance().TotalStars(), stars);
    EXPECT_EQ(HighScoreManager::Instance().TotalCrowns(), crowns);
    // S1 has 3 stars and S3 has 1; the 2 crowns are all from S1.
    EXPECT_EQ(stars, 4);
    EXPECT_EQ(crowns, 2);
    EXPECT_EQ(HighScoreManager::Instance().GetHighScore("S1", ScoreType::Score), 1200);

    auto& restored = AchievementHelper::Instance();
    EXPECT_EQ(restored.DumpCurrentProperties(), propertyDump);
    EXPECT_EQ(restored.DumpUnlockedAndClaimedAchievements(), unlockedDump);
    EXPECT_EQ(restored.AchievementManager().GetPropertyValue("notesHit"), 42);
    // The claimed mark must come back along with the unlock, or each restart would pay the 5
    // diamonds again.
    EXPECT_FALSE(restored.ClaimAchievement("first", AchievementHelper::PayRewards)) << "already claimed";
    EXPECT_EQ(ProfileHelper::Instance().CurrentDiamond(), 25);

    EXPECT_EQ(GameManager::Instance().GameData().numStart, starts + 1);
    EXPECT_EQ(GameManager::Instance().GameData().lastPlaySongID, "S3");
    EXPECT_EQ(GameManager::Instance().RawPropertyDump(), propertyDump) << "the dump files were written too";
    EXPECT_EQ(GameManager::Instance().RawAchievementDump(), unlockedDump);
}

TEST_F(ProfileRestartTest, ASaveBeforeTheAchievementRestoreKeepsTheStoredProgress) {
    Start();
    AchievementHelper::Instance().LogAchievement("songFinish", 1);
    AchievementHelper::Instance().LogAchievement("notesHit", 42);
    ProfileHelper::Instance().PushUserData(true);
    ASSERT_NE(StoredPropertyDump().find("notesHit,42"), std::string::npos) << StoredPropertyDump();

    // Paused while the engine still holds the fresh state: every save path keeps the stored dumps.
    Quaverly::Utils::SingletonRegistry::ResetAll();
    LoadUpToTheProfile();
    // Confirms the risky state: the engine has 0 while the file has 42, so a save that dumped the
    // engine now would erase the progress.
    ASSERT_EQ(AchievementHelper::Instance().AchievementManager().GetPropertyValue("notesHit"), 0);
    Quaverly::Utils::Engine::Instance().SetApplicationPaused(true);
    Quaverly::Utils::Engine::Instance().SetApplicationPaused(false);
    AchievementHelper::Instance().SaveAchievementValue();
    ProfileHelper::Instance().PushUserData(true);
    EXPECT_NE(StoredPropertyDump().find("notesHit,42"), std::string::npos) << StoredPropertyDump();

    // Once restored, the engine's state is saved again.
    RestoreAchievements();
    EXPECT_EQ(AchievementHelper::Instance().AchievementManager().GetPropertyValue("notesHit"), 42);
    AchievementHelper::Instance().LogAchievement("notesHit", 1);
    ProfileHelper::Instance().PushUserData(true);
    // 42 restored plus 1 gives 43. A 1 would mean counting began from the fresh state, and a 42
    // that saves were still being held back.
    EXPECT_NE(StoredPropertyDump().find("notesHit,43"), std::string::npos) << StoredPropertyDump();
}

}  // namespace
