#pragma once
// One song of the catalog, as read from the catalog table and carried by every level.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// The catalog section a song is listed in, besides the list of all songs.
enum class SongItemType : int32_t {
    Normal = 0,
    Hot = 1,
    New = 2,
};

struct SongDataModel {
    int32_t ID = 0;                   // catalog column "ID"
    std::string name;                 // "name": title in lists and on the result screen
    std::string author;               // "author"
    std::string songURL;              // "songURL": address of the MIDI file, may be relative
    std::string storeID;              // "storeID": string key for scores, purchases, tile files
    int32_t version = 0;              // "fileVersion": version of the song file
    int32_t pricePrimary = 0;         // "price": diamonds to buy the song
    int32_t starsToUnlock = 0;        // "starsToUnlock": 0 = not unlocked by stars
    float maxBPM = 0.0f;              // "maxBPM": tempo that caps the scrolling speed
    int32_t tickPerTile = 0;          // "tickPerTile": MIDI ticks covered by one tile
    float speedModifier = 0.0f;       // "speedModifier": the song's speed factor
    std::vector<float> speedPerStar;  // per-star speed table; the catalog leaves it empty
    SongItemType type = SongItemType::Normal;  // "type"
    // "difficulty" (optional column): the song's difficulty mark, 1 to 5, written by
    // keyfall-catalog from the song's tiles; 0 when the catalog does not say. Not part of the
    // JSON form (tile files keep their exact text).
    int32_t difficulty = 0;
};

// JSON keys are the field names; reading never throws (see data/JsonFields.h).
void to_json(nlohmann::ordered_json& json, const SongDataModel& song);
void from_json(const nlohmann::ordered_json& json, SongDataModel& song);

}  // namespace Quaverly::Keyfall
