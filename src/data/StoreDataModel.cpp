#include "data/StoreDataModel.h"

#include "data/JsonFields.h"

#include <utility>

namespace Quaverly::Keyfall {

const SongDataModel* StoreDataModel::GetSongDataModelById(int32_t id) const {
    for (const auto& song : listAllSongs)
        if (song.ID == id) return &song;
    return nullptr;
}

SongDataModel* StoreDataModel::GetSongDataModelById(int32_t id) {
    return const_cast<SongDataModel*>(std::as_const(*this).GetSongDataModelById(id));
}

const SongDataModel* StoreDataModel::GetSongDataModelByStoreId(std::string_view storeID) const {
    for (const auto& song : listAllSongs)
        if (song.storeID == storeID) return &song;
    return nullptr;
}

#define KEYFALL_STORE_FIELDS(F) F(version) F(listAllSongs) F(listHotSongs) F(listNewSongs)

void to_json(nlohmann::ordered_json& json, const StoreDataModel& store) {
    json = nlohmann::ordered_json::object();
#define F(field) JsonFields::Write(json, #field, store.field);
    KEYFALL_STORE_FIELDS(F)
#undef F
}

void from_json(const nlohmann::ordered_json& json, StoreDataModel& store) {
    store = StoreDataModel{};
#define F(field) JsonFields::Read(json, #field, store.field);
    KEYFALL_STORE_FIELDS(F)
#undef F
}

}  // namespace Quaverly::Keyfall
