/*
 * Checks how the player profile is loaded, guarded, changed, saved and recovered, using real files
 * in the test's writable folder. A test puts text in the profile file or leaves it out, runs
 * LoadProfile, works through the setters, and then looks at the object or parses the file again.
 * Announcements are queued, so frames must run before the counters are read. Table tests reset the
 * services for each case, but the files outlive that reset, so each loop first puts the folder
 * into the state its case needs.
 */
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "data/ScreenState.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "support/ProfileText.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
using Quaverly::Utils::MessageBus::Message;
using Quaverly::Utils::MessageBus::MessageBusType;
using Quaverly::Utils::MessageBus::MessageHandler;
using Bus = Quaverly::Utils::MessageBus::MessageBus;
namespace fs = std::filesystem;

namespace {

// Counts deliveries and ignores the payload, which is enough to tell one announcement from none or
// from several.
struct Counter {
    int count = 0;
    void On(const Message&) { ++count; }
};

class ProfileHelperTest : public Quaverly::Testing::KeyfallTest {
protected:
    // The profile is deliberately not loaded here, so that tests can look at the state before the
    // load or write a file first. The counters are subscribed once. Tests that reset the services
    // do not subscribe them again and do not read them.
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::Instance().Initialize();
        Bus::Instance().Subscribe(MessageBusType::LifeChanged, MessageHandler(&lives, &Counter::On));
        Bus::Instance().Subscribe(MessageBusType::DiamondChanged, MessageHandler(&diamonds, &Counter::On));
    }
    void TearDown() override {
        // Removed before the base teardown, because the query set in the diamond test refers to a
        // local variable of that test, which no longer exists by then.
        ScreenState::SetMainGameQuery(nullptr);
        KeyfallTest::TearDown();
    }

    ProfileHelper& Profile() { return ProfileHelper::Instance(); }
    fs::path ProfileFile() const { return Writable(GameManager::USER_DATA_FILE); }

    void WriteProfileFile(const std::string& text) {
        ASSERT_TRUE(FileSystem::WriteTextFileAtomic(ProfileFile(), text));
    }
    // The startup steps that load the profile.
    void LoadProfile() {
        Profile().Initialize();
        // The flag is checked right after the call, so the callback must have run before
        // InitializeUserData returned and must have reported success.
        bool done = false;
        Profile().InitializeUserData([&](bool ok) { done = ok; });
        ASSERT_TRUE(done);
    }
    // Parsed as ordered_json to keep the keys in file order, which one test compares. With no
    // file, the EXPECT records the failure and "{}" keeps the parser from throwing.
    nlohmann::ordered_json StoredProfile() const {
        auto text = FileSystem::ReadTextFile(ProfileFile());
        EXPECT_TRUE(text.has_value());
        return nlohmann::ordered_json::parse(text.value_or("{}"));
    }

    Counter lives, diamonds;
};

TEST_F(ProfileHelperTest, BeforeTheLoadStepEveryAccessorIsGuarded) {
    auto& p = Profile();
    // Fills the data without the load step, so that real values (7 lives, 9 diamonds) sit behind
    // the guards. Any accessor that let them through would give itself away.
    ASSERT_TRUE(p.DeserializeUserData(Quaverly::Testing::ProfileText(R"({"life":7,"diamond":9,"achievementPropertiesValueCSV":"ID,value\n"})")));
    EXPECT_TRUE(p.IsUserDataInitialized());
    EXPECT_FALSE(p.IsInit());

    EXPECT_EQ(p.CurrentLife(), 0);
    EXPECT_EQ(p.CurrentDiamond(), 0);
    // The limit before the load is a fixed 20, unlike the neutral zeros, nulls and empty strings
    // around it.
    EXPECT_EQ(p.MaxLife(), 20);
    EXPECT_EQ(p.ListHighScore(), nullptr);
    EXPECT_EQ(p.AchievementPropertiesCSV(), "");
    EXPECT_EQ(p.AchievementUnlockedAndClaimedCSV(), "");
    EXPECT_EQ(p.LastLifeCountdownUnixTimeStamp(), 0.0);

    // Setters are ignored too. The frames afterwards give a wrongly queued announcement the chance
    // to arrive before the counters are checked.
    p.SetCurrentLife(3);
    p.SetCurrentDiamond(4);
    p.SetLastLifeCountdownUnixTimeStamp(12.5);
    Platform().RunFrames(3);
    // The raw data is not behind the guard, so it is the way to see that the setters changed
    // nothing.
    EXPECT_EQ(p.RawUserData()->life, 7);
    EXPECT_EQ(p.RawUserData()->diamond, 9);
    EXPECT_EQ(p.RawUserData()->timeStartCountdown, 0.0);
    EXPECT_EQ(lives.count + diamonds.count, 0);
    EXPECT_FALSE(p.IsUserDataChanged());
    EXPECT_FALSE(fs::exists(ProfileFile()));
}

TEST_F(ProfileHelperTest, FirstStartGivesTwentyOfEachWhateverTheConfiguredMaximum) {
    // A maximum below the starting gift: the 20 lives must neither be cut to 5 nor change the
    // reported maximum.
    GameManager::Instance().EditGameConfigs().maxLifeGuestUser = 5;
    LoadProfile();
    auto& p = Profile();
    EXPECT_EQ(p.CurrentLife(), 20);
    EXPECT_EQ(p.CurrentDiamond(), 20);
    EXPECT_EQ(p.MaxLife(), 5);
    ASSERT_NE(p.ListHighScore(), nullptr);
    EXPECT_TRUE(p.ListHighScore()->empty());
    EXPECT_EQ(p.RawUserData()->lastsyncDevice, GameManager::Instance().DeviceID());
    EXPECT_FALSE(p.RawUserData()->lastsyncDevice.empty());
    // The version counts writes, so it is 0 in memory until the push below makes it 1.
    EXPECT_EQ(p.RawUserData()->dataVersion, 0);

    p.PushUserData(true);
    auto stored = StoredProfile();
    EXPECT_EQ(stored["dataVersion"], 1);
    // The file is the model's JSON, keys in declaration order.
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"life", "diamond", "listHighscore", "listBoughtSongs",
                                              "isLoggedInFacebook", "timeStartCountdown", "timeToResumeAds",
                                              "achievementPropertiesValueCSV", "achievementUnlockedAndClaimedCSV",
                                              "lastsyncDevice", "dataVersion", "isAdsRemoved", "dailyRewardClaim",
                                              "dailyAchievementsDate"}));
    // An unset achievement dump is written as null and not left out, because the loader takes a
    // missing key for damage.
    EXPECT_TRUE(stored["achievementPropertiesValueCSV"].is_null());
}

TEST_F(ProfileHelperTest, LifeChangesAnnounceOnlyRealChangesAndNeverSave) {
    LoadProfile();
    auto& p = Profile();
    // Equal to the starting stock of 20, so neither an announcement nor a changed mark may follow.
    p.SetCurrentLife(20);  // unchanged
    Platform().RunFrames(2);
    EXPECT_EQ(lives.count, 0);
    EXPECT_FALSE(p.IsUserDataChanged());

    p.SetCurrentLife(19);
    EXPECT_EQ(lives.count, 0) << "announcements are queued";
    Platform().RunFrames(2);
    EXPECT_EQ(lives.count, 1);
    // The value before the last change stays readable after delivery, so a listener can work out
    // the difference.
    EXPECT_EQ(p.OldLife(), 20);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_FALSE(fs::exists(ProfileFile())) << "setting lives must not write the profile";

    // Pushing is what clears the changed mark. Delivering the announcement does not.
    p.PushUserData(false);
    EXPECT_FALSE(p.IsUserDataChanged());
}

TEST_F(ProfileHelperTest, DiamondChangesSaveAtOnceExceptOnTheMainGameScreen) {
    bool onMainGame = false;
    // The query is asked when diamonds change, so flipping the local variable later switches the
    // rule without setting a new query.
    ScreenState::SetMainGameQuery([&] { return onMainGame; });
    LoadProfile();
    auto& p = Profile();

    p.SetCurrentDiamond(20);  // unchanged: nothing at all
    EXPECT_FALSE(fs::exists(ProfileFile()));

    // Away from the main game screen the setter writes by itself, which is why the file can be
    // read without a push.
    p.SetCurrentDiamond(25);
    EXPECT_EQ(StoredProfile()["diamond"], 25);
    EXPECT_EQ(StoredProfile()["dataVersion"], 1);
    p.SetCurrentDiamond(30);
    EXPECT_EQ(StoredProfile()["dataVersion"], 2) << "one write per change";

    onMainGame = true;
    // On the main game screen the change stays in memory: the file still says 30, the object says
    // 31, and the mark shows that a save is due.
    p.SetCurrentDiamond(31);
    EXPECT_EQ(StoredProfile()["diamond"], 30) << "diamonds picked up in a run wait for the next save";
    EXPECT_EQ(p.CurrentDiamond(), 31);
    EXPECT_TRUE(p.IsUserDataChanged());

    Platform().RunFrames(2);
    // Three real changes (25, 30, 31) give three messages. Saving or not makes no difference to
    // announcing, and setting 20 again at the start does not count.
    EXPECT_EQ(diamonds.count, 3);
    EXPECT_EQ(p.OldDiamond(), 30);
}

TEST_F(ProfileHelperTest, EveryWriteCountsOnceAndStampsThisDevice) {
    WriteProfileFile(Quaverly::Testing::ProfileText(R"({"life":3,"diamond":4,"lastsyncDevice":"another-phone","dataVersion":41})"));
    LoadProfile();
    auto& p = Profile();
    EXPECT_EQ(p.RawUserData()->lastsyncDevice, "another-phone") << "loading keeps the stored stamp";
    // Version 41 plus two writes gives 43. The device stamp changes with the first write and not
    // with the load, so a profile from another phone can still be recognised in between.
    p.PushUserData();
    p.PushUserData();  // no change in between: still one step
    auto stored = StoredProfile();
    EXPECT_EQ(stored["dataVersion"], 43);
    EXPECT_EQ(stored["lastsyncDevice"], GameManager::Instance().DeviceID());
    EXPECT_EQ(stored["life"], 3);
}

TEST_F(ProfileHelperTest, MaximumLifeFollowsTheLinkedFlagOfTheStoredProfile) {
    struct Case {
        const char* profile;
        int expected;
    };
    for (const Case& c : {Case{R"({"isLoggedInFacebook":true})", 9}, Case{R"({"isLoggedInFacebook":false})", 6},
                          Case{R"({})", 6}}) {
        Quaverly::Utils::SingletonRegistry::ResetAll();
        // Set after the reset, so that the limits reach the GameManager that the load will use. 9
        // and 6 differ from each other and from the fallback of 20, so a wrong source shows.
        GameManager::Instance().EditGameConfigs().maxLifeLinkedUser = 9;
        GameManager::Instance().EditGameConfigs().maxLifeGuestUser = 6;
        WriteProfileFile(Quaverly::Testing::ProfileText(c.profile));
        LoadProfile();
        EXPECT_EQ(ProfileHelper::Instance().MaxLife(), c.expected) << c.profile;
    }
}

// The damaged files kept aside as "<profile>.corrupt-<time>".
std::vector<fs::path> KeptAside(const fs::path& folder) {
    std::vector<fs::path> kept;
    // rfind with position 0 can match only at the very start, which makes this a prefix test. The
    // folder is listed in no particular order, so callers check for exactly one result before
    // taking the first.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(std::string(GameManager::USER_DATA_FILE) + ".corrupt-", 0) == 0)
            kept.push_back(entry.path());
    return kept;
}

TEST_F(ProfileHelperTest, ExtraKeysAreIgnored) {
    // Unknown keys appear at the top level and inside a record, since both readers must skip them.
    // The record names no score, so ProfileText has to complete it, or it would count as damaged.
    WriteProfileFile(Quaverly::Testing::ProfileText(R"({"life":2,"extra":{"nested":[1,2]},"listBoughtSongs":["S4"],"future":"x",
                        "listHighscore":[{"itemName":"S1","highestStar":2,"unknown":1}]})"));
    LoadProfile();
    const auto* data = Profile().RawUserData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->life, 2);
    EXPECT_EQ(data->listBoughtSongs, std::vector<std::string>{"S4"});
    ASSERT_EQ(data->listHighscore.size(), 1u);
    EXPECT_EQ(data->listHighscore[0].highestStar, 2);
    EXPECT_FALSE(data->achievementPropertiesValueCSV.has_value());
    EXPECT_TRUE(Profile().RestoreNotice().empty());
}

// A profile written before the remove-ads package existed has no such key: it reads, without it.
TEST_F(ProfileHelperTest, AProfileOfAnOlderGameWithoutTheRemoveAdsFlagReads) {
    auto json = nlohmann::ordered_json::parse(Quaverly::Testing::ProfileText(R"({"diamond":55})"));
    // Taken out of an otherwise complete profile, so the absence of this one key is what is
    // tested. Unlike the keys removed in the next test, it must not trigger a recovery.
    json.erase("isAdsRemoved");
    WriteProfileFile(json.dump());
    LoadProfile();
    EXPECT_EQ(Profile().CurrentDiamond(), 55);
    EXPECT_FALSE(Profile().IsAdsRemoved());
    EXPECT_TRUE(Profile().RestoreNotice().empty());
}

// A field that is missing or null is damage, like a wrong type: the last good copy comes back,
// the damaged file is kept aside, and the player is told; the copy is never overwritten with
// defaults.
TEST_F(ProfileHelperTest, AMissingOrNullFieldMakesTheProfileUnreadable) {
    LoadProfile();
    // 777 differs from the default of 20, so a restored profile cannot be mistaken for a fresh
    // one. The records are then added straight to the list, which saves nothing, hence the push
    // after them.
    Profile().SetCurrentDiamond(777);
    Profile().ListHighScore()->push_back({900, 2, 1, "S1"});
    Profile().ListHighScore()->push_back({400, 1, 0, "S2"});
    Profile().PushUserData();
    const auto good = StoredProfile();

    struct Damage {
        const char* what;
        std::vector<std::string> removed;
        std::vector<std::string> nulled;
        bool inRecord = false;
    };
    const std::vector<Damage> damages = {
        {"diamonds and best scores removed", {"diamond", "listHighscore"}, {}},
        {"lives removed", {"life"}, {}},
        {"an achievement dump removed", {"achievementPropertiesValueCSV"}, {}},
        {"diamonds null", {}, {"diamond"}},
        {"the bought songs null", {}, {"listBoughtSongs"}},
        {"a record without its score", {"highestScore"}, {}, true},
        {"a record with a null song", {}, {"itemName"}, true},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        Quaverly::Utils::SingletonRegistry::ResetAll();
        // Files kept from the previous case must go, or the count of exactly one below would fail.
        // The good copy stays, as each case restores from it.
        for (const auto& kept : KeptAside(Platform().WritableFolder())) fs::remove(kept);
        auto damaged = good;
        // Points either at the first best score or at the whole profile, so the same two loops can
        // damage both levels.
        auto& target = d.inRecord ? damaged["listHighscore"][0] : damaged;
        for (const auto& key : d.removed) target.erase(key);
        for (const auto& key : d.nulled) target[key] = nullptr;
        WriteProfileFile(damaged.dump());
        // Captured before the load, because the error is logged while loading.
        LogCapture log;
        LoadProfile();

        EXPECT_TRUE(log.Contains(LogLevel::Error, "Could not de-serialize user data..."));
        EXPECT_EQ(Profile().CurrentDiamond(), 777);
        ASSERT_EQ(Profile().ListHighScore()->size(), 2u);
        // The second record was not touched by the damage, yet it must be there too: the copy
        // comes back whole and is not mixed with what the damaged file still holds.
        EXPECT_EQ(Profile().ListHighScore()->at(1), (ScoreItemModel{400, 1, 0, "S2"}));
        EXPECT_EQ(Profile().RestoreNotice(), ProfileHelper::NoticeRestoredFromCopy());
        const auto kept = KeptAside(Platform().WritableFolder());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or(""), damaged.dump());
        // Both files hold the player's diamonds again.
        EXPECT_EQ(StoredProfile()["diamond"], 777);
        // The copy must still hold 777 after the load. If defaults had been saved first, they
        // would have replaced the last good state in both files.
        const auto copy = FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_BACKUP_FILE));
        ASSERT_TRUE(copy.has_value());
        EXPECT_EQ(nlohmann::ordered_json::parse(*copy)["diamond"], 777);
    }
}

TEST_F(ProfileHelperTest, ADamagedProfileComesBackFromItsLastGoodCopy) {
    // A player with progress saves once: the profile and its copy are written.
    LoadProfile();
    Profile().SetCurrentDiamond(1234);
    Profile().ListHighScore()->push_back({900, 2, 1, "S1"});
    Profile().PushUserData();
    ASSERT_TRUE(fs::exists(Writable(GameManager::USER_DATA_BACKUP_FILE)));
    // A save writes the same text to both files, so either one can stand in for the other.
    EXPECT_EQ(FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_BACKUP_FILE)),
              FileSystem::ReadTextFile(ProfileFile()));

    // No text means that the profile file is deleted. With a copy present this must count as a
    // loss to recover from, not as a first start with 20 diamonds.
    const std::vector<std::pair<std::string, std::optional<std::string>>> damages = {
        {"one field of the wrong type", R"({"life":5,"diamond":"lots"})"},
        {"an empty file", ""},
        {"a file cut short", R"({"life":5,"diamond":12)"},
        {"the file gone", std::nullopt},
    };
    for (const auto& [what, text] : damages) {
        SCOPED_TRACE(what);
        Quaverly::Utils::SingletonRegistry::ResetAll();
        for (const auto& kept : KeptAside(Platform().WritableFolder())) fs::remove(kept);
        if (text) WriteProfileFile(*text);
        else fs::remove(ProfileFile());
        LogCapture log;
        LoadProfile();

        EXPECT_EQ(Profile().CurrentDiamond(), 1234);
        ASSERT_EQ(Profile().ListHighScore()->size(), 1u);
        EXPECT_EQ(Profile().ListHighScore()->front(), (ScoreItemModel{900, 2, 1, "S1"}));
        EXPECT_EQ(Profile().RestoreNotice(), ProfileHelper::NoticeRestoredFromCopy());
        EXPECT_TRUE(log.Contains(LogLevel::Warning, ProfileHelper::NoticeRestoredFromCopy())) << "told once, in the log";
        const auto kept = KeptAside(Platform().WritableFolder());
        // A deleted file leaves nothing to set aside. An empty one does exist, and so is kept like
        // the other damaged texts.
        ASSERT_EQ(kept.size(), text ? 1u : 0u);
        if (text) {
            EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or("?"), *text) << "kept byte for byte";
        }
        // Written back at once, so a crash now loses nothing.
        EXPECT_EQ(StoredProfile()["diamond"], 1234);
    }
}

TEST_F(ProfileHelperTest, WithoutAGoodCopyEveryFieldThatStillReadsIsKept) {
    struct Case {
        const char* what;
        std::string text;
        int32_t life, diamond;
        std::vector<std::string> bought;
        size_t records;
        // Empty means that the exact wording is not compared. The general check for the damage
        // message still applies to such a case.
        std::string notice;
    };
    const std::string record = R"({"highestScore":900,"highestStar":2,"highestCrown":0,"itemName":"S1"})";
    // What reads is kept, the rest falls back to its default. "lots" resets the diamonds to 20 but
    // leaves 5 lives and S4. A cut string is dropped while the finished S4 before it stays. A
    // number at the cut is not taken either: 12 might be the start of 1200, so the diamonds become
    // 20. A text that is no object at all gives a fresh profile.
    const std::vector<Case> cases = {
        {"one field of the wrong type",
         R"({"life":5,"diamond":"lots","listHighscore":[)" + record +
             R"(],"listBoughtSongs":["S4"],"isLoggedInFacebook":false,"timeStartCountdown":0,"timeToResumeAds":0,)"
             R"("achievementPropertiesValueCSV":null,"achievementUnlockedAndClaimedCSV":null,"lastsyncDevice":"d","dataVersion":3})",
         5, 20, {"S4"}, 1,
         "Your saved progress was damaged and only part of it could be restored. These were reset: diamonds."},
        {"cut short inside the bought songs", R"({"life":5,"diamond":1200,"listHighscore":[)" + record + R"(],"listBoughtSongs":["S4","S)",
         5, 1200, {"S4"}, 1, ""},
        {"cut short inside a number", R"({"life":5,"diamond":12)", 5, 20, {}, 0, ""},
        {"a record of the wrong shape", R"({"life":5,"diamond":30,"listHighscore":[)" + record + R"(,{"highestScore":"x","itemName":"S2"},7]})",
         5, 30, {}, 2, ""},
        {"not an object", "[1,2,3]", 20, 20, {}, 0, ProfileHelper::NoticeNotRestored()},
        {"not text", "\x01\x02 binary", 20, 20, {}, 0, ProfileHelper::NoticeNotRestored()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Quaverly::Utils::SingletonRegistry::ResetAll();
        // Empties the whole folder, the backup included. With a copy left over from the previous
        // case, the load would restore that one instead of picking out single fields.
        for (const auto& entry : fs::directory_iterator(Platform().WritableFolder())) fs::remove_all(entry.path());
        WriteProfileFile(c.text);
        LogCapture log;
        LoadProfile();

        EXPECT_TRUE(log.Contains(LogLevel::Error, "Could not de-serialize user data..."));
        auto& p = ProfileHelper::Instance();
        EXPECT_EQ(p.CurrentLife(), c.life);
        EXPECT_EQ(p.CurrentDiamond(), c.diamond);
        EXPECT_EQ(*p.ListBoughtSongs(), c.bought);
        ASSERT_EQ(p.ListHighScore()->size(), c.records);
        if (c.records) {
            EXPECT_EQ(p.ListHighScore()->front(), (ScoreItemModel{900, 2, 0, "S1"}));
        }
        // A record keeps its song and the values that read; one without a song is dropped.
        if (c.records > 1) {
            // The score "x" does not read and becomes 0, but the song S2 keeps its record. The
            // bare 7 in the same list has no song and is dropped, so two records remain.
            EXPECT_EQ(p.ListHighScore()->at(1), (ScoreItemModel{0, 0, 0, "S2"}));
        }
        if (!c.notice.empty()) {
            EXPECT_EQ(p.RestoreNotice(), c.notice);
        }
        EXPECT_NE(p.RestoreNotice().find("Your saved progress was damaged"), std::string::npos);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, p.RestoreNotice()));
        // Whether the stamp was read from the file or lost with it, the recovered profile must
        // name a device.
        EXPECT_EQ(p.RawUserData()->lastsyncDevice.empty(), false);

        const auto kept = KeptAside(Platform().WritableFolder());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or(""), c.text) << "kept byte for byte";
        EXPECT_TRUE(log.Contains(LogLevel::Warning, kept[0].string())) << "the log says where";
        // What came back is saved at once as a sound profile, and the kept file is left alone.
        EXPECT_EQ(StoredProfile()["diamond"], c.diamond);
        // Parse is the strict reader, so it also proves that the fields missing from the damaged
        // text were filled in before writing.
        EXPECT_TRUE(UserDataModel::Parse(FileSystem::ReadTextFile(ProfileFile()).value_or("")).has_value());
        p.PushUserData();
        EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or(""), c.text);
    }
}

TEST_F(ProfileHelperTest, NumbersAreHeldToTheirRangesOnLoad) {
    // 5000000000 does not fit into 32 bits, so it has to be limited before it is narrowed, or it
    // would wrap to some other number. The version sits exactly at its upper limit, which is in
    // range, so the notice does not mention it.
    WriteProfileFile(Quaverly::Testing::ProfileText(R"({"life":5000000000,"diamond":-5,"listHighscore":[)"
                     R"({"highestScore":-3,"highestStar":99,"highestCrown":2147483647,"itemName":"S1"},)"
                     R"({"highestScore":7,"highestStar":-4,"highestCrown":1,"itemName":"S2"}],)"
                     R"("timeStartCountdown":-1.5,"timeToResumeAds":-9,"dataVersion":2147483647})"));
    LogCapture log;
    LoadProfile();
    // Comes after the load, since the totals are worked out from the loaded list.
    HighScoreManager::Instance().Initialize();
    auto& p = Profile();
    // The file reads, but the player is told which of their numbers were changed.
    EXPECT_EQ(p.RestoreNotice(), "Some saved numbers were out of range and were held to their limits: lives, diamonds, "
                                 "life timer, ad pause and best scores.");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, p.RestoreNotice()));
    EXPECT_EQ(p.CurrentLife(), UserDataModel::MAX_COUNT);
    EXPECT_EQ(p.CurrentDiamond(), 0);
    // 99 stars and 2147483647 crowns are both held to 3, and the score of -3 to 0. Together with
    // the second record that gives 3 + 1 = 4 crowns and 3 + 0 = 3 stars.
    EXPECT_EQ(p.ListHighScore()->at(0), (ScoreItemModel{0, 3, 3, "S1"}));
    EXPECT_EQ(p.ListHighScore()->at(1), (ScoreItemModel{7, 0, 1, "S2"}));
    EXPECT_EQ(HighScoreManager::Instance().TotalCrowns(), 4);
    EXPECT_EQ(HighScoreManager::Instance().TotalStars(), 3);
    EXPECT_EQ(p.LastLifeCountdownUnixTimeStamp(), 0.0);
    EXPECT_EQ(p.TimeToResumeAds(), 0);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "held to their limits"));

    // The save counter stays at the top of its range instead of wrapping.
    p.PushUserData();
    EXPECT_EQ(StoredProfile()["dataVersion"], 2147483647);
    // A list put in place behind the loader's back still cannot wrap the totals.
    p.SetListHighScore({{0, 0, 2147483647, "A"}, {0, 0, 5, "B"}});
    HighScoreManager::Instance().RefreshMetric();
    EXPECT_EQ(HighScoreManager::Instance().TotalCrowns(), 2147483647);
}

TEST_F(ProfileHelperTest, AFailedWriteKeepsTheOldFile) {
    LoadProfile();
    ProfileHelper::Instance().PushUserData();
    const auto before = FileSystem::ReadTextFile(ProfileFile());
    // A hook that returns false makes the write fail, as a full disk would.
    FileSystem::SetWriteHook([](const fs::path&, size_t) { return false; });
    // Changes the data in memory first, so that a write that did get through would leave a
    // different file and fail the comparison.
    ProfileHelper::Instance().SetCurrentLife(1);
    EXPECT_FALSE(GameManager::Instance().SaveUserData());
    // Taken off before the test ends, so that later writes work again.
    FileSystem::SetWriteHook(nullptr);
    EXPECT_EQ(FileSystem::ReadTextFile(ProfileFile()), before);
}

TEST_F(ProfileHelperTest, AchievementChangesMarkTheProfileAndPushWithoutProfileWarns) {
    {
        LogCapture log;
        // Even a forced push must do nothing without a loaded profile: it warns and leaves no file
        // that the next start would read as a player's progress.
        ProfileHelper::Instance().PushUserData(true);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "Trying to push null data. No-go."));
        EXPECT_FALSE(fs::exists(ProfileFile()));
    }
    LoadProfile();
    // The helper learns of achievement changes over the bus, so the mark appears after the frames
    // and not with the call. The load must come first, since without a profile there is nothing to
    // mark.
    Bus::Annouce(Message(MessageBusType::AchievementDataChanged));
    Platform().RunFrames(2);
    EXPECT_TRUE(ProfileHelper::Instance().IsUserDataChanged());
    ProfileHelper::Instance().PushUserData();
    EXPECT_FALSE(ProfileHelper::Instance().IsUserDataChanged());
}

TEST_F(ProfileHelperTest, CountdownStampAndAdHoldBackMarkChangesOnlyWhenTheyDiffer) {
    LoadProfile();
    auto& p = Profile();
    // Equal to the value of a new profile, so it must not mark a change.
    p.SetLastLifeCountdownUnixTimeStamp(0.0);
    EXPECT_FALSE(p.IsUserDataChanged());
    // The quarter second can be held exactly in a double, so the comparison below can demand the
    // same value and would notice a cut to whole seconds.
    p.SetLastLifeCountdownUnixTimeStamp(1767052800.25);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_EQ(p.LastLifeCountdownUnixTimeStamp(), 1767052800.25);
    // Clears the mark, so that the next check can be answered only by the ad time.
    p.PushUserData();
    p.SetTimeToResumeAds(1767056400);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_EQ(p.TimeToResumeAds(), 1767056400);
}

}  // namespace
