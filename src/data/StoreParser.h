#pragma once
// Builds the song catalog from its CSV table (header row of named columns, one song a line).
#include "data/StoreDataModel.h"

#include <optional>
#include <string_view>

namespace Quaverly::Keyfall {

// The columns a catalog table must have, in any order; other columns are ignored.
inline constexpr std::string_view STORE_REQUIRED_COLUMNS[] = {
    "ID", "name", "author", "songURL", "fileVersion", "storeID", "price",
    "starsToUnlock", "maxBPM", "tickPerTile", "speedModifier", "speedPerStar", "type"};

// Parses the catalog text and, on success, replaces the three song lists of storeData (its
// version is left alone). Fails, logging why and leaving storeData untouched, when the text is
// empty, the header lacks a required column, or a number column holds something that is not a
// number. A line whose field count differs from the header's is skipped with a warning.
bool ParseStoreData(std::string_view csv, StoreDataModel& storeData);

// The same into a fresh catalog (version 0); nullopt on failure.
std::optional<StoreDataModel> ParseStoreData(std::string_view csv);

}  // namespace Quaverly::Keyfall
