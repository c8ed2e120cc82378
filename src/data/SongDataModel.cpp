#include "data/SongDataModel.h"

#include "data/JsonFields.h"

namespace Quaverly::Keyfall {

#define KEYFALL_SONG_FIELDS(F)                                                                  \
    F(ID) F(name) F(author) F(songURL) F(storeID) F(version) F(pricePrimary) F(starsToUnlock) \
    F(maxBPM) F(tickPerTile) F(speedModifier) F(speedPerStar) F(type)

void to_json(nlohmann::ordered_json& json, const SongDataModel& song) {
    json = nlohmann::ordered_json::object();
#define F(field) JsonFields::Write(json, #field, song.field);
    KEYFALL_SONG_FIELDS(F)
#undef F
}

void from_json(const nlohmann::ordered_json& json, SongDataModel& song) {
    song = SongDataModel{};
#define F(field) JsonFields::Read(json, #field, song.field);
    KEYFALL_SONG_FIELDS(F)
#undef F
}

}  // namespace Quaverly::Keyfall
