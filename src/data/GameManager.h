#pragma once
// The game's shared data: version numbers, configuration, song catalog, game-state and session
// records, raw achievement texts and the localization table. Knows where each lives (shipped
// copy, file in the writable folder, remote address), loads, saves and refreshes them, saves
// the player profile on request and credits watched reward videos. The profile itself lives
// above this folder and is reached through ProfileState; the achievement catalog (above too)
// builds itself from the raw texts kept here.
#include "core/MessageBus.h"
#include "core/MonoSingleton.h"
#include "data/GameConfigModel.h"
#include "data/GameDataModel.h"
#include "data/GameVersionModel.h"
#include "data/SessionDataModel.h"
#include "data/StoreDataModel.h"
#include "platform/Component.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

class GameManager : public Utils::Component, public Utils::MonoSingleton<GameManager> {
public:
    // Shipped resources and their saved copies.
    static constexpr const char* GAME_CONFIG_FILE = "config";
    static constexpr const char* STORE_DATA_FILE = "store";
    static constexpr const char* LOCALIZATION_DATA_FILE = "Localization";
    static constexpr const char* GAME_VERSION_DATA_FILE = "version";
    static constexpr const char* ACHIEVEMENT_FILE = "achievement";
    static constexpr const char* ACHIEVEMENT_PROPERTY_FILE = "achievementProperties";
    // Files of the writable folder.
    static constexpr const char* GAME_STATE_DATA_FILE = "gf0gf9h8";
    static constexpr const char* USER_DATA_FILE = "lkh456";
    // The last profile text that was written in full; read when the profile file is unreadable.
    static constexpr const char* USER_DATA_BACKUP_FILE = "lkh456.lastgood";
    static constexpr const char* ACHIEVEMENT_DATA_FILE = "544jk6kh7";
    static constexpr const char* ACHIEVEMENT_DATA_DUMP_FILE = "k5h46kj56";
    static constexpr const char* ACHIEVEMENT_PROPERTY_DATA_FILE = "kjh34jh5";
    static constexpr const char* ACHIEVEMENT_PROPERTY_DATA_DUMP_FILE = "654gfh324dg";
    // Every file of this service is plain UTF-8 text.
    static constexpr const char* ENCRYPTION_KEY = "";
    // Time-out (seconds without progress) of the three refresh downloads.
    static constexpr double REFRESH_TIMEOUT = 15.0;

    using ErrorCallback = std::function<void(const std::string&)>;

    // The one GameDataChanged message this service announces.
    static const std::shared_ptr<Utils::MessageBus::Message>& msgGameDataChanged();

    // Subscribes the bus handlers (UserDataChanged, GameDataChanged, OnUserDataInitialized,
    // RewardVideoDiamond). Later calls do nothing.
    // Frames per second asked of the device when the game data service is created.
    static constexpr int TARGET_FRAME_RATE = 60;
    void Initialize();

    // --- Data -------------------------------------------------------------------------------
    // The configuration; a default one while none is loaded (HasGameConfigs tells).
    const GameConfigModel& GameConfigs() const;
    // For writers: the loaded configuration, a default one put in place first when none is.
    GameConfigModel& EditGameConfigs();
    bool HasGameConfigs() const { return configs.has_value(); }
    void SetGameConfigs(std::optional<GameConfigModel> value) { configs = std::move(value); }

    SessionDataModel& SessionData() { return sessionData; }
    void SetSessionData(SessionDataModel value) { sessionData = std::move(value); }

    StoreDataModel& StoreData() { return storeData; }
    void SetStoreData(StoreDataModel value) { storeData = std::move(value); }

    // The version numbers; all zero while none are loaded (HasVersionsData tells).
    const GameVersionModel& VersionsData() const;
    bool HasVersionsData() const { return versionsData.has_value(); }
    void SetVersionsData(std::optional<GameVersionModel> value) { versionsData = std::move(value); }

    GameDataModel& GameData() { return gameData; }
    void SetGameData(GameDataModel value) { gameData = std::move(value); }

    // The localization table's CSV bytes; nullptr until loaded.
    const std::vector<uint8_t>* LocalizationData() const { return localizationData ? &*localizationData : nullptr; }
    void SetLocalizationData(std::optional<std::vector<uint8_t>> value) { localizationData = std::move(value); }

    // The device identifier, fetched from the platform on the first read only.
    const std::string& DeviceID();

    // Remote addresses (settings, read when the service is created).
    const std::string& ConfigURL() const { return configURL; }
    void SetConfigURL(std::string url) { configURL = std::move(url); }
    const std::string& GameVersionURL() const { return gameVersionURL; }
    void SetGameVersionURL(std::string url) { gameVersionURL = std::move(url); }

    // Full paths of the nine files of the writable folder.
    const std::string& StoreDataWritePath() const { return storedataWritePath; }
    const std::string& GameStateWritePath() const { return gamestateWritePath; }
    const std::string& GameConfigWritePath() const { return gameconfigWritePath; }
    const std::string& GameVersionWritePath() const { return gameversionWritePath; }
    const std::string& UserDataWritePath() const { return userdataWritePath; }
    const std::string& AchievementPropertiesWritePath() const { return achievementPropertiesWritePath; }
    const std::string& AchievementDataWritePath() const { return achievementDataWritePath; }
    const std::string& AchievementPropertiesDumpWritePath() const { return achievementPropertiesDumpWritePath; }
    const std::string& AchievementDataDumpWritePath() const { return achievementDataDumpWritePath; }

    // Raw achievement texts as loaded from (or last saved to) their files.
    const std::string& RawPropertiesData() const { return rawPropertiesData; }
    const std::string& RawAchievementData() const { return rawAchievementData; }
    const std::string& RawAchievementDump() const { return rawAchievementDump; }
    const std::string& RawPropertyDump() const { return rawPropertyDump; }
    void SetRawAchievementCatalogs(std::string propertiesData, std::string achievementData);
    void SetRawAchievementDumps(std::string propertyDump, std::string achievementDump);

    // --- Local loading and saving (synchronous) ---------------------------------------------
    void LoadLocalGameVersions();
    void LoadGameConfigDataFromLocal();
    void LoadStoreDataFromLocal();
    void LoadLocalGameData();
    bool SaveGameData();
    // Writes the profile file, then its last good copy. False when the profile file was not
    // written, or there is no profile (see ProfileState).
    bool SaveUserData(bool alsoSaveToParse = false);
    // Keeps an unreadable profile file beside it under "<name>.corrupt-<unix time>" (moved, or
    // copied where it cannot be moved), so that the next save cannot overwrite it.
    void PreserveUnreadableProfile();
    const std::string& UserDataBackupWritePath() const { return userdataBackupWritePath; }
    void LoadLocalAchievementData();
    void LoadLocalAchievementValue();
    void SaveAchievementData();
    // Keeps the two dumps as the raw texts and writes each one that is not empty to its file
    // (AchievementHelper::SaveAchievementValue hands them over).
    void StoreAchievementValue(std::string propertyDump, std::string achievementDump);
    bool SaveGameVersionsData();
    bool SaveGameConfigData();
    bool SaveStoreData();
    // The level just played becomes the last level and the last-played song.
    void StoreLastPlayLevel();

    // --- Refresh (asynchronous; exactly one callback per call, when present) -----------------
    void RefreshGameVersionsData(std::function<void()> onComplete, ErrorCallback onError);
    void RefreshGameConfigData(std::function<void(bool)> onComplete, ErrorCallback onError);
    void RefreshStoreData(std::function<void(bool)> onComplete, ErrorCallback onError);
    void RefreshLocalizationData(std::function<void()> onComplete, ErrorCallback onError);

    // Where a catalog song's MIDI file is fetched from. The catalog may come from the network,
    // so its addresses are judged after decoding their escapes: a relative one is read from the
    // content base (the contentBaseURL setting; default the shipped content folder as file://)
    // and may not climb out of it (no ".." part, no backslash); an http(s) address is used as it
    // is; a file address only when it lies inside a file:// content base; anything else is
    // refused with the reason in `error`.
    struct SongAddress {
        std::string url;       // what to fetch; "" when refused
        std::string cacheKey;  // what the download cache knows the song by: the path relative to
                               // a local content base (so a moved installation keeps its copies),
                               // otherwise the address itself
        std::string error;
    };
    static SongAddress ResolveSongAddress(std::string_view songURL);
    // ResolveSongAddress's url.
    static std::string ResolveSongURL(std::string_view songURL) { return ResolveSongAddress(songURL).url; }
    // The content base address in use, ending in "/".
    static std::string ContentBaseURL();

    // --- Fonts --------------------------------------------------------------------------------
    // The font of a language: every label refers to the reference font, which is pointed at
    // the Latin, Japanese or Korean font resource (each checked once, when first needed).
    // Other names keep the current font.
    void SetupGameFont(const std::string& language);
    static constexpr const char* FONT_LATIN = "Fonts/fontLatin";
    static constexpr const char* FONT_JAPANESE = "Fonts/fontJapanese";
    static constexpr const char* FONT_KOREAN = "Fonts/fontKorean";
    // The font the reference font stands for now, and how many font resources were loaded.
    const std::string& ReferenceFont() const;
    int FontLoads() const { return fontLoads; }

    // --- Message handlers ---------------------------------------------------------------------
    void OnUserDataChanged(const Utils::MessageBus::Message& message);
    void OnGameDataChanged(const Utils::MessageBus::Message& message);
    void OnSuceedFB(const Utils::MessageBus::Message& message);
    void OnVideoRewardEvent(const Utils::MessageBus::Message& message);

    void OnApplicationPause(bool paused) override;

    ~GameManager() override;

private:
    friend class Utils::MonoSingleton<GameManager>;
    GameManager();

    static bool NetworkAvailable();

    std::string configURL;
    std::optional<GameConfigModel> configs;
    SessionDataModel sessionData;
    StoreDataModel storeData;
    std::string gameVersionURL;
    std::optional<GameVersionModel> versionsData;
    std::string deviceID;
    bool deviceIDFetched = false;
    GameDataModel gameData;
    std::optional<std::vector<uint8_t>> localizationData;
    std::string storedataWritePath, gamestateWritePath, gameconfigWritePath, gameversionWritePath, userdataWritePath,
        userdataBackupWritePath, achievementPropertiesWritePath, achievementDataWritePath, achievementPropertiesDumpWritePath,
        achievementDataDumpWritePath;
    std::string rawPropertiesData, rawAchievementData;
    std::string rawAchievementDump, rawPropertyDump;
    bool initialized = false;
    std::optional<std::string> defaultFont, japaneseFont, koreanFont;
    int fontLoads = 0;
    // Guards the callbacks of refreshes still running when the service is destroyed.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Quaverly::Keyfall
