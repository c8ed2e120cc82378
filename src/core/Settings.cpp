#include "core/Settings.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <nlohmann/json.hpp>

#include <array>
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
    {"storePageURL", "KEYFALL_STORE_PAGE_URL", &GameSettings::storePageURL, "https://quaverly.example/keyfall"},
}};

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
}
}  // namespace

GameSettings::GameSettings() { Reload(); }

void GameSettings::Reload() {
    for (const Field& field : FIELDS) this->*field.member = field.defaultValue;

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
}

}  // namespace Quaverly::Utils
