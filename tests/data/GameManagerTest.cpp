#include "data/GameManager.h"

#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "core/Settings.h"
#include "data/ContentServer.h"
#include "data/ScreenState.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/WebRequest.h"
#include "progression/ProfileHelper.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
using Quaverly::Testing::ContentServer;
using Quaverly::Testing::RunRealTime;
using Quaverly::Utils::MessageBus::Message;
using Quaverly::Utils::MessageBus::MessageBusType;
using Bus = Quaverly::Utils::MessageBus::MessageBus;
namespace fs = std::filesystem;

namespace {

constexpr const char* CATALOG_HEADER =
    "ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,speedModifier,speedPerStar,"
    "type\n";

// What one refresh call reported.
struct Report {
    int calls = 0;
    std::optional<bool> loaded;  // the boolean of onComplete(bool)
    bool completed = false;
    std::optional<std::string> error;
};

class GameManagerTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::Instance().Initialize();
        resources = Platform().WritableFolder() / "shipped";
        fs::create_directories(resources);
    }
    void TearDown() override {
        Resources::ResetRoot();
        ScreenState::SetLoadingOverlayHandler(nullptr);
        KeyfallTest::TearDown();
    }

    GameManager& Game() { return GameManager::Instance(); }
    // Ships a resource of its own for the test (the whole folder replaces the real one).
    void Ship(const std::string& name, const std::string& text) {
        ASSERT_TRUE(FileSystem::WriteTextFileAtomic(resources / name, text));
        Resources::SetRoot(resources);
    }
    void UseOwnResources() { Resources::SetRoot(resources); }
    void Offline() { static_cast<HeadlessDevice&>(Device::Current()).reachability = NetworkReachability::NotReachable; }

    void LoadProfile() {
        ProfileHelper::Instance().Initialize();
        ProfileHelper::Instance().InitializeUserData();
    }
    int StoredDataVersion() {
        auto text = FileSystem::ReadTextFile(Writable(GameManager::USER_DATA_FILE));
        return text ? nlohmann::json::parse(*text).value("dataVersion", -1) : -1;
    }

    // Runs until the refresh reported, then a little longer to show a second report.
    void Settle(Report& r) {
        EXPECT_TRUE(RunRealTime(Platform(), [&] { return r.calls > 0; }));
        Platform().RunFrames(5);
        EXPECT_EQ(r.calls, 1) << "exactly one callback per refresh";
    }
    Report Versions() {
        Report r;
        Game().RefreshGameVersionsData([&] { ++r.calls, r.completed = true; },
                                       [&](const std::string& e) { ++r.calls, r.error = e; });
        Settle(r);
        return r;
    }
    Report Config() {
        Report r;
        Game().RefreshGameConfigData([&](bool b) { ++r.calls, r.completed = true, r.loaded = b; },
                                     [&](const std::string& e) { ++r.calls, r.error = e; });
        Settle(r);
        return r;
    }
    Report Store() {
        Report r;
        Game().RefreshStoreData([&](bool b) { ++r.calls, r.completed = true, r.loaded = b; },
                                [&](const std::string& e) { ++r.calls, r.error = e; });
        Settle(r);
        return r;
    }

    fs::path resources;
};

TEST_F(GameManagerTest, TheNineFilesLiveInTheWritableFolderUnderFixedNames) {
    const std::string folder = FileSystem::WritableFolder().string();
    EXPECT_EQ(Game().GameStateWritePath(), folder + "/gf0gf9h8");
    EXPECT_EQ(Game().UserDataWritePath(), folder + "/lkh456");
    EXPECT_EQ(Game().AchievementDataWritePath(), folder + "/544jk6kh7");
    EXPECT_EQ(Game().AchievementDataDumpWritePath(), folder + "/k5h46kj56");
    EXPECT_EQ(Game().AchievementPropertiesWritePath(), folder + "/kjh34jh5");
    EXPECT_EQ(Game().AchievementPropertiesDumpWritePath(), folder + "/654gfh324dg");
    EXPECT_EQ(Game().GameVersionWritePath(), folder + "/version");
    EXPECT_EQ(Game().GameConfigWritePath(), folder + "/config");
    EXPECT_EQ(Game().StoreDataWritePath(), folder + "/store");
}

TEST_F(GameManagerTest, CreatedItAsksTheDeviceForSixtyFramesAndAScreenThatNeverSleeps) {
    Quaverly::Utils::SingletonRegistry::ResetAll();
    Device::Install(std::make_unique<HeadlessDevice>());
    const IDevice& device = Device::Current();
    EXPECT_EQ(device.TargetFrameRate(), 0);
    EXPECT_FALSE(device.ScreenNeverSleeps());
    Game();
    EXPECT_EQ(device.TargetFrameRate(), 60);
    EXPECT_TRUE(device.ScreenNeverSleeps());
}

TEST_F(GameManagerTest, EveryStartIsCountedAndTheGameStateFileWrittenAtOnce) {
    {
        LogCapture log;
        Game().LoadLocalGameData();
        EXPECT_TRUE(log.Contains("No local game data found, creating new one..."));
    }
    EXPECT_EQ(Game().GameData().numStart, 1);
    ASSERT_TRUE(Game().SaveGameData());
    EXPECT_TRUE(fs::exists(Writable("gf0gf9h8")));

    SingletonRegistry::ResetAll();
    Game().LoadLocalGameData();
    EXPECT_EQ(Game().GameData().numStart, 2);

    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(Writable("gf0gf9h8"), "{not json"));
    SingletonRegistry::ResetAll();
    LogCapture log;
    Game().LoadLocalGameData();
    EXPECT_EQ(Game().GameData().numStart, 1) << "an unreadable record starts over";
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "gf0gf9h8 could not be read")) << "and says so";
}

TEST_F(GameManagerTest, TheShippedCopiesLoad) {
    // The real shipped resources.
    Game().LoadLocalGameVersions();
    Game().LoadGameConfigDataFromLocal();
    Game().LoadStoreDataFromLocal();
    EXPECT_TRUE(Game().HasVersionsData());
    EXPECT_GT(Game().VersionsData().store, 0);
    EXPECT_TRUE(Game().HasGameConfigs());
    EXPECT_FALSE(Game().StoreData().listAllSongs.empty());
    EXPECT_EQ(Game().StoreData().version, Game().VersionsData().store) << "the catalog is stamped";
}

TEST_F(GameManagerTest, ABrokenCatalogLineDoesNotStopTheCatalogFromLoading) {
    Ship("version.json", R"({"config":3,"store":7})");
    // Columns in another order, one column more than needed.
    Ship("store.csv", "type,ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,"
                      "speedModifier,speedPerStar,extra\n"
                      "1,1,One,A,a.mid,1,S1,0,0,180,240,0.8,,\n"
                      "0,2,Two,B,b.mid,1,S2,0,0,180,240,0.8,,,too many\n"
                      "2,3,\"Three, quoted\",C,c.mid,2,S3,5,3,200,240,0.9,,\n"
                      "0,4,Four\n"
                      "0,5,Five,E,e.mid,1,S5,0,0,150,240,1.0,,\n");
    Game().LoadLocalGameVersions();
    Game().LoadStoreDataFromLocal();
    const auto& store = Game().StoreData();
    ASSERT_EQ(store.listAllSongs.size(), 3u);
    EXPECT_EQ(store.listAllSongs[0].storeID, "S1");
    EXPECT_EQ(store.listAllSongs[1].name, "Three, quoted");
    EXPECT_EQ(store.listAllSongs[2].storeID, "S5");
    ASSERT_EQ(store.listHotSongs.size(), 1u);
    EXPECT_EQ(store.listHotSongs[0].storeID, "S1");
    ASSERT_EQ(store.listNewSongs.size(), 1u);
    EXPECT_EQ(store.listNewSongs[0].storeID, "S3");
    EXPECT_EQ(store.version, 7);

    // A catalog that fails as a whole keeps the one loaded before.
    Ship("store.csv", "ID,name\n1,x\n");
    LogCapture log;
    Game().LoadStoreDataFromLocal();
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Could not de-serialize store data"));
    EXPECT_EQ(Game().StoreData().listAllSongs.size(), 3u);
}

TEST_F(GameManagerTest, MissingShippedCopiesFallBack) {
    UseOwnResources();  // an empty folder
    Game().LoadLocalGameVersions();
    Game().LoadGameConfigDataFromLocal();
    Game().LoadStoreDataFromLocal();
    EXPECT_EQ(Game().VersionsData().config, 0);
    EXPECT_EQ(Game().GameConfigs().sessionTime, 30) << "the code defaults";
    EXPECT_TRUE(Game().StoreData().listAllSongs.empty());

    LogCapture log;
    bool done = false;
    Game().RefreshLocalizationData([&] { done = true; }, nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(Game().LocalizationData(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Could not load localization data"));

    Ship("Localization.csv", "key,English\nhello,Hello\n");
    Game().RefreshLocalizationData(nullptr, nullptr);
    ASSERT_NE(Game().LocalizationData(), nullptr);
    EXPECT_EQ(std::string(Game().LocalizationData()->begin(), Game().LocalizationData()->end()),
              "key,English\nhello,Hello\n");
}

TEST_F(GameManagerTest, VersionRefreshReportsOnceAndErrsOnlyWithoutLocalNumbers) {
    ContentServer server;
    server.Put("version.json", R"({"config":4,"store":9})");
    server.Put("broken.json", "<html>");

    Game().SetGameVersionURL(server.Url("missing.json"));
    Report r = Versions();
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->rfind("Error trying to download game versions data \n ", 0), 0u) << *r.error;
    EXPECT_NE(r.error->find("404"), std::string::npos) << *r.error;

    Game().SetGameVersionURL(server.Url("broken.json"));
    r = Versions();
    EXPECT_EQ(r.error, "Error trying to parse game version data \n ");

    Game().SetGameVersionURL(server.Url("version.json"));
    r = Versions();
    EXPECT_TRUE(r.completed);
    EXPECT_EQ(Game().VersionsData().store, 9);
    auto saved = FileSystem::ReadTextFile(Writable("version"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(nlohmann::json::parse(*saved)["config"], 4);

    // With numbers in hand, failures complete and keep them.
    Game().SetGameVersionURL(server.Url("missing.json"));
    EXPECT_TRUE(Versions().completed);
    Game().SetGameVersionURL(server.Url("broken.json"));
    EXPECT_TRUE(Versions().completed);
    EXPECT_EQ(Game().VersionsData().store, 9);

    Offline();
    EXPECT_TRUE(Versions().completed);
    Game().SetVersionsData(std::nullopt);
    EXPECT_EQ(Versions().error, "Fail to initial game version file");
}

TEST_F(GameManagerTest, ConfigRefreshFollowsTheVersionNumbers) {
    ContentServer server;
    server.Put("config.json", R"({"configVersion":99,"maxLifeGuestUser":7,"storeDataURL":"x"})");
    Game().SetConfigURL(server.Url("config.json"));
    Game().SetVersionsData(GameVersionModel{5, 1});

    Report r = Config();  // no configuration yet: a download
    EXPECT_EQ(r.loaded, true);
    EXPECT_EQ(Game().GameConfigs().maxLifeGuestUser, 7);
    EXPECT_EQ(Game().GameConfigs().configVersion, 5) << "stamped with the version it was fetched for";
    EXPECT_TRUE(fs::exists(Writable("config")));
    EXPECT_EQ(server.Hits(), 1);

    r = Config();  // same version: nothing to do, no network
    EXPECT_EQ(r.loaded, false);
    EXPECT_EQ(server.Hits(), 1);

    Game().SetVersionsData(GameVersionModel{6, 1});
    server.Put("config.json", R"({"maxLifeGuestUser":8})");
    r = Config();
    EXPECT_EQ(r.loaded, true);
    EXPECT_EQ(Game().GameConfigs().maxLifeGuestUser, 8);
    EXPECT_EQ(server.Hits(), 2);

    // Failures: an error only while the configuration is unusable (version 0).
    Game().SetVersionsData(GameVersionModel{7, 1});
    Game().SetConfigURL(server.Url("nothing.json"));
    r = Config();
    EXPECT_EQ(r.loaded, false);
    Game().EditGameConfigs().configVersion = 0;
    r = Config();
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->rfind("Error trying to download config data \n ", 0), 0u);

    server.Put("bad.json", "[1,2]");
    Game().SetConfigURL(server.Url("bad.json"));
    EXPECT_EQ(Config().error, "Error trying to parse config data \n ");
    // The unreadable answer was not cached: once the server is mended, the same version loads.
    server.Put("bad.json", R"({"maxLifeGuestUser":9})");
    EXPECT_EQ(Config().loaded, true);
    EXPECT_EQ(Game().GameConfigs().maxLifeGuestUser, 9);
    Game().EditGameConfigs().configVersion = 0;
    Offline();
    EXPECT_EQ(Config().error, "Fail to load configuration file");
    Game().EditGameConfigs().configVersion = 3;
    EXPECT_EQ(Config().loaded, false);
}

TEST_F(GameManagerTest, StoreRefreshParsesTheDownloadedCatalog) {
    ContentServer server;
    server.Put("store.csv", std::string(CATALOG_HEADER) + "1,One,A,a.mid,1,S1,0,0,180,240,0.8,,1\n" +
                                "2,Broken,B\n" + "3,Three,C,c.mid,1,S3,0,0,180,240,0.8,,0\n");
    server.Put("bad.csv", "no,header\n");

    EXPECT_EQ(Store().error, "Config is null");

    Game().EditGameConfigs().storeDataURL = server.Url("store.csv");
    Game().SetVersionsData(GameVersionModel{1, 4});
    Report r = Store();
    EXPECT_EQ(r.loaded, true);
    ASSERT_EQ(Game().StoreData().listAllSongs.size(), 2u);
    EXPECT_EQ(Game().StoreData().listHotSongs.size(), 1u);
    EXPECT_EQ(Game().StoreData().version, 4);
    EXPECT_TRUE(fs::exists(Writable("store")));

    EXPECT_EQ(Store().loaded, false) << "same version";
    EXPECT_EQ(server.Hits(), 1);

    Game().SetVersionsData(GameVersionModel{1, 5});
    Game().EditGameConfigs().storeDataURL = server.Url("bad.csv");
    EXPECT_EQ(Store().loaded, false) << "an unreadable download keeps the catalog";
    EXPECT_EQ(Game().StoreData().listAllSongs.size(), 2u);
    // It was not cached either: the mended catalog of the same version loads.
    server.Put("bad.csv", std::string(CATALOG_HEADER) + "4,Four,D,d.mid,1,S4,0,0,180,240,0.8,,0\n");
    EXPECT_EQ(Store().loaded, true);
    EXPECT_EQ(Game().StoreData().listAllSongs.size(), 1u);
    EXPECT_EQ(Game().StoreData().version, 5);

    Offline();
    EXPECT_EQ(Store().loaded, false);
    Game().SetStoreData(StoreDataModel{});
    EXPECT_EQ(Store().error, "Fail to load store data file");
}

TEST_F(GameManagerTest, TheLastPlayedLevelIsStoredAndSavedWhenTheMessageArrives) {
    Game().Initialize();
    Game().LoadLocalGameData();
    auto level = std::make_shared<LevelDataModel>();
    level->songData.storeID = "S2";
    Game().SessionData().currentLevel = level;
    Game().StoreLastPlayLevel();
    EXPECT_EQ(Game().SessionData().lastLevel, level);
    EXPECT_EQ(Game().GameData().lastPlaySongID, "S2");
    EXPECT_FALSE(fs::exists(Writable("gf0gf9h8"))) << "written at delivery";
    Platform().RunFrames(2);
    auto text = FileSystem::ReadTextFile(Writable("gf0gf9h8"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(nlohmann::json::parse(*text)["lastPlaySongID"], "S2");
}

TEST_F(GameManagerTest, VideoRewardsCreditTheConfiguredDiamonds) {
    Game().Initialize();
    Game().EditGameConfigs().videoAdsReward = 15;
    LoadProfile();
    int overlayHidden = 0;
    ScreenState::SetLoadingOverlayHandler([&](bool visible) { overlayHidden += visible ? 0 : 1; });

    struct Case {
        std::any payload;
        int diamonds;
        int hides;
    };
    LogCapture log;
    for (const Case& c : {Case{std::any(), 20, 0}, Case{std::any(false), 20, 1}, Case{std::any(true), 35, 2}}) {
        Bus::Annouce(Message(MessageBusType::RewardVideoDiamond, c.payload));
        Platform().RunFrames(2);
        EXPECT_EQ(ProfileHelper::Instance().CurrentDiamond(), c.diamonds);
        EXPECT_EQ(overlayHidden, c.hides);
    }
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Null data in video reward event, skip processing"));
}

TEST_F(GameManagerTest, TheProfileIsSavedOnPauseResumeAndUserDataChanged) {
    Game().Initialize();
    Engine::Instance().SetApplicationPaused(true);  // no profile yet: nothing to write
    Engine::Instance().SetApplicationPaused(false);
    EXPECT_FALSE(fs::exists(Writable("lkh456")));

    LoadProfile();
    ProfileHelper::Instance().SetCurrentLife(3);
    Engine::Instance().SetApplicationPaused(true);
    EXPECT_EQ(StoredDataVersion(), 2) << "SaveUserData, then PushUserData";
    EXPECT_FALSE(ProfileHelper::Instance().IsUserDataChanged());
    Engine::Instance().SetApplicationPaused(false);
    EXPECT_EQ(StoredDataVersion(), 4);

    Bus::Annouce(Message(MessageBusType::UserDataChanged));
    Platform().RunFrames(2);
    EXPECT_EQ(StoredDataVersion(), 5);
}

TEST_F(GameManagerTest, AchievementCatalogsComeFromTheSavedFilesOrTheShippedCopies) {
    Ship("achievementProperties.csv", "ID,initValue\nsongFinish,0\n");
    Ship("achievement.csv",
         "ID,title,description,icon,conditions,rewards,active,hidden\n"
         "a1,T,D,,\"[[\"\"songFinish\"\",\"\">\"\",0]]\",,x,\n");
    Game().LoadLocalAchievementData();
    bool done = false;
    AchievementHelper::Instance().RefreshAchievementData([&] { done = true; }, nullptr);
    EXPECT_TRUE(done);
    EXPECT_EQ(AchievementHelper::Instance().ListAchievements().size(), 1u);
    EXPECT_FALSE(fs::exists(Writable("kjh34jh5"))) << "the shipped texts are not copied";

    // Saved catalogs win over the shipped ones.
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(Writable("kjh34jh5"), "ID,initValue\nsongFinish,0\nnotesHit,0\n"));
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(
        Writable("544jk6kh7"),
        "ID,title,description,icon,conditions,rewards,active,hidden\n"
        "a1,T,D,,\"[[\"\"songFinish\"\",\"\">\"\",0]]\",,x,\n"
        "a2,T,D,,\"[[\"\"notesHit\"\",\"\">\"\",5]]\",,x,\n"));
    SingletonRegistry::ResetAll();
    Game().LoadLocalAchievementData();
    AchievementHelper::Instance().RefreshAchievementData(nullptr, nullptr);
    EXPECT_EQ(AchievementHelper::Instance().ListAchievements().size(), 2u);

    // The dumps go to the profile and to their own files.
    LoadProfile();
    AchievementHelper::Instance().LogAchievement("notesHit", 3);
    AchievementHelper::Instance().SaveAchievementValue();
    EXPECT_NE(FileSystem::ReadTextFile(Writable("654gfh324dg")).value_or("").find("notesHit,3"), std::string::npos);
    EXPECT_TRUE(fs::exists(Writable("k5h46kj56")));
    EXPECT_EQ(ProfileHelper::Instance().AchievementPropertiesCSV(), Game().RawPropertyDump());
    SingletonRegistry::ResetAll();
    Game().LoadLocalAchievementValue();
    EXPECT_NE(Game().RawPropertyDump().find("notesHit,3"), std::string::npos);
}

TEST_F(GameManagerTest, ASolvedConflictRestoresTheProfilesAchievementState) {
    Game().Initialize();
    Game().SetRawAchievementCatalogs("ID,initValue\nnotesHit,0\n",
                                     "ID,title,description,icon,conditions,rewards,active,hidden\n"
                                     "a1,T,D,,\"[[\"\"notesHit\"\",\"\">\"\",5]]\",,x,\n");
    AchievementHelper::Instance().RefreshAchievementData(nullptr, nullptr);
    LoadProfile();
    {
        LogCapture log;
        Bus::Annouce(Message(MessageBusType::UserDataConflictSolved));
        Platform().RunFrames(2);
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "Achievement data is null or empty"));
    }
    ProfileHelper::Instance().SetAchievementPropertiesCSV("ID,value\nnotesHit,9\n");
    ProfileHelper::Instance().SetAchievementUnlockedAndClaimedCSV("ID,unlocked,claimed\na1,x,x\n");
    Bus::Annouce(Message(MessageBusType::UserDataConflictSolved));
    Platform().RunFrames(2);
    EXPECT_EQ(AchievementHelper::Instance().AchievementManager().GetPropertyValue("notesHit"), 9);
    EXPECT_EQ(Game().RawPropertyDump(), "ID,value\nnotesHit,9\n");
}

TEST_F(GameManagerTest, SongAddressesResolveAgainstTheContentBase) {
    const std::string shipped = WebRequest::FileUrl(Resources::Root() / "content");
    const std::string shippedPath = (Resources::Root() / "content").lexically_normal().string();
    const std::string web = "http://127.0.0.1:8000/songs/";
    struct Case {
        std::string base, songURL, url, key;  // url "" = refused
    };
    const Case cases[] = {
        // Good forms.
        {"", "S1.mid", shipped + "/S1.mid", "S1.mid"},
        {"", "/pop/./My%20Song.mid", shipped + "/pop/My%20Song.mid", "pop/My Song.mid"},
        {"", "file://" + shippedPath + "/S2.mid", shipped + "/S2.mid", "S2.mid"},
        {"", "FILE://localhost" + shippedPath + "//pop/S3.mid", shipped + "/pop/S3.mid", "pop/S3.mid"},
        {"http://127.0.0.1:8000/songs", "S1.mid", web + "S1.mid", web + "S1.mid"},
        {web, "/pop/My Song.mid", web + "pop/My%20Song.mid", web + "pop/My%20Song.mid"},
        {web, "100%25 hits.mid", web + "100%25%20hits.mid", web + "100%25%20hits.mid"},
        {"", "https://cdn.example.com/a.mid", "https://cdn.example.com/a.mid", "https://cdn.example.com/a.mid"},
        // Files elsewhere on the device, however they are written.
        {"", "file:///etc/passwd", "", ""},
        {"", "file:/etc/passwd", "", ""},
        {"", "file://localhost/etc/passwd", "", ""},
        {"", "file://" + shippedPath + "/../../lkh456", "", ""},
        {"", "file://" + shippedPath + "%2f..%2f..%2flkh456", "", ""},
        {"", "file://" + shippedPath + "-other/S1.mid", "", ""},
        {"", "file://other-host" + shippedPath + "/S1.mid", "", ""},
        {web, "file://" + shippedPath + "/S1.mid", "", ""},
        // Climbing out of the content folder, plain or escaped.
        {"", "../../preferences.json", "", ""},
        {"", "pop/%2E%2E/x.mid", "", ""},
        {"", "%2e%2e%2f%2e%2e%2flkh456", "", ""},
        {"", "..%2f..%2flkh456", "", ""},
        {"", "pop/.%2e/.%2E/lkh456", "", ""},
        {web, "%2e%2e/%2e%2e/admin", "", ""},
        {"", "a\\..\\b.mid", "", ""},
        {"", "a%5c..%5cb.mid", "", ""},
        {"", "x.mid%00.txt", "", ""},
        // Other schemes, and nothing at all.
        {"", "ftp://127.0.0.1/a.mid", "", ""},
        {"", "data:audio/midi;base64,TVRoZA==", "", ""},
        {"", "", "", ""},
        {"", "./", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base + " + " + c.songURL);
        GameSettings::Instance().contentBaseURL = c.base;
        const auto address = GameManager::ResolveSongAddress(c.songURL);
        EXPECT_EQ(address.url, c.url);
        EXPECT_EQ(address.cacheKey, c.key);
        EXPECT_EQ(address.error.empty(), !c.url.empty()) << address.error;
        if (c.url.empty()) {
            EXPECT_NE(address.error.find("refused"), std::string::npos) << address.error;
        }
        EXPECT_EQ(GameManager::ResolveSongURL(c.songURL), c.url);
    }
}

TEST_F(GameManagerTest, TheDeviceIdentifierIsAskedForOnce) {
    const std::string first = Game().DeviceID();
    EXPECT_FALSE(first.empty());
    PlayerPrefs::DeleteAll();  // a new identifier would be made on the next platform request
    EXPECT_EQ(Game().DeviceID(), first);
}

}  // namespace
