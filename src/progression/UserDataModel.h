#pragma once
// The player profile as stored: everything the player owns and has achieved. The JSON keys
// are the field names, written in declaration order; reading ignores unknown keys and takes
// a missing (or null) number or flag as 0 / false.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

// One song's records, keyed by the song's store identifier.
struct ScoreItemModel {
    int32_t highestScore = 0;
    int32_t highestStar = 0;
    int32_t highestCrown = 0;
    std::string itemName;

    nlohmann::ordered_json ToJson() const;
    // nullopt when `json` is not an object or a field has the wrong type.
    static std::optional<ScoreItemModel> FromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const ScoreItemModel&, const ScoreItemModel&) = default;
};

struct UserDataModel {
    // Lives and diamonds of a brand-new profile.
    static constexpr int32_t NEW_PROFILE_LIFE = 20;
    static constexpr int32_t NEW_PROFILE_DIAMOND = 20;

    int32_t life = NEW_PROFILE_LIFE;
    int32_t diamond = NEW_PROFILE_DIAMOND;
    std::vector<ScoreItemModel> listHighscore;  // in the order first scored
    std::vector<std::string> listBoughtSongs;   // store identifiers, in purchase order
    bool isLoggedInFacebook = false;
    double timeStartCountdown = 0.0;  // seconds since 1970-01-01 UTC
    int64_t timeToResumeAds = 0;      // seconds since 1970-01-01 UTC
    std::optional<std::string> achievementPropertiesValueCSV;     // null until first saved
    std::optional<std::string> achievementUnlockedAndClaimedCSV;  // null until first saved
    std::string lastsyncDevice;
    int32_t dataVersion = 0;  // one step per write of the profile file
    // The remove-ads package was bought: no interstitials (rewarded videos stay on offer).
    bool isAdsRemoved = false;

    nlohmann::ordered_json ToJson() const;
    std::string ToJsonText() const;
    // nullopt when `json` is not an object or a field holds a value of the wrong type or range.
    static std::optional<UserDataModel> FromJson(const nlohmann::ordered_json& json);
    // nullopt for text that is not such a JSON object.
    static std::optional<UserDataModel> Parse(std::string_view text);

    friend bool operator==(const UserDataModel&, const UserDataModel&) = default;
};

}  // namespace Quaverly::Keyfall
