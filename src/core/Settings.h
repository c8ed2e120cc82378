#pragma once
// Values the game reads that belong to the installation rather than to the code: server
// addresses, download size limits and the asset database password.
//
// Loaded once, on first use, from three layers, each overriding the one before:
//   1. the shipped resource "settings" (JSON object),
//   2. "settings.json" in the writable folder, when present,
//   3. environment variables KEYFALL_<NAME>, NAME being the key in upper snake case
//      (assetDatabasePassword -> KEYFALL_ASSET_DATABASE_PASSWORD). A variable that is set
//      counts even when empty, so an address can be switched off from the environment.
// Keys not listed here are ignored; a key missing from every layer keeps its default; a value
// of the wrong kind (not a string; for the limits, not a whole number above 0) is ignored with a
// warning. The password's value is never logged.
#include "core/MonoSingleton.h"

#include <cstdint>
#include <string>

namespace Quaverly::Utils {

class GameSettings : public MonoSingleton<GameSettings> {
public:
    // Defaults are in Settings.cpp and in the shipped resources/settings.json.
    // Protects the downloaded-asset database file; default "qvb5817".
    std::string assetDatabasePassword;
    // Remote game configuration; "" = use the shipped copy only.
    std::string configURL;
    // Remote version numbers; "" = use the shipped copy only.
    std::string gameVersionURL;
    // Where song files are fetched from; "" = the content folder shipped in the resources.
    std::string contentBaseURL;
    // Host of the geolocation service; "" = no lookup.
    std::string geolocationHost;
    // Where analytics events are sent; "" = nowhere.
    std::string analyticsCollectorURL;
    // The game's page in the application store, opened from the settings screen.
    std::string storePageURL;
    // Largest song file the game downloads, in bytes; default 16 MiB.
    uint64_t maxSongDownloadBytes = 0;
    // Largest configuration, catalog or other data file it downloads, in bytes; default 4 MiB.
    uint64_t maxDataDownloadBytes = 0;

    // Starts again from the defaults and reads the three layers.
    void Reload();

private:
    friend class MonoSingleton<GameSettings>;
    GameSettings();
};

}  // namespace Quaverly::Utils
