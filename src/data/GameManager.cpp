#include "data/GameManager.h"

#include "core/FileUtilities.h"
#include "core/Settings.h"
#include "core/TimeHelper.h"
#include "data/AssetDownloader.h"
#include "data/JsonFields.h"
#include "data/ProfileState.h"
#include "data/ScreenState.h"
#include "data/StoreParser.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "platform/WebRequest.h"

#include <any>
#include <cctype>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace Quaverly::Keyfall {
namespace fs = std::filesystem;
using Utils::FileUtilities;
namespace Log = Utils::Log;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

namespace {
// Writes text through the crash-safe path; false (logged) when the write failed.
bool SaveText(const std::string& text, const std::string& fullPath) {
    if (!FileUtilities::SaveFileWithPassword(text, fullPath, GameManager::ENCRYPTION_KEY, true)) {
        Log::Error("Could not write {}", fullPath);
        return false;
    }
    return true;
}

std::string LoadText(const std::string& fullPath) {
    return FileUtilities::LoadFileWithPassword(fullPath, GameManager::ENCRYPTION_KEY, true).value_or(std::string());
}

template <class T>
std::optional<T> ParseJson(std::string_view text) {
    return JsonFields::Parse<T>(text);
}

// What a refresh's validator answers for a body that does not parse.
constexpr const char* NOT_PARSED = "the downloaded data does not parse";

std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The scheme of an address in lower case ("" when it has none): letters, digits, "+", "-", "."
// after a first letter, then ":".
std::string SchemeOf(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

// The decoded local path of a file address ("file:///p", "file://localhost/p", "file:/p"); none
// for another machine's file.
std::optional<std::string> LocalPathOf(std::string_view url) {
    std::string_view rest = url.substr(5);  // after "file:"
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::string host(rest.substr(0, rest.find('/')));
        for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(host.size());
    }
    if (!rest.starts_with('/')) return std::nullopt;
    return Utils::WebRequest::PercentDecode(rest);
}

// The parts of a decoded path, without empty and "." parts; none (with the reason) when a part
// climbs ("..") or the path carries a backslash or a NUL.
std::optional<std::vector<std::string>> PathParts(const std::string& path, std::string& why) {
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) {
        why = "it holds a backslash or a NUL character";
        return std::nullopt;
    }
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            why = "it climbs out of its folder (\"..\")";
            return std::nullopt;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

// Escapes everything but unreserved characters and "/", for a decoded path put into an address.
std::string EscapePath(std::string_view path) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0xF];
        }
    }
    return out;
}
}  // namespace

const std::shared_ptr<Message>& GameManager::msgGameDataChanged() {
    static const auto message = std::make_shared<Message>(MessageBusType::GameDataChanged);
    return message;
}

GameManager::GameManager() {
    storedataWritePath = FileUtilities::GetWritablePath(STORE_DATA_FILE);
    gamestateWritePath = FileUtilities::GetWritablePath(GAME_STATE_DATA_FILE);
    gameconfigWritePath = FileUtilities::GetWritablePath(GAME_CONFIG_FILE);
    gameversionWritePath = FileUtilities::GetWritablePath(GAME_VERSION_DATA_FILE);
    userdataWritePath = FileUtilities::GetWritablePath(USER_DATA_FILE);
    userdataBackupWritePath = FileUtilities::GetWritablePath(USER_DATA_BACKUP_FILE);
    achievementPropertiesWritePath = FileUtilities::GetWritablePath(ACHIEVEMENT_PROPERTY_DATA_FILE);
    achievementDataWritePath = FileUtilities::GetWritablePath(ACHIEVEMENT_DATA_FILE);
    achievementPropertiesDumpWritePath = FileUtilities::GetWritablePath(ACHIEVEMENT_PROPERTY_DATA_DUMP_FILE);
    achievementDataDumpWritePath = FileUtilities::GetWritablePath(ACHIEVEMENT_DATA_DUMP_FILE);
    const auto& settings = Utils::GameSettings::Instance();
    configURL = settings.configURL;
    gameVersionURL = settings.gameVersionURL;
    // A run is watched, not touched, for long stretches: the screen must not dim or sleep.
    auto& device = Utils::Device::Current();
    device.SetTargetFrameRate(TARGET_FRAME_RATE);
    device.SetScreenNeverSleeps(true);
}

GameManager::~GameManager() {
    *alive = false;
    if (initialized && MessageBus::Exists()) {
        auto& bus = MessageBus::Instance();
        bus.Unsubscribe(MessageBusType::UserDataChanged, MessageHandler(this, &GameManager::OnUserDataChanged));
        bus.Unsubscribe(MessageBusType::GameDataChanged, MessageHandler(this, &GameManager::OnGameDataChanged));
        bus.Unsubscribe(MessageBusType::OnUserDataInitialized, MessageHandler(this, &GameManager::OnSuceedFB));
        bus.Unsubscribe(MessageBusType::RewardVideoDiamond, MessageHandler(this, &GameManager::OnVideoRewardEvent));
    }
}

void GameManager::Initialize() {
    if (initialized) return;
    initialized = true;
    auto& bus = MessageBus::Instance();
    bus.Subscribe(MessageBusType::UserDataChanged, MessageHandler(this, &GameManager::OnUserDataChanged));
    bus.Subscribe(MessageBusType::GameDataChanged, MessageHandler(this, &GameManager::OnGameDataChanged));
    bus.Subscribe(MessageBusType::OnUserDataInitialized, MessageHandler(this, &GameManager::OnSuceedFB));
    bus.Subscribe(MessageBusType::RewardVideoDiamond, MessageHandler(this, &GameManager::OnVideoRewardEvent));
}

// --- Data ---------------------------------------------------------------------------------------

const GameConfigModel& GameManager::GameConfigs() const {
    static const GameConfigModel defaults;
    return configs ? *configs : defaults;
}

GameConfigModel& GameManager::EditGameConfigs() {
    if (!configs) configs.emplace();
    return *configs;
}

const GameVersionModel& GameManager::VersionsData() const {
    static const GameVersionModel zeros;
    return versionsData ? *versionsData : zeros;
}

const std::string& GameManager::DeviceID() {
    if (!deviceIDFetched) {
        deviceIDFetched = true;
        deviceID = Utils::Device::Current().DeviceUniqueIdentifier();
        if (deviceID.empty()) Log::Warning("The device gave no identifier");
    }
    return deviceID;
}

void GameManager::SetRawAchievementCatalogs(std::string propertiesData, std::string achievementData) {
    rawPropertiesData = std::move(propertiesData);
    rawAchievementData = std::move(achievementData);
}

// --- Local loading and saving -------------------------------------------------------------------

void GameManager::LoadLocalGameVersions() {
    auto text = Utils::Resources::LoadText(GAME_VERSION_DATA_FILE);
    std::optional<GameVersionModel> parsed = text ? ParseJson<GameVersionModel>(*text) : std::nullopt;
    if (!parsed) Log::Warning("No usable built-in version numbers, starting from zero");
    versionsData = parsed.value_or(GameVersionModel{});
}

void GameManager::LoadGameConfigDataFromLocal() {
    auto text = Utils::Resources::LoadText(GAME_CONFIG_FILE);
    std::optional<GameConfigModel> parsed = text ? ParseJson<GameConfigModel>(*text) : std::nullopt;
    if (!parsed) Log::Warning("No usable built-in configuration, using the defaults");
    configs = parsed.value_or(GameConfigModel{});
}

void GameManager::LoadStoreDataFromLocal() {
    auto text = Utils::Resources::LoadText(STORE_DATA_FILE);
    if (!text) {
        storeData = StoreDataModel{};
        return;
    }
    auto parsed = ParseStoreData(*text);
    if (!parsed) {
        Log::Warning("Could not de-serialize store data");
        return;
    }
    storeData = std::move(*parsed);
    storeData.version = VersionsData().store;
}

void GameManager::LoadLocalGameData() {
    auto text = FileUtilities::LoadFileWithPassword(gamestateWritePath, ENCRYPTION_KEY, true);
    std::optional<GameDataModel> loaded = text ? GameDataModel::Parse(*text) : std::nullopt;
    if (!loaded) {
        if (text) Log::Warning("Game data in {} could not be read, starting a new one", gamestateWritePath);
        else Log::Info("No local game data found, creating new one...");
        loaded = GameDataModel{};
    }
    gameData = std::move(*loaded);
    gameData.numStart += 1;
}

bool GameManager::SaveGameData() { return SaveText(gameData.ToJsonText(), gamestateWritePath); }

void GameManager::PreserveUnreadableProfile() {
    // The unreadable file may still be the player's only record of what they own: move it out
    // of the way so that the next save cannot overwrite it.
    const fs::path source(userdataWritePath);
    const auto stamp = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::UtcNow());
    fs::path target = source;
    target += ".corrupt-" + std::to_string(stamp);
    for (int n = 1; Utils::FileSystem::Exists(target); ++n) {
        target = source;
        target += ".corrupt-" + std::to_string(stamp) + "-" + std::to_string(n);
    }
    if (!Utils::FileSystem::Rename(source, target)) {
        // Renaming can fail where copying works (another volume, a locked file).
        std::string copyError;
        if (!Utils::FileSystem::CopyFile(source, target, &copyError)) {
            Log::Error("Could not keep the unreadable player profile {}: {}", source.string(), copyError);
            return;
        }
    }
    Log::Warning("Unreadable player profile kept as {}", target.string());
}

bool GameManager::SaveUserData(bool) {
    auto* profile = ProfileState::Current();
    if (!profile || !profile->HasUserData()) {
        Log::Warning("No player profile to write");
        return false;
    }
    profile->IncreaseDataVersion();
    const std::string text = profile->SerializedUserData();
    if (!SaveText(text, userdataWritePath)) return false;
    // The copy is only ever a text that was just written in full, so it is always a good one.
    SaveText(text, userdataBackupWritePath);
    return true;
}

void GameManager::LoadLocalAchievementData() {
    rawPropertiesData = LoadText(achievementPropertiesWritePath);
    rawAchievementData = LoadText(achievementDataWritePath);
    LoadLocalAchievementValue();
}

void GameManager::LoadLocalAchievementValue() {
    rawPropertyDump = LoadText(achievementPropertiesDumpWritePath);
    rawAchievementDump = LoadText(achievementDataDumpWritePath);
}

void GameManager::SaveAchievementData() {
    if (!rawPropertiesData.empty()) SaveText(rawPropertiesData, achievementPropertiesWritePath);
    if (!rawAchievementData.empty()) SaveText(rawAchievementData, achievementDataWritePath);
}

void GameManager::SetRawAchievementDumps(std::string propertyDump, std::string achievementDump) {
    rawPropertyDump = std::move(propertyDump);
    rawAchievementDump = std::move(achievementDump);
}

void GameManager::StoreAchievementValue(std::string propertyDump, std::string achievementDump) {
    SetRawAchievementDumps(std::move(propertyDump), std::move(achievementDump));
    if (!rawPropertyDump.empty()) SaveText(rawPropertyDump, achievementPropertiesDumpWritePath);
    if (!rawAchievementDump.empty()) SaveText(rawAchievementDump, achievementDataDumpWritePath);
}

bool GameManager::SaveGameVersionsData() {
    if (!versionsData) return false;
    return SaveText(JsonFields::Serialize(*versionsData), gameversionWritePath);
}

bool GameManager::SaveGameConfigData() {
    if (!configs) return false;
    return SaveText(JsonFields::Serialize(*configs), gameconfigWritePath);
}

bool GameManager::SaveStoreData() { return SaveText(JsonFields::Serialize(storeData), storedataWritePath); }

void GameManager::StoreLastPlayLevel() {
    sessionData.lastLevel = sessionData.currentLevel;
    gameData.lastPlaySongID = sessionData.currentLevel ? sessionData.currentLevel->songData.storeID : std::string();
    gameData.lastPlaySongFile = sessionData.currentLevel ? sessionData.currentLevel->sourceFile : std::string();
    MessageBus::Annouce(msgGameDataChanged());
}

// --- Local refreshes ----------------------------------------------------------------------------

void GameManager::RefreshLocalizationData(std::function<void()> onComplete, ErrorCallback) {
    if (auto bytes = Utils::Resources::LoadBytes(LOCALIZATION_DATA_FILE))
        localizationData = std::move(*bytes);
    else
        Log::Warning("Could not load localization data");
    if (onComplete) onComplete();
}

// --- Version-driven refreshes -------------------------------------------------------------------

bool GameManager::NetworkAvailable() {
    return Utils::Device::Current().InternetReachability() != Utils::NetworkReachability::NotReachable;
}

void GameManager::RefreshGameVersionsData(std::function<void()> onComplete, ErrorCallback onError) {
    const bool needed = !versionsData.has_value();
    auto complete = [onComplete] {
        if (onComplete) onComplete();
    };
    auto error = [onError](const std::string& text) {
        if (onError) onError(text);
    };
    if (!NetworkAvailable()) {
        if (needed) {
            error("Fail to initial game version file");
        } else {
            Log::Info("Can not connect to the Internet, using local game version data");
            complete();
        }
        return;
    }
    std::weak_ptr<bool> guard = alive;
    AssetDownloader::Instance().DownloadAsset(
        gameVersionURL, nullptr,
        [guard, needed, complete, error](const std::string& text) {
            if (guard.expired()) return;
            if (needed) {
                error("Error trying to download game versions data \n " + text);
            } else {
                Log::Info("Failed to download game versions data from the Internet, using local one");
                complete();
            }
        },
        [this, guard, needed, complete, error](const AssetResponse& response) {
            if (guard.expired()) return;
            auto parsed = ParseJson<GameVersionModel>(response.Text());
            if (parsed) {
                versionsData = std::move(*parsed);
                SaveGameVersionsData();
                complete();
            } else if (needed) {
                error("Error trying to parse game version data \n ");
            } else {
                complete();
            }
        },
        REFRESH_TIMEOUT);
}

void GameManager::RefreshGameConfigData(std::function<void(bool)> onComplete, ErrorCallback onError) {
    auto complete = [onComplete](bool loaded) {
        if (onComplete) onComplete(loaded);
    };
    auto error = [onError](const std::string& text) {
        if (onError) onError(text);
    };
    const bool needed = !configs || configs->configVersion == 0;
    if (!needed && configs->configVersion == VersionsData().config) {
        Log::Info("No changed in game config version, skipping updates...");
        complete(false);
        return;
    }
    if (!NetworkAvailable()) {
        if (needed) {
            error("Fail to load configuration file");
        } else {
            Log::Info("Can not connect to the Internet, using local game config");
            complete(false);
        }
        return;
    }
    const int32_t version = VersionsData().config;
    std::weak_ptr<bool> guard = alive;
    // Read once, by the validator: a configuration that does not parse is never cached, so the
    // next refresh asks the server again.
    auto parsed = std::make_shared<std::optional<GameConfigModel>>();
    AssetCacheOptions options;
    options.validate = [parsed](std::span<const uint8_t> body) {
        *parsed = ParseJson<GameConfigModel>(AsText(body));
        return parsed->has_value() ? std::string() : std::string(NOT_PARSED);
    };
    AssetDownloader::Instance().DownloadAndCacheAsset(
        configURL, version, nullptr,
        [guard, needed, complete, error](const std::string& text) {
            if (guard.expired()) return;
            if (!needed)
                complete(false);
            else if (text == NOT_PARSED)
                error("Error trying to parse config data \n ");
            else
                error("Error trying to download config data \n " + text);
        },
        [this, guard, version, complete, parsed](const AssetResponse&) {
            if (guard.expired()) return;
            configs = std::move(**parsed);
            configs->configVersion = version;
            SaveGameConfigData();
            Log::Info("New game config data loaded, version: {}", version);
            complete(true);
        },
        true, REFRESH_TIMEOUT, std::move(options));
}

void GameManager::RefreshStoreData(std::function<void(bool)> onComplete, ErrorCallback onError) {
    auto complete = [onComplete](bool loaded) {
        if (onComplete) onComplete(loaded);
    };
    auto error = [onError](const std::string& text) {
        if (onError) onError(text);
    };
    if (!configs) {
        error("Config is null");
        return;
    }
    const bool needed = storeData.listAllSongs.empty();
    if (!needed && storeData.version == VersionsData().store) {
        Log::Info("No changes to store data, skipping updates...");
        complete(false);
        return;
    }
    if (!NetworkAvailable()) {
        if (needed) {
            error("Fail to load store data file");
        } else {
            Log::Info("Can not connect to the Internet, using local game store data");
            complete(false);
        }
        return;
    }
    const int32_t version = VersionsData().store;
    std::weak_ptr<bool> guard = alive;
    // A catalog that does not parse is never cached, so the next refresh asks the server again.
    AssetCacheOptions options;
    options.validate = [](std::span<const uint8_t> body) {
        return ParseStoreData(AsText(body)) ? std::string() : std::string(NOT_PARSED);
    };
    AssetDownloader::Instance().DownloadAndCacheAsset(
        configs->storeDataURL, version, nullptr,
        [guard, needed, complete, error](const std::string& text) {
            if (guard.expired()) return;
            if (!needed)
                complete(false);
            else if (text == NOT_PARSED)
                error("Error trying to parse store data");
            else
                error("Error trying to download store data \n " + text);
        },
        [this, guard, needed, version, complete, error](const AssetResponse& response) {
            if (guard.expired()) return;
            if (ParseStoreData(response.Text(), storeData)) {
                storeData.version = version;
                SaveStoreData();
                Log::Info("New game store data loaded, version: {}", version);
                complete(true);
            } else if (needed) {
                error("Error trying to parse store data");
            } else {
                complete(false);
            }
        },
        true, REFRESH_TIMEOUT, std::move(options));
}

// --- Song addresses -----------------------------------------------------------------------------

std::string GameManager::ContentBaseURL() {
    std::string base = Utils::GameSettings::Instance().contentBaseURL;
    if (base.empty()) {
        std::error_code ec;
        fs::path folder = fs::absolute(Utils::Resources::Root() / "content", ec);
        if (ec) folder = Utils::Resources::Root() / "content";
        base = Utils::WebRequest::FileUrl(folder);
    }
    if (base.back() != '/') base += '/';
    return base;
}

GameManager::SongAddress GameManager::ResolveSongAddress(std::string_view songURL) {
    auto refuse = [&](const std::string& why) {
        SongAddress refused;
        refused.error = "Song address \"" + std::string(songURL) + "\" refused: " + why;
        Log::Warning("{}", refused.error);
        return refused;
    };
    if (songURL.empty()) return refuse("it is empty");

    const std::string scheme = SchemeOf(songURL);
    if (scheme == "http" || scheme == "https") return {std::string(songURL), std::string(songURL), {}};
    if (!scheme.empty() && scheme != "file") return refuse("only http, https and file addresses are read");

    const std::string base = ContentBaseURL();
    const std::string baseScheme = SchemeOf(base);
    std::optional<std::vector<std::string>> baseParts;  // the content folder, for a local base
    if (baseScheme == "file") {
        std::string why;
        if (auto path = LocalPathOf(base)) baseParts = PathParts(*path, why);
        if (!baseParts) return refuse("the content base " + base + " is not a usable local folder");
    } else if (baseScheme != "http" && baseScheme != "https") {
        return refuse("the content base " + base + " is neither a web nor a file address");
    }

    std::vector<std::string> parts;  // inside the content base
    std::string why;
    if (scheme == "file") {
        if (!baseParts) return refuse("song files are not read from this device");
        auto path = LocalPathOf(songURL);
        if (!path) return refuse("it names a file of another machine");
        auto all = PathParts(*path, why);
        if (!all) return refuse(why);
        if (all->size() <= baseParts->size() || !std::equal(baseParts->begin(), baseParts->end(), all->begin()))
            return refuse("it lies outside the content folder");
        parts.assign(all->begin() + static_cast<std::ptrdiff_t>(baseParts->size()), all->end());
    } else {
        auto relative = PathParts(Utils::WebRequest::PercentDecode(songURL), why);
        if (!relative) return refuse(why);
        parts = std::move(*relative);
    }
    if (parts.empty()) return refuse("it names no file");

    const std::string relative = Join(parts);
    if (baseParts) {
        std::vector<std::string> all = *baseParts;
        all.insert(all.end(), parts.begin(), parts.end());
        // The path text stays inside the folder, but a link inside it may point anywhere: the
        // file actually read must lie inside the folder as the file system resolves it.
        std::error_code ec;
        const fs::path realBase = fs::weakly_canonical(fs::path("/" + Join(*baseParts)), ec);
        if (ec) return refuse("the content folder cannot be resolved: " + ec.message());
        const fs::path real = fs::weakly_canonical(fs::path("/" + Join(all)), ec);
        if (ec) return refuse("it cannot be resolved: " + ec.message());
        const auto [baseEnd, realAt] = std::mismatch(realBase.begin(), realBase.end(), real.begin(), real.end());
        if (baseEnd != realBase.end() || realAt == real.end()) return refuse("it leads outside the content folder");
        return {Utils::WebRequest::FileUrl(real.string()), relative, {}};
    }
    const std::string url = base + EscapePath(relative);
    return {url, url, {}};
}

// --- Message handlers ---------------------------------------------------------------------------

void GameManager::OnUserDataChanged(const Message&) { SaveUserData(false); }

void GameManager::OnGameDataChanged(const Message&) { SaveGameData(); }

void GameManager::OnSuceedFB(const Message&) {}

void GameManager::OnVideoRewardEvent(const Message& message) {
    if (!message.data.has_value()) {
        Log::Warning("Null data in video reward event, skip processing");
        return;
    }
    ScreenState::SetLoadingVisible(false);
    const bool* earned = std::any_cast<bool>(&message.data);
    if (!earned) {
        Log::Warning("Video reward event without a yes/no payload, nothing credited");
        return;
    }
    if (auto* profile = ProfileState::Current(); *earned && profile)
        profile->SetCurrentDiamond(profile->CurrentDiamond() + GameConfigs().videoAdsReward);
}

void GameManager::OnApplicationPause(bool) {
    auto* profile = ProfileState::Current();
    if (!profile || !profile->IsUserDataInitialized()) return;
    SaveUserData(false);
    profile->PushUserData(true);
}

}  // namespace Quaverly::Keyfall
