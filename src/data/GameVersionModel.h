#pragma once
// Version numbers of the remote data; a cached copy is refreshed when its stamp differs.
#include <nlohmann/json.hpp>

#include <cstdint>

namespace Quaverly::Keyfall {

struct GameVersionModel {
    int32_t config = 0;  // version of the game configuration
    int32_t store = 0;   // version of the song catalog
    int32_t achievement = 0;
    int32_t leveltable = 0;
    int32_t events = 0;
    int32_t localization = 0;
};

void to_json(nlohmann::ordered_json& json, const GameVersionModel& versions);
void from_json(const nlohmann::ordered_json& json, GameVersionModel& versions);

}  // namespace Quaverly::Keyfall
