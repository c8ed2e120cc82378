#pragma once
// Tiles: what a run plays instead of raw notes, and the stored form of a song's tile sequence.
#include "data/SongDataModel.h"
#include "levels/NoteData.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

// Stored in tile files as these numbers.
enum class TileType : int32_t {
    Empty = 0,
    Normal = 1,
    Tapped = 2,
    Bonus = 3,
    Heart = 4,
    Error = 5,
    LongNoteHead = 6,
    LongNote = 7,
    LongNoteTapped = 8,
    Dual = 9,
    Big = 10,
};

struct TileData {
    NoteList notes;  // playback notes sounded by a touch, shared with the level
    TileType type = TileType::Normal;     // Normal (short) or LongNote (held)
    TileType subType = TileType::Normal;  // Normal, Dual (one of a pair) or Big (three-note chord)
    float soundDelay = 0.0f;  // seconds; only the second-half tile of a pair waits
    float startTime = 0.0f;   // seconds
    float startTimeInTicks = 0.0f;
    int32_t durationInTicks = 0;
    float duration = 0.0f;  // seconds
    int32_t score = 0;      // set when the tile is put into play
};

// A song's tile sequence as the tile cache and the shipped tile files hold it.
struct SongTileData {
    SongDataModel songDataModel;      // its version decides whether the tiles are still valid
    std::vector<TileData> titledata;  // the tile sequence
    float BPM = 0.0f;                 // 0 when written by the game's own preparation
    int32_t tickPerQuarterNote = 0;
    int32_t denominator = 0;
};

// JSON keys are the field names, in declaration order; a tile's notes are an array of note
// objects. Reading never throws: unusable values keep their defaults.
void to_json(nlohmann::ordered_json& json, const TileData& tile);
void from_json(const nlohmann::ordered_json& json, TileData& tile);
void to_json(nlohmann::ordered_json& json, const SongTileData& data);
void from_json(const nlohmann::ordered_json& json, SongTileData& data);

// Compact JSON text of a tile sequence (UTF-8; the tile cache narrows it to ASCII).
std::string SerializeSongTileData(const SongTileData& data, int indent = -1);
// Null unless the text is a JSON object with a "songDataModel" object and a "titledata" array
// whose every value a prepared tile can have (IsPlayableTileData). Notes read from text are
// fresh objects, not shared with any level.
std::optional<SongTileData> ParseSongTileData(std::string_view text);

}  // namespace Quaverly::Keyfall
