#pragma once
// A stored profile as the game writes it (every field present), with the given fields changed:
// `fields` is merged over a new profile's JSON form, each record of "listHighscore" completed the
// same way. Tests that only care about a few fields still hand the loader a whole profile.
#include "progression/UserDataModel.h"

#include <nlohmann/json.hpp>

#include <string>

namespace Quaverly::Testing {

inline std::string ProfileText(const nlohmann::ordered_json& fields) {
    nlohmann::ordered_json profile = Keyfall::UserDataModel{}.ToJson();
    for (const auto& [key, value] : fields.items()) {
        if (key == "listHighscore" && value.is_array()) {
            nlohmann::ordered_json records = nlohmann::ordered_json::array();
            for (const auto& record : value) {
                nlohmann::ordered_json full = Keyfall::ScoreItemModel{}.ToJson();
                if (record.is_object())
                    for (const auto& [k, v] : record.items()) full[k] = v;
                records.push_back(record.is_object() ? full : record);
            }
            profile[key] = std::move(records);
        } else {
            profile[key] = value;
        }
    }
    return profile.dump();
}

inline std::string ProfileText(const char* fields) { return ProfileText(nlohmann::ordered_json::parse(fields)); }

}  // namespace Quaverly::Testing
