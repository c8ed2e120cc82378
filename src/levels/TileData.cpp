/*
 * Converts tiles and whole songs of tiles between structs and JSON trees, and chooses the route
 * for text. Compact writing goes to TileFileWriter and all parsing to TileFileReader, whose
 * general parser builds its result with the from_json functions here. That parser checks field
 * types first, because from_json skips unusable values without reporting them. Key names and their
 * order have to match what the direct writer emits.
 */
#include "levels/TileData.h"

#include "data/JsonFields.h"
#include "levels/TileFileText.h"

namespace Quaverly::Keyfall {
using Json = nlohmann::ordered_json;

void to_json(Json& json, const TileData& tile) {
    json = Json::object();
    Json notes = Json::array();
    for (const auto& note : tile.notes) {
        // A null entry becomes a default note, so the list keeps its length; AppendTile does the
        // same for the compact text.
        if (note) notes.push_back(*note);
        else notes.push_back(NoteData{});
    }
    json["notes"] = std::move(notes);
    JsonFields::Write(json, "type", tile.type);
    JsonFields::Write(json, "subType", tile.subType);
    JsonFields::Write(json, "soundDelay", tile.soundDelay);
    JsonFields::Write(json, "startTime", tile.startTime);
    JsonFields::Write(json, "startTimeInTicks", tile.startTimeInTicks);
    JsonFields::Write(json, "durationInTicks", tile.durationInTicks);
    JsonFields::Write(json, "duration", tile.duration);
    JsonFields::Write(json, "score", tile.score);
}

void from_json(const Json& json, TileData& tile) {
    // Starting from defaults means a reused tile keeps no old notes, and a value that is not an
    // object gives a default tile.
    tile = TileData{};
    if (!json.is_object()) return;
    if (auto it = json.find("notes"); it != json.end() && it->is_array()) {
        tile.notes.reserve(it->size());
        for (const Json& element : *it) {
            auto note = std::make_shared<NoteData>();
            from_json(element, *note);
            tile.notes.push_back(std::move(note));
        }
    }
    JsonFields::Read(json, "type", tile.type);
    JsonFields::Read(json, "subType", tile.subType);
    JsonFields::Read(json, "soundDelay", tile.soundDelay);
    JsonFields::Read(json, "startTime", tile.startTime);
    JsonFields::Read(json, "startTimeInTicks", tile.startTimeInTicks);
    JsonFields::Read(json, "durationInTicks", tile.durationInTicks);
    JsonFields::Read(json, "duration", tile.duration);
    JsonFields::Read(json, "score", tile.score);
}

void to_json(Json& json, const SongTileData& data) {
    json = Json::object();
    // ordered_json keeps insertion order, and the quick reader matches the keys in exactly this
    // order.
    json["songDataModel"] = data.songDataModel;
    Json tiles = Json::array();
    for (const TileData& tile : data.titledata) tiles.push_back(tile);
    json["titledata"] = std::move(tiles);
    JsonFields::Write(json, "BPM", data.BPM);
    JsonFields::Write(json, "tickPerQuarterNote", data.tickPerQuarterNote);
    JsonFields::Write(json, "denominator", data.denominator);
}

void from_json(const Json& json, SongTileData& data) {
    data = SongTileData{};
    if (!json.is_object()) return;
    JsonFields::Read(json, "songDataModel", data.songDataModel);
    if (auto it = json.find("titledata"); it != json.end() && it->is_array()) {
        data.titledata.reserve(it->size());
        for (const Json& element : *it) {
            TileData tile;
            from_json(element, tile);
            data.titledata.push_back(std::move(tile));
        }
    }
    JsonFields::Read(json, "BPM", data.BPM);
    JsonFields::Read(json, "tickPerQuarterNote", data.tickPerQuarterNote);
    JsonFields::Read(json, "denominator", data.denominator);
}

std::string SerializeSongTileData(const SongTileData& data, int indent) {
    // The default indent of -1 takes the direct writer; 0 or more goes to the general serializer.
    if (indent < 0) return TileFileWriter::Write(data);
    return JsonFields::Serialize(data, indent);
}

// The reader owns its text, so the view is copied.
std::optional<SongTileData> ParseSongTileData(std::string_view text) { return TileFileReader::Read(std::string(text)); }

}  // namespace Quaverly::Keyfall
