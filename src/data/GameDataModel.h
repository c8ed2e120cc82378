#pragma once
// The game-state record kept in the writable folder: how often the game was started and
// which song was played last.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

struct GameDataModel {
    int32_t numStart = 0;        // application starts, counting the current one
    std::string lastPlaySongID;  // storeID of the last song played
    // The file the last song was played from, when it was played by its path (no catalog entry).
    std::string lastPlaySongFile;

    std::string ToJsonText() const;
    // nullopt for text that is not a JSON object; missing or unusable fields keep their defaults.
    static std::optional<GameDataModel> Parse(std::string_view text);
    friend bool operator==(const GameDataModel&, const GameDataModel&) = default;
};

void to_json(nlohmann::ordered_json& json, const GameDataModel& data);
void from_json(const nlohmann::ordered_json& json, GameDataModel& data);

}  // namespace Quaverly::Keyfall
