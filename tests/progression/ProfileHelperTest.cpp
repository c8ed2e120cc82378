#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "data/ScreenState.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/ProfileHelper.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <filesystem>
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

struct Counter {
    int count = 0;
    void On(const Message&) { ++count; }
};

class ProfileHelperTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::Instance().Initialize();
        Bus::Instance().Subscribe(MessageBusType::LifeChanged, MessageHandler(&lives, &Counter::On));
        Bus::Instance().Subscribe(MessageBusType::DiamondChanged, MessageHandler(&diamonds, &Counter::On));
    }
    void TearDown() override {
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
        bool done = false;
        Profile().InitializeUserData([&](bool ok) { done = ok; });
        ASSERT_TRUE(done);
    }
    nlohmann::ordered_json StoredProfile() const {
        auto text = FileSystem::ReadTextFile(ProfileFile());
        EXPECT_TRUE(text.has_value());
        return nlohmann::ordered_json::parse(text.value_or("{}"));
    }

    Counter lives, diamonds;
};

TEST_F(ProfileHelperTest, BeforeTheLoadStepEveryAccessorIsGuarded) {
    auto& p = Profile();
    ASSERT_TRUE(p.DeserializeUserData(R"({"life":7,"diamond":9,"achievementPropertiesValueCSV":"ID,value\n"})"));
    EXPECT_TRUE(p.IsUserDataInitialized());
    EXPECT_FALSE(p.IsInit());

    EXPECT_EQ(p.CurrentLife(), 0);
    EXPECT_EQ(p.CurrentDiamond(), 0);
    EXPECT_EQ(p.MaxLife(), 20);
    EXPECT_EQ(p.ListHighScore(), nullptr);
    EXPECT_EQ(p.AchievementPropertiesCSV(), "");
    EXPECT_EQ(p.AchievementUnlockedAndClaimedCSV(), "");
    EXPECT_EQ(p.LastLifeCountdownUnixTimeStamp(), 0.0);

    p.SetCurrentLife(3);
    p.SetCurrentDiamond(4);
    p.SetLastLifeCountdownUnixTimeStamp(12.5);
    Platform().RunFrames(3);
    EXPECT_EQ(p.RawUserData()->life, 7);
    EXPECT_EQ(p.RawUserData()->diamond, 9);
    EXPECT_EQ(p.RawUserData()->timeStartCountdown, 0.0);
    EXPECT_EQ(lives.count + diamonds.count, 0);
    EXPECT_FALSE(p.IsUserDataChanged());
    EXPECT_FALSE(fs::exists(ProfileFile()));
}

TEST_F(ProfileHelperTest, FirstStartGivesTwentyOfEachWhateverTheConfiguredMaximum) {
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
                                              "lastsyncDevice", "dataVersion", "isAdsRemoved"}));
    EXPECT_TRUE(stored["achievementPropertiesValueCSV"].is_null());
}

TEST_F(ProfileHelperTest, LifeChangesAnnounceOnlyRealChangesAndNeverSave) {
    LoadProfile();
    auto& p = Profile();
    p.SetCurrentLife(20);  // unchanged
    Platform().RunFrames(2);
    EXPECT_EQ(lives.count, 0);
    EXPECT_FALSE(p.IsUserDataChanged());

    p.SetCurrentLife(19);
    EXPECT_EQ(lives.count, 0) << "announcements are queued";
    Platform().RunFrames(2);
    EXPECT_EQ(lives.count, 1);
    EXPECT_EQ(p.OldLife(), 20);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_FALSE(fs::exists(ProfileFile())) << "setting lives must not write the profile";

    p.PushUserData(false);
    EXPECT_FALSE(p.IsUserDataChanged());
}

TEST_F(ProfileHelperTest, DiamondChangesSaveAtOnceExceptOnTheMainGameScreen) {
    bool onMainGame = false;
    ScreenState::SetMainGameQuery([&] { return onMainGame; });
    LoadProfile();
    auto& p = Profile();

    p.SetCurrentDiamond(20);  // unchanged: nothing at all
    EXPECT_FALSE(fs::exists(ProfileFile()));

    p.SetCurrentDiamond(25);
    EXPECT_EQ(StoredProfile()["diamond"], 25);
    EXPECT_EQ(StoredProfile()["dataVersion"], 1);
    p.SetCurrentDiamond(30);
    EXPECT_EQ(StoredProfile()["dataVersion"], 2) << "one write per change";

    onMainGame = true;
    p.SetCurrentDiamond(31);
    EXPECT_EQ(StoredProfile()["diamond"], 30) << "diamonds picked up in a run wait for the next save";
    EXPECT_EQ(p.CurrentDiamond(), 31);
    EXPECT_TRUE(p.IsUserDataChanged());

    Platform().RunFrames(2);
    EXPECT_EQ(diamonds.count, 3);
    EXPECT_EQ(p.OldDiamond(), 30);
}

TEST_F(ProfileHelperTest, EveryWriteCountsOnceAndStampsThisDevice) {
    WriteProfileFile(R"({"life":3,"diamond":4,"lastsyncDevice":"another-phone","dataVersion":41})");
    LoadProfile();
    auto& p = Profile();
    EXPECT_EQ(p.RawUserData()->lastsyncDevice, "another-phone") << "loading keeps the stored stamp";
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
        GameManager::Instance().EditGameConfigs().maxLifeLinkedUser = 9;
        GameManager::Instance().EditGameConfigs().maxLifeGuestUser = 6;
        WriteProfileFile(c.profile);
        LoadProfile();
        EXPECT_EQ(ProfileHelper::Instance().MaxLife(), c.expected) << c.profile;
    }
}

TEST_F(ProfileHelperTest, ExtraKeysAreIgnoredAndMissingOnesReadAsZero) {
    WriteProfileFile(R"({"life":2,"extra":{"nested":[1,2]},"listBoughtSongs":["S4"],"future":"x",
                        "listHighscore":[{"itemName":"S1","highestStar":2,"unknown":1}]})");
    LoadProfile();
    const auto* data = Profile().RawUserData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->life, 2);
    EXPECT_EQ(data->diamond, 0);
    EXPECT_EQ(data->listBoughtSongs, std::vector<std::string>{"S4"});
    ASSERT_EQ(data->listHighscore.size(), 1u);
    EXPECT_EQ(data->listHighscore[0].highestStar, 2);
    EXPECT_EQ(data->listHighscore[0].highestScore, 0);
    EXPECT_FALSE(data->achievementPropertiesValueCSV.has_value());
}

TEST_F(ProfileHelperTest, AnUnreadableProfileIsKeptBesideTheNewOne) {
    const std::vector<std::string> unreadable = {
        R"({"life":5,"diamond":1200,"listBoughtSongs":["S4"],)",  // cut short
        R"({"life":5,"diamond":"lots"})",                        // wrong type: must not become 0 diamonds
        R"([1,2,3])",
        "\x01\x02 binary",
    };
    for (const auto& text : unreadable) {
        Quaverly::Utils::SingletonRegistry::ResetAll();
        for (const auto& entry : fs::directory_iterator(Platform().WritableFolder())) fs::remove_all(entry.path());
        WriteProfileFile(text);
        LogCapture log;
        LoadProfile();

        EXPECT_TRUE(log.Contains(LogLevel::Error, "Could not de-serialize user data...")) << text;
        EXPECT_EQ(ProfileHelper::Instance().CurrentDiamond(), 20) << "a new profile is installed";
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(Platform().WritableFolder()))
            if (entry.path().filename().string().rfind(std::string(GameManager::USER_DATA_FILE) + ".corrupt-", 0) == 0)
                kept.push_back(entry.path());
        ASSERT_EQ(kept.size(), 1u) << text;
        EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or(""), text) << "kept byte for byte";
        EXPECT_TRUE(log.Contains(LogLevel::Warning, kept[0].string())) << "the log says where";

        ProfileHelper::Instance().PushUserData();
        EXPECT_EQ(StoredProfile()["diamond"], 20);
        EXPECT_EQ(FileSystem::ReadTextFile(kept[0]).value_or(""), text) << "the save leaves the kept file alone";
    }
}

TEST_F(ProfileHelperTest, AFailedWriteKeepsTheOldFile) {
    LoadProfile();
    ProfileHelper::Instance().PushUserData();
    const auto before = FileSystem::ReadTextFile(ProfileFile());
    FileSystem::SetWriteHook([](const fs::path&, size_t) { return false; });
    ProfileHelper::Instance().SetCurrentLife(1);
    EXPECT_FALSE(GameManager::Instance().SaveUserData());
    FileSystem::SetWriteHook(nullptr);
    EXPECT_EQ(FileSystem::ReadTextFile(ProfileFile()), before);
}

TEST_F(ProfileHelperTest, AchievementChangesMarkTheProfileAndPushWithoutProfileWarns) {
    {
        LogCapture log;
        ProfileHelper::Instance().PushUserData(true);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "Trying to push null data. No-go."));
        EXPECT_FALSE(fs::exists(ProfileFile()));
    }
    LoadProfile();
    Bus::Annouce(Message(MessageBusType::AchievementDataChanged));
    Platform().RunFrames(2);
    EXPECT_TRUE(ProfileHelper::Instance().IsUserDataChanged());
    ProfileHelper::Instance().PushUserData();
    EXPECT_FALSE(ProfileHelper::Instance().IsUserDataChanged());
}

TEST_F(ProfileHelperTest, CountdownStampAndAdHoldBackMarkChangesOnlyWhenTheyDiffer) {
    LoadProfile();
    auto& p = Profile();
    p.SetLastLifeCountdownUnixTimeStamp(0.0);
    EXPECT_FALSE(p.IsUserDataChanged());
    p.SetLastLifeCountdownUnixTimeStamp(1767052800.25);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_EQ(p.LastLifeCountdownUnixTimeStamp(), 1767052800.25);
    p.PushUserData();
    p.SetTimeToResumeAds(1767056400);
    EXPECT_TRUE(p.IsUserDataChanged());
    EXPECT_EQ(p.TimeToResumeAds(), 1767056400);
}

}  // namespace
