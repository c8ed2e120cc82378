#include "data/StoreParser.h"

#include "platform/CsvReader.h"
#include "platform/FloatText.h"
#include "platform/Log.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

using Utils::CsvHeader;
using Utils::CsvReader;
namespace Log = Utils::Log;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool ParseInt(std::string_view text, int32_t& out) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool ParseFloat(std::string_view text, float& out) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    // from_chars is locale-independent: "1.5" means the same on every device.
    const auto result = Utils::FloatText::FromChars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(out);
}

// Fills one song from a row whose field count matches the header; false names the bad column.
bool BuildSong(const CsvHeader& header, const std::vector<std::string>& row, SongDataModel& song,
               std::string_view& badColumn) {
    auto text = [&](std::string_view column) -> const std::string& { return *header.Field(row, column); };
    auto integer = [&](std::string_view column, int32_t& out) {
        if (ParseInt(text(column), out)) return true;
        badColumn = column;
        return false;
    };
    auto decimal = [&](std::string_view column, float& out) {
        if (ParseFloat(text(column), out)) return true;
        badColumn = column;
        return false;
    };

    song.name = text("name");
    song.author = text("author");
    song.songURL = text("songURL");
    song.storeID = text("storeID");
    int32_t type = 0;
    // maxBPM is written as an integer; a decimal is accepted too since the field is a float.
    if (!integer("ID", song.ID) || !integer("fileVersion", song.version) ||
        !integer("price", song.pricePrimary) || !integer("starsToUnlock", song.starsToUnlock) ||
        !decimal("maxBPM", song.maxBPM) || !integer("tickPerTile", song.tickPerTile) ||
        !decimal("speedModifier", song.speedModifier) || !integer("type", type))
        return false;
    // speedPerStar is left empty on purpose: tile preparation fills it from the configuration.
    song.type = static_cast<SongItemType>(type);
    // The difficulty mark is optional: a catalog without it (or with a mark out of range)
    // shows no mark.
    if (const std::string* mark = header.Field(row, "difficulty")) {
        int32_t value = 0;
        if (ParseInt(*mark, value) && value >= 0 && value <= 5) song.difficulty = value;
    }
    return true;
}

}  // namespace

bool ParseStoreData(std::string_view csv, StoreDataModel& storeData) {
    if (csv.empty()) {
        Log::Warning("Store data is empty");
        return false;
    }

    CsvReader reader(csv);
    std::vector<std::string> row;
    if (!reader.Next(row)) {
        Log::Warning("Store data has no header line");
        return false;
    }
    const CsvHeader header(row);
    for (std::string_view column : STORE_REQUIRED_COLUMNS) {
        if (!header.Has(column)) {
            Log::Warning("Store data lacks the column \"{}\"", column);
            return false;
        }
    }

    std::vector<SongDataModel> all, hot, fresh;
    all.reserve(100);
    hot.reserve(10);
    fresh.reserve(10);
    while (reader.Next(row)) {
        if (row.size() != header.Size()) {
            Log::Warning("Store data line {}: {} fields instead of {}, skipped", reader.LineNumber(),
                         row.size(), header.Size());
            continue;
        }
        SongDataModel song;
        std::string_view badColumn;
        if (!BuildSong(header, row, song, badColumn)) {
            Log::Warning("Store data line {}: column \"{}\" is not a number: \"{}\"", reader.LineNumber(),
                         badColumn, *header.Field(row, badColumn));
            return false;
        }
        all.push_back(song);
        if (song.type == SongItemType::New)
            fresh.push_back(std::move(song));
        else if (song.type == SongItemType::Hot)
            hot.push_back(std::move(song));
    }

    storeData.listAllSongs = std::move(all);
    storeData.listHotSongs = std::move(hot);
    storeData.listNewSongs = std::move(fresh);
    return true;
}

std::optional<StoreDataModel> ParseStoreData(std::string_view csv) {
    StoreDataModel storeData;
    if (!ParseStoreData(csv, storeData)) return std::nullopt;
    return storeData;
}

}  // namespace Quaverly::Keyfall
