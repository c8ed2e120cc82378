#pragma once
// How hard a song is to play, from its tiles: the one rule behind the difficulty mark of the song
// list and the unlock order of the catalog. keyfall-catalog writes each song's mark into the
// catalog's "difficulty" column (a catalog is read before any song file is downloaded).
#include "levels/TileData.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

struct SongDifficulty {
    float touchesPerSecond = 0.0f;  // tiles per second of the song at the starting speed
    float pairShare = 0.0f;         // share of the tiles that are one of a side-by-side pair
    float longShare = 0.0f;         // share of the tiles that are held
    float effort = 0.0f;            // touchesPerSecond * (1 + pairShare + longShare / 4)
    int32_t mark = 0;               // 1 (easy) to DIFFICULTY_MARKS; 0 for a song without tiles
};

inline constexpr int32_t DIFFICULTY_MARKS = 5;
// The effort at which each mark above the first begins.
inline constexpr float DIFFICULTY_MARK_EFFORT[DIFFICULTY_MARKS - 1] = {1.5f, 2.2f, 2.9f, 3.6f};

// `speedModifier` is the catalog's factor of the song's scrolling (and playing) speed.
SongDifficulty MeasureDifficulty(const std::vector<TileData>& tiles, float speedModifier);

// The tiles of a two-track song file as the game prepares them, with `tickPerTile` ticks per
// short tile; none (with the reason) when the bytes are no such song.
std::optional<std::vector<TileData>> PrepareSongTiles(const std::vector<uint8_t>& bytes, int32_t tickPerTile,
                                                      std::string* reason = nullptr);

}  // namespace Quaverly::Keyfall
