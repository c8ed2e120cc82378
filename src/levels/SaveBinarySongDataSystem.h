#pragma once
// The tile cache: a song's prepared tile sequence stored in the writable folder as
// "<storeID>.bytes" (JSON text of a SongTileData, narrowed to ASCII), and the tile files
// shipped under the resources' "songs/" folder. Callers decide validity by comparing the
// song version inside with the catalog's.
#include "levels/TileData.h"

#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

class SaveBinarySongDataSystem {
public:
    static constexpr size_t READ_BUFFER_SIZE = 153600;
    static constexpr const char* FILE_EXTENSION = ".bytes";
    static constexpr const char* RESOURCE_FOLDER = "songs/";

    // True when the file was written completely (the old file stays intact otherwise).
    static bool SaveTileData(const SongTileData& saveGame, std::string_view name);
    // The cached tiles of `name`, or null when there is none or it cannot be read.
    static std::optional<SongTileData> LoadTileData(std::string_view name);
    // The two halves of LoadTileData and SaveTileData, for a caller that reads or writes the
    // text in steps (TileFileText.h): the cache file's text (narrowed to ASCII), or null when
    // there is none or it cannot be read; and the text written as the cache file of `name`.
    static std::optional<std::string> ReadTileFileText(std::string_view name);
    static bool WriteTileFileText(std::string_view name, std::string_view text);
    // The message LoadTileData logs for a cache file it does not take.
    static void LogRejectedCache(std::string_view name, std::string_view why);
    // The tile file shipped for the song, or null.
    static std::optional<SongTileData> LoadTileDataFromResource(std::string_view storeID);

    // The cache file of `name` in the writable folder; empty when `name` could name a file
    // elsewhere (a store ID is outside input), and then the song simply has no cache.
    static std::filesystem::path GetSavePath(std::string_view name);
    static bool IsTileDataExist(std::string_view name);
    // Every byte until the stream ends, read in chunks of READ_BUFFER_SIZE.
    static std::vector<uint8_t> ReadFully(std::istream& input);

    // A store ID usable as a file name: not empty, no path separators, no NUL.
    static bool IsSafeName(std::string_view name);
    // UTF-8 to 7-bit ASCII: every character outside ASCII becomes "?" (one per UTF-16 unit, so
    // a character beyond the basic plane gives two); a malformed byte gives one "?".
    static std::string EncodeAscii(std::string_view utf8);
    // Bytes above 127 read as "?".
    static std::string DecodeAscii(const std::vector<uint8_t>& bytes);
    static void NarrowToAscii(std::string& text);
};

}  // namespace Quaverly::Keyfall
