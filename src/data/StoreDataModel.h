#pragma once
// The song catalog: every song in catalog order, plus the hot and new sections.
#include "data/SongDataModel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

struct StoreDataModel {
    int32_t version = 0;  // the catalog version this copy was stamped with
    std::vector<SongDataModel> listAllSongs;
    std::vector<SongDataModel> listHotSongs;  // songs of type Hot, also in listAllSongs
    std::vector<SongDataModel> listNewSongs;  // songs of type New, also in listAllSongs

    // The first song of listAllSongs with that ID, or nullptr. The pointer is valid until the
    // list changes.
    const SongDataModel* GetSongDataModelById(int32_t id) const;
    SongDataModel* GetSongDataModelById(int32_t id);
    // The same by storeID (the key scores and the last-played record use).
    const SongDataModel* GetSongDataModelByStoreId(std::string_view storeID) const;
};

void to_json(nlohmann::ordered_json& json, const StoreDataModel& store);
void from_json(const nlohmann::ordered_json& json, StoreDataModel& store);

}  // namespace Quaverly::Keyfall
