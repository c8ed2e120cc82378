#pragma once
// The player profile as stored: everything the player owns and has achieved. The JSON keys
// are the field names, written in declaration order; reading ignores unknown keys, and a field
// that is missing or null (only the achievement dumps may be null, and only the last three fields
// may be missing: older games did not write them) makes the text unreadable. Numbers are held to their
// ranges on reading, so a damaged or edited file cannot make later sums overflow.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

// One song's records, keyed by the song's store identifier.
struct SalvagedUserData;

struct ScoreItemModel {
    int32_t highestScore = 0;
    int32_t highestStar = 0;
    int32_t highestCrown = 0;
    std::string itemName;

    // Stars and crowns a song can hold; a score is held to 0..UserDataModel::MAX_COUNT.
    static constexpr int32_t MAX_MARKS = 3;

    nlohmann::ordered_json ToJson() const;
    // nullopt when `json` is not an object or a field has the wrong type.
    static std::optional<ScoreItemModel> FromJson(const nlohmann::ordered_json& json);
    friend bool operator==(const ScoreItemModel&, const ScoreItemModel&) = default;
};

struct UserDataModel {
    // Lives and diamonds of a brand-new profile.
    static constexpr int32_t NEW_PROFILE_LIFE = 20;
    static constexpr int32_t NEW_PROFILE_DIAMOND = 20;
    // Lives, diamonds and scores read from a file are held to 0..MAX_COUNT: far above anything
    // play earns, and far enough below the 32-bit limit that adding a reward cannot wrap.
    static constexpr int32_t MAX_COUNT = 1'000'000'000;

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
    // The last daily reward claimed ("YYYY-MM-DD_<day index>"), written in the same save as the
    // reward it paid, so that no crash can pay it twice; empty before the first claim.
    std::string dailyRewardClaim;
    // The local date ("YYYY-MM-DD") the daily achievements were last started afresh; saved
    // with the achievement state it reset.
    std::string dailyAchievementsDate;

    nlohmann::ordered_json ToJson() const;
    std::string ToJsonText() const;
    // nullopt when `json` is not an object, or a field is missing, null or of the wrong type. Numbers
    // out of range are held to it; `clamped` (when given) receives the names of those fields.
    static std::optional<UserDataModel> FromJson(const nlohmann::ordered_json& json,
                                                 std::vector<std::string>* clamped = nullptr);
    // nullopt for text that is not such a JSON object.
    static std::optional<UserDataModel> Parse(std::string_view text, std::vector<std::string>* clamped = nullptr);

    // What can still be read from damaged text: every field that reads keeps its value, the
    // others get those of a new profile (lives, diamonds) or their defaults. Text cut short keeps
    // what came before the cut (a number right at the cut is dropped, its digits may be missing);
    // a best-score record without its song identifier is dropped. `reset` receives the names of
    // the fields that did not read (also a list that lost records); `readable` tells whether
    // anything at all was found.
    static SalvagedUserData Salvage(std::string_view text);

    friend bool operator==(const UserDataModel&, const UserDataModel&) = default;
};

struct SalvagedUserData {
    UserDataModel data;
    std::vector<std::string> reset;
    std::vector<std::string> clamped;
    bool readable = false;
};

}  // namespace Quaverly::Keyfall
