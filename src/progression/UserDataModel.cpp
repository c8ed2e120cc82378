#include "progression/UserDataModel.h"

#include <limits>
#include <type_traits>

namespace Quaverly::Keyfall {
namespace {
using Json = nlohmann::ordered_json;

// The profile is the player's only copy of what they own, so reading is strict about types:
// a value of the wrong kind makes the whole text unreadable (and the caller keeps the file)
// rather than silently turning a balance into 0. Missing keys and nulls read as 0 / false.
const Json* Field(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

template <class T>
bool ReadInteger(const Json& object, const char* key, T& out) {
    static_assert(std::is_integral_v<T>);
    const Json* value = Field(object, key);
    if (!value) {
        out = 0;
        return true;
    }
    if (value->is_number_unsigned()) {
        const auto v = value->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    if (value->is_number_integer()) {
        const auto v = value->get<int64_t>();
        if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<int64_t>(std::numeric_limits<T>::max()))
            return false;
        out = static_cast<T>(v);
        return true;
    }
    return false;
}

bool ReadDouble(const Json& object, const char* key, double& out) {
    const Json* value = Field(object, key);
    if (!value) {
        out = 0.0;
        return true;
    }
    if (!value->is_number()) return false;
    out = value->get<double>();
    return true;
}

bool ReadBool(const Json& object, const char* key, bool& out) {
    const Json* value = Field(object, key);
    if (!value) {
        out = false;
        return true;
    }
    if (!value->is_boolean()) return false;
    out = value->get<bool>();
    return true;
}

bool ReadString(const Json& object, const char* key, std::string& out) {
    const Json* value = Field(object, key);
    if (!value) {
        out.clear();
        return true;
    }
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}

bool ReadOptionalString(const Json& object, const char* key, std::optional<std::string>& out) {
    const Json* value = Field(object, key);
    if (!value) {
        out.reset();
        return true;
    }
    if (!value->is_string()) return false;
    out = value->get<std::string>();
    return true;
}
}  // namespace

Json ScoreItemModel::ToJson() const {
    Json j = Json::object();
    j["highestScore"] = highestScore;
    j["highestStar"] = highestStar;
    j["highestCrown"] = highestCrown;
    j["itemName"] = itemName;
    return j;
}

std::optional<ScoreItemModel> ScoreItemModel::FromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    ScoreItemModel m;
    if (!ReadInteger(json, "highestScore", m.highestScore) || !ReadInteger(json, "highestStar", m.highestStar) ||
        !ReadInteger(json, "highestCrown", m.highestCrown) || !ReadString(json, "itemName", m.itemName))
        return std::nullopt;
    return m;
}

Json UserDataModel::ToJson() const {
    Json j = Json::object();
    j["life"] = life;
    j["diamond"] = diamond;
    Json scores = Json::array();
    for (const auto& item : listHighscore) scores.push_back(item.ToJson());
    j["listHighscore"] = std::move(scores);
    Json bought = Json::array();
    for (const auto& id : listBoughtSongs) bought.push_back(id);
    j["listBoughtSongs"] = std::move(bought);
    j["isLoggedInFacebook"] = isLoggedInFacebook;
    j["timeStartCountdown"] = timeStartCountdown;
    j["timeToResumeAds"] = timeToResumeAds;
    j["achievementPropertiesValueCSV"] =
        achievementPropertiesValueCSV ? Json(*achievementPropertiesValueCSV) : Json(nullptr);
    j["achievementUnlockedAndClaimedCSV"] =
        achievementUnlockedAndClaimedCSV ? Json(*achievementUnlockedAndClaimedCSV) : Json(nullptr);
    j["lastsyncDevice"] = lastsyncDevice;
    j["dataVersion"] = dataVersion;
    j["isAdsRemoved"] = isAdsRemoved;
    return j;
}

std::string UserDataModel::ToJsonText() const {
    // Replacing invalid UTF-8 keeps a stray byte in a song identifier from making the save throw.
    return ToJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<UserDataModel> UserDataModel::FromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    UserDataModel m;
    if (!ReadInteger(json, "life", m.life) || !ReadInteger(json, "diamond", m.diamond)) return std::nullopt;

    m.listHighscore.clear();
    if (const Json* scores = Field(json, "listHighscore")) {
        if (!scores->is_array()) return std::nullopt;
        for (const auto& entry : *scores) {
            auto item = ScoreItemModel::FromJson(entry);
            if (!item) return std::nullopt;
            m.listHighscore.push_back(std::move(*item));
        }
    }
    m.listBoughtSongs.clear();
    if (const Json* bought = Field(json, "listBoughtSongs")) {
        if (!bought->is_array()) return std::nullopt;
        for (const auto& entry : *bought) {
            if (!entry.is_string()) return std::nullopt;
            m.listBoughtSongs.push_back(entry.get<std::string>());
        }
    }
    if (!ReadBool(json, "isLoggedInFacebook", m.isLoggedInFacebook) ||
        !ReadDouble(json, "timeStartCountdown", m.timeStartCountdown) ||
        !ReadInteger(json, "timeToResumeAds", m.timeToResumeAds) ||
        !ReadOptionalString(json, "achievementPropertiesValueCSV", m.achievementPropertiesValueCSV) ||
        !ReadOptionalString(json, "achievementUnlockedAndClaimedCSV", m.achievementUnlockedAndClaimedCSV) ||
        !ReadString(json, "lastsyncDevice", m.lastsyncDevice) || !ReadInteger(json, "dataVersion", m.dataVersion) ||
        !ReadBool(json, "isAdsRemoved", m.isAdsRemoved))
        return std::nullopt;
    return m;
}

std::optional<UserDataModel> UserDataModel::Parse(std::string_view text) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return FromJson(json);
}

}  // namespace Quaverly::Keyfall
