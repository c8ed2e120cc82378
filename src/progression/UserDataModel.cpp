/*
 * Turns the player profile into JSON and back, with two ways of reading it. Parse and FromJson
 * read strictly: one required field missing, or one value of the wrong kind, and the caller gets
 * nothing. Salvage reads the same fields tolerantly, from a document that PartialDocument builds
 * out of what came before the first syntax error. Both ways run through Read and ReadScoreItem,
 * and the Reader handed to them carries the mode and collects the outcome. ToJson writes every key
 * each time, and the strict reading relies on that.
 */
#include "progression/UserDataModel.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace Quaverly::Keyfall {
namespace {
using Json = nlohmann::ordered_json;

// The profile is the player's only copy of what they own, so the normal reading is strict: a
// value of the wrong kind, or a field that is missing or null (every field is always written),
// makes the whole text unreadable, and the caller falls back to the last good copy rather than
// silently turning a balance into 0 and overwriting that copy with it. The salvaging reading
// instead gives such a field its fallback and notes its name. Both hold numbers to their ranges
// and note the fields that needed it.
class Reader {
public:
    explicit Reader(bool salvaging) : salvaging(salvaging) {}

    bool ok = true;  // false once a strict reading met a value of the wrong kind
    // `reset` stays empty in a strict reading, which reports failure through `ok` alone; `clamped`
    // is filled in both modes, because a number out of range is corrected and not refused.
    std::vector<std::string> reset, clamped;

    // Goes by how the parser stored the number: plain digits are unsigned, a minus sign makes them
    // signed, and a fraction or exponent makes a floating-point value, which counts as the wrong
    // kind. With limits 0 and 1,000,000,000, a stored 5000000000 becomes 1,000,000,000 and -5
    // becomes 0, both noted as clamped, while 3.0 takes the fallback when salvaging.
    template <class T>
    void Integer(const Json& object, const char* key, T& out, T lo, T hi, T fallback) {
        static_assert(std::is_integral_v<T>);
        const Json* value = Field(object, key);
        if (!value) {
            out = Missing(key, T{0}, fallback);
            return;
        }
        if (value->is_number_unsigned()) {
            const auto v = value->get<uint64_t>();
            // The comparison is made in 64 bits, before the cast to T: 4294967297 cast to int32_t
            // first would come out as 1 and pass for a valid amount.
            out = v > static_cast<uint64_t>(hi) ? Clamped(key, hi) : Held(key, static_cast<T>(v), lo, hi);
            return;
        }
        // This test is also true for unsigned values, so it has to come second: a value above the
        // int64_t range would turn negative here and be held to `lo` instead of `hi`.
        if (value->is_number_integer()) {
            const auto v = value->get<int64_t>();
            if (v < static_cast<int64_t>(lo)) out = Clamped(key, lo);
            else if (v > static_cast<int64_t>(hi)) out = Clamped(key, hi);
            else out = static_cast<T>(v);
            return;
        }
        out = Wrong(key, fallback);
    }

    // Integers are accepted too, so 5 and 5.0 read alike. Only the lower end is held.
    void Double(const Json& object, const char* key, double& out, double lo) {
        const Json* value = Field(object, key);
        if (!value) {
            out = Missing(key, 0.0, 0.0);
            return;
        }
        if (!value->is_number()) {
            out = Wrong(key, 0.0);
            return;
        }
        const double v = value->get<double>();
        out = v < lo ? Clamped(key, lo) : v;
    }

    void Bool(const Json& object, const char* key, bool& out) {
        const Json* value = Field(object, key);
        if (!value) out = Missing(key, false, false);
        else if (!value->is_boolean()) out = Wrong(key, false);
        else out = value->get<bool>();
    }

    void String(const Json& object, const char* key, std::string& out, const std::string& fallback = {}) {
        const Json* value = Field(object, key);
        if (!value) out = Missing(key, std::string(), fallback);
        else if (!value->is_string()) out = Wrong(key, fallback);
        else out = value->get<std::string>();
    }

    // Null is this field's normal "never saved" value, so only a missing key or a wrong kind is a loss.
    void OptionalString(const Json& object, const char* key, std::optional<std::string>& out) {
        const auto it = object.find(key);
        if (it == object.end()) {
            Note(key);
            out.reset();
        } else if (it->is_null()) {
            out.reset();
        } else if (!it->is_string()) {
            out = Wrong(key, std::optional<std::string>());
        } else {
            out = it->get<std::string>();
        }
    }

    // The point where the two modes part. A strict failure does not stop the reading by itself:
    // later fields are still read, and Read turns `ok` into nullopt at its end.
    void Note(const char* key) {
        if (salvaging) reset.emplace_back(key);
        else ok = false;
    }
    bool Salvaging() const { return salvaging; }

    // Treats null like a missing key but notes nothing, so Read can call it directly for fields
    // whose absence is no loss. The pointer leads into `object` and must not outlive it.
    static const Json* Field(const Json& object, const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return nullptr;
        return &*it;
    }

private:
    // Every key is always written, so a missing one (or a null) is a loss like a wrong kind.
    template <class T>
    T Missing(const char* key, T, T fallback) {
        Note(key);
        return fallback;
    }
    template <class T>
    T Wrong(const char* key, T fallback) {
        Note(key);
        return fallback;
    }
    template <class T>
    T Clamped(const char* key, T limit) {
        if (clamped.empty() || clamped.back() != key) clamped.emplace_back(key);
        return limit;
    }
    template <class T>
    T Held(const char* key, T v, T lo, T hi) {
        if (v < lo) return Clamped(key, lo);
        if (v > hi) return Clamped(key, hi);
        return v;
    }

    bool salvaging;
};

// Gives nullopt for an entry that is no object or has no readable itemName. Bad numbers alone do
// not: strict mode only clears `reader.ok`, so callers must test that as well as the result, while
// salvaging puts 0 in their place and keeps the record.
std::optional<ScoreItemModel> ReadScoreItem(const Json& json, Reader& reader) {
    if (!json.is_object()) return std::nullopt;
    ScoreItemModel m;
    const int32_t marks = ScoreItemModel::MAX_MARKS;
    reader.Integer(json, "highestScore", m.highestScore, 0, UserDataModel::MAX_COUNT, 0);
    reader.Integer(json, "highestStar", m.highestStar, 0, marks, 0);
    reader.Integer(json, "highestCrown", m.highestCrown, 0, marks, 0);
    // The key is checked first because operator[] on a const object requires it to exist.
    const Json* name = json.contains("itemName") ? &json["itemName"] : nullptr;
    if (!name || !name->is_string()) {
        // A record is keyed by its song; without the key it belongs to no song.
        if (!reader.Salvaging()) reader.ok = false;
        return std::nullopt;
    }
    m.itemName = name->get<std::string>();
    return m;
}

// Strict mode leaves early at a bad list entry; other bad fields only clear `ok`, which is tested
// once at the end. Salvaging gets past every field and yields nullopt only when `json` is not an
// object.
std::optional<UserDataModel> Read(const Json& json, Reader& reader) {
    if (!json.is_object()) return std::nullopt;
    constexpr int32_t maxCount = UserDataModel::MAX_COUNT;
    UserDataModel m;
    // If the value cannot be read while salvaging, the player gets the 20 lives of a new profile
    // and not 0; a readable -5 is held to 0 instead.
    reader.Integer(json, "life", m.life, 0, maxCount, UserDataModel::NEW_PROFILE_LIFE);
    reader.Integer(json, "diamond", m.diamond, 0, maxCount, UserDataModel::NEW_PROFILE_DIAMOND);

    m.listHighscore.clear();
    const auto scores = json.find("listHighscore");
    if (scores == json.end() || scores->is_null()) {
        reader.Note("listHighscore");
    } else if (!scores->is_array()) {
        reader.Note("listHighscore");
    } else {
        bool lost = false;
        for (const auto& entry : *scores) {
            // Each record has its own Reader, so that its lost fields are reported as
            // listHighscore and not under names the profile itself does not have, such as
            // highestStar.
            Reader itemReader(reader.Salvaging());
            auto item = ReadScoreItem(entry, itemReader);
            if (!item || !itemReader.ok) {
                if (!reader.Salvaging()) return std::nullopt;
                lost = true;
                continue;
            }
            // The record is kept, with 0 for each number that did not read, yet the list as a
            // whole counts as damaged.
            lost |= !itemReader.reset.empty();
            // Clamped names are passed up once each: three records with too high a highestStar
            // give a single entry.
            for (auto& name : itemReader.clamped)
                if (std::find(reader.clamped.begin(), reader.clamped.end(), name) == reader.clamped.end())
                    reader.clamped.push_back(name);
            m.listHighscore.push_back(std::move(*item));
        }
        if (lost) reader.Note("listHighscore");
    }
    m.listBoughtSongs.clear();
    const auto bought = json.find("listBoughtSongs");
    if (bought == json.end() || bought->is_null()) {
        reader.Note("listBoughtSongs");
    } else if (!bought->is_array()) {
        reader.Note("listBoughtSongs");
    } else {
        bool lost = false;
        for (const auto& entry : *bought) {
            if (!entry.is_string()) {
                // One entry that is not a string makes the whole profile unreadable in strict
                // mode; salvaging drops it and keeps the others in their order.
                if (!reader.Salvaging()) return std::nullopt;
                lost = true;
                continue;
            }
            m.listBoughtSongs.push_back(entry.get<std::string>());
        }
        if (lost) reader.Note("listBoughtSongs");
    }
    reader.Bool(json, "isLoggedInFacebook", m.isLoggedInFacebook);
    reader.Double(json, "timeStartCountdown", m.timeStartCountdown, 0.0);
    // T is spelled out because the literal zeros are int and would clash with int64_t in template
    // deduction.
    reader.Integer<int64_t>(json, "timeToResumeAds", m.timeToResumeAds, 0, std::numeric_limits<int64_t>::max(), 0);
    reader.OptionalString(json, "achievementPropertiesValueCSV", m.achievementPropertiesValueCSV);
    reader.OptionalString(json, "achievementUnlockedAndClaimedCSV", m.achievementUnlockedAndClaimedCSV);
    reader.String(json, "lastsyncDevice", m.lastsyncDevice);
    reader.Integer(json, "dataVersion", m.dataVersion, 0, std::numeric_limits<int32_t>::max(), 0);
    // Written last and only by newer games: a profile without it has not removed the ads.
    if (const Json* adsRemoved = Reader::Field(json, "isAdsRemoved")) {
        if (adsRemoved->is_boolean()) m.isAdsRemoved = adsRemoved->get<bool>();
        else reader.Note("isAdsRemoved");
    }
    // When absent or null, these two keep their empty defaults and nothing is noted; a value of
    // another kind is still a loss.
    for (auto [key, field] : {std::pair{"dailyRewardClaim", &m.dailyRewardClaim},
                              std::pair{"dailyAchievementsDate", &m.dailyAchievementsDate}}) {
        if (const Json* value = Reader::Field(json, key)) {
            if (value->is_string()) *field = value->get<std::string>();
            else reader.Note(key);
        }
    }
    if (!reader.ok) return std::nullopt;
    return m;
}

// Builds as much of the document as the text holds before its first error (nlohmann's SAX
// interface). Open containers are held by pointer: only the innermost one grows, so the
// pointers to those around it stay valid.
class PartialDocument {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    explicit PartialDocument(Json& root) : root(root) {}

    bool null() { return Scalar(nullptr, false); }
    bool boolean(bool v) { return Scalar(v, false); }
    bool number_integer(number_integer_t v) { return Scalar(v, true); }
    bool number_unsigned(number_unsigned_t v) { return Scalar(v, true); }
    bool number_float(number_float_t v, const string_t&) { return Scalar(v, true); }
    bool string(string_t& v) { return Scalar(v, false); }
    bool binary(binary_t&) { return Scalar(nullptr, false); }
    // A container goes into the tree when it opens, not when it closes, so text cut off inside one
    // still leaves the part that was read.
    bool start_object(std::size_t) { return Open(Json::object()); }
    bool start_array(std::size_t) { return Open(Json::array()); }
    // The key arrives before its value and waits here until Put stores that value.
    bool key(string_t& k) {
        pendingKey = k;
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    // For the text `{"life": 7, "diamond": 12` the number 12 is the last event before the error,
    // so diamond is erased and life stays 7; Read then gives diamond the 20 of a new profile.
    // Returning false ends the parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        // The digits of a number right before the error may be cut short: drop it.
        if (lastWasNumber && !open.empty()) {
            Json& parent = *open.back();
            if (parent.is_object()) parent.erase(lastKey);
            else if (parent.is_array() && !parent.empty()) parent.erase(parent.size() - 1);
        }
        return false;
    }

private:
    // Stores the value in the innermost open container, or as the root when none is open, and
    // returns its address there for Open to keep. A repeated key overwrites the earlier value.
    Json* Put(Json v) {
        if (open.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& parent = *open.back();
        if (parent.is_object()) {
            lastKey = pendingKey;
            parent[pendingKey] = std::move(v);
            return &parent[pendingKey];
        }
        parent.push_back(std::move(v));
        return &parent.back();
    }
    bool Scalar(Json v, bool number) {
        Put(std::move(v));
        lastWasNumber = number;
        return true;
    }
    bool Open(Json v) {
        open.push_back(Put(std::move(v)));
        lastWasNumber = false;
        return true;
    }
    // A number followed by its closing bracket was complete, so the flag is cleared and a later
    // error does not drop it.
    bool Close() {
        if (!open.empty()) open.pop_back();
        lastWasNumber = false;
        return true;
    }

    Json& root;
    std::vector<Json*> open;
    std::string pendingKey, lastKey;
    bool lastWasNumber = false;
};
}  // namespace

Json ScoreItemModel::ToJson() const {
    Json j = Json::object();
    j["highestScore"] = highestScore;
    j["highestStar"] = highestStar;
    j["highestCrown"] = highestCrown;
    j["itemName"] = itemName;
    return j;
}

// ReadScoreItem can return a record although `ok` is already cleared, so both are tested. Numbers
// out of range are held without the caller being told.
std::optional<ScoreItemModel> ScoreItemModel::FromJson(const Json& json) {
    Reader reader(false);
    auto item = ReadScoreItem(json, reader);
    if (!reader.ok) return std::nullopt;
    return item;
}

// A new key must be read as optional, like the last three: if Read demanded it, every file written
// before would become unreadable to the strict reading.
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
    // A dump that was never saved goes out as an explicit null, since OptionalString counts a
    // missing key as a loss.
    j["achievementPropertiesValueCSV"] =
        achievementPropertiesValueCSV ? Json(*achievementPropertiesValueCSV) : Json(nullptr);
    j["achievementUnlockedAndClaimedCSV"] =
        achievementUnlockedAndClaimedCSV ? Json(*achievementUnlockedAndClaimedCSV) : Json(nullptr);
    j["lastsyncDevice"] = lastsyncDevice;
    j["dataVersion"] = dataVersion;
    j["isAdsRemoved"] = isAdsRemoved;
    j["dailyRewardClaim"] = dailyRewardClaim;
    j["dailyAchievementsDate"] = dailyAchievementsDate;
    return j;
}

std::string UserDataModel::ToJsonText() const {
    // Replacing invalid UTF-8 keeps a stray byte in a song identifier from making the save throw.
    return ToJson().dump(-1, ' ', false, Json::error_handler_t::replace);
}

// `clamped` is written only on success; after a failure the caller's list is as it was.
std::optional<UserDataModel> UserDataModel::FromJson(const Json& json, std::vector<std::string>* clamped) {
    Reader reader(false);
    auto data = Read(json, reader);
    if (data && clamped) *clamped = std::move(reader.clamped);
    return data;
}

// With exceptions off, malformed text (empty text included) comes back as a discarded value.
// Anything but whitespace after the closing brace fails here too, unlike in Salvage.
std::optional<UserDataModel> UserDataModel::Parse(std::string_view text, std::vector<std::string>* clamped) {
    Json json = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return std::nullopt;
    return FromJson(json, clamped);
}

SalvagedUserData UserDataModel::Salvage(std::string_view text) {
    SalvagedUserData result;
    Json json;
    PartialDocument document(json);
    // The return value is not needed: after a syntax error `json` still holds what was built up to
    // it. With strict off, parsing stops after the first complete value and ignores what follows.
    Json::sax_parse(text.begin(), text.end(), &document, nlohmann::detail::input_format_t::json, /*strict=*/false);
    Reader reader(true);
    // Empty text leaves `json` null, which Read refuses; the result then keeps its defaults, with
    // `readable` false.
    if (auto data = Read(json, reader)) {
        result.data = std::move(*data);
        result.readable = reader.reset.size() < result.data.ToJson().size();
        result.reset = std::move(reader.reset);
        result.clamped = std::move(reader.clamped);
    }
    return result;
}

}  // namespace Quaverly::Keyfall
