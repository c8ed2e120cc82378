#include "core/Settings.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdlib>

namespace Quaverly::Utils {
namespace {
struct Field {
    const char* key;
    const char* environment;
    std::string GameSettings::*member;
    const char* defaultValue;
};

const std::array<Field, 7> FIELDS = {{
    {"assetDatabasePassword", "KEYFALL_ASSET_DATABASE_PASSWORD", &GameSettings::assetDatabasePassword, "qvb5817"},
    {"configURL", "KEYFALL_CONFIG_URL", &GameSettings::configURL, ""},
    {"gameVersionURL", "KEYFALL_GAME_VERSION_URL", &GameSettings::gameVersionURL, ""},
    {"contentBaseURL", "KEYFALL_CONTENT_BASE_URL", &GameSettings::contentBaseURL, ""},
    {"geolocationHost", "KEYFALL_GEOLOCATION_HOST", &GameSettings::geolocationHost, ""},
    {"analyticsCollectorURL", "KEYFALL_ANALYTICS_COLLECTOR_URL", &GameSettings::analyticsCollectorURL, ""},
    {"storePageURL", "KEYFALL_STORE_PAGE_URL", &GameSettings::storePageURL, ""},
}};

struct LimitField {
    const char* key;
    const char* environment;
    uint64_t GameSettings::*member;
    uint64_t defaultValue;
};

const std::array<LimitField, 2> LIMITS = {{
    {"maxSongDownloadBytes", "KEYFALL_MAX_SONG_DOWNLOAD_BYTES", &GameSettings::maxSongDownloadBytes, 16u << 20},
    {"maxDataDownloadBytes", "KEYFALL_MAX_DATA_DOWNLOAD_BYTES", &GameSettings::maxDataDownloadBytes, 4u << 20},
}};

// A whole number above 0, written plainly; nothing else.
std::optional<uint64_t> ParseLimit(const std::string& text) {
    if (text.empty() || text.size() > 19 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const uint64_t value = std::stoull(text);
    if (value == 0) return std::nullopt;
    return value;
}

void Apply(GameSettings& settings, const std::string& text, const std::string& source) {
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
        Log::Warning("Settings {} is not a JSON object, ignored", source);
        return;
    }
    for (const Field& field : FIELDS) {
        auto it = json.find(field.key);
        if (it == json.end()) continue;
        if (!it->is_string()) {
            Log::Warning("Setting {} in {} is not a string, ignored", field.key, source);
            continue;
        }
        settings.*field.member = it->get<std::string>();
    }
    for (const LimitField& field : LIMITS) {
        auto it = json.find(field.key);
        if (it == json.end()) continue;
        if (!it->is_number_unsigned() || it->get<uint64_t>() == 0) {
            Log::Warning("Setting {} in {} is not a whole number above 0, ignored", field.key, source);
            continue;
        }
        settings.*field.member = it->get<uint64_t>();
    }
}
}  // namespace

GameSettings::GameSettings() { Reload(); }

void GameSettings::Reload() {
    for (const Field& field : FIELDS) this->*field.member = field.defaultValue;
    for (const LimitField& field : LIMITS) this->*field.member = field.defaultValue;

    if (auto shipped = Resources::LoadText("settings")) {
        Apply(*this, *shipped, "resource \"settings\"");
    } else {
        Log::Warning("No shipped settings found, using the built-in defaults");
    }

    auto local = FileSystem::WritableFolder() / "settings.json";
    if (auto text = FileSystem::ReadTextFile(local)) Apply(*this, *text, local.string());

    for (const Field& field : FIELDS) {
        if (const char* value = std::getenv(field.environment)) {
            this->*field.member = value;
            Log::Info("Setting {} taken from {}", field.key, field.environment);
        }
    }
    for (const LimitField& field : LIMITS) {
        const char* value = std::getenv(field.environment);
        if (!value) continue;
        if (auto limit = ParseLimit(value)) {
            this->*field.member = *limit;
            Log::Info("Setting {} taken from {}", field.key, field.environment);
        } else {
            Log::Warning("{} is not a whole number above 0, ignored", field.environment);
        }
    }
}

}  // namespace Quaverly::Utils
