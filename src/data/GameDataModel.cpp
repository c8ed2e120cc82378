#include "data/GameDataModel.h"

#include "data/JsonFields.h"

namespace Quaverly::Keyfall {

void to_json(nlohmann::ordered_json& json, const GameDataModel& data) {
    json = nlohmann::ordered_json::object();
    JsonFields::Write(json, "numStart", data.numStart);
    JsonFields::Write(json, "lastPlaySongID", data.lastPlaySongID);
    JsonFields::Write(json, "lastPlaySongFile", data.lastPlaySongFile);
}

void from_json(const nlohmann::ordered_json& json, GameDataModel& data) {
    JsonFields::Read(json, "numStart", data.numStart);
    JsonFields::Read(json, "lastPlaySongID", data.lastPlaySongID);
    JsonFields::Read(json, "lastPlaySongFile", data.lastPlaySongFile);
}

std::string GameDataModel::ToJsonText() const { return JsonFields::Serialize(*this); }

std::optional<GameDataModel> GameDataModel::Parse(std::string_view text) {
    return JsonFields::Parse<GameDataModel>(text);
}

}  // namespace Quaverly::Keyfall
