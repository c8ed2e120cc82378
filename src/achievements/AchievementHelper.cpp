/*
 * Builds the achievement engine from two CSV tables, passes game events to it and carries its
 * progress to and from the player's profile as CSV dumps. Loading comes first: rows become
 * property and achievement models, which the engine is initialized with. After that, logged events
 * raise property values, the engine reports unlocks back to a handler here, and a claim passes the
 * rewards to the caller's callback. A restore writes into the loaded catalog, so it has to follow
 * the load, and while it sets the property values a temporary set of known unlocks keeps old
 * achievements from being announced again.
 */
#include "achievements/AchievementHelper.h"

#include "core/SaturatingMath.h"
#include "data/GameManager.h"
#include "platform/CsvReader.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace Quaverly::Keyfall {

using namespace Achievement;
using Utils::Log::Info;
using Utils::Log::Warning;
namespace Bus = Utils::MessageBus;

namespace {

// The result is a view into the caller's text, not a copy, so it is valid only as long as that
// text is.
std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Accepts a whole 32-bit number and nothing else. from_chars takes neither leading spaces nor a
// plus sign, so both are removed first, and the end pointer must reach the end of the text: " +12
// " gives 12, while "12a", an empty text and "2147483648" give nullopt.
std::optional<int32_t> ParseInt32(std::string_view text) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The unsigned case has to come first: is_number_integer is also true for unsigned values, and
// reading 18446744073709551615 as int64_t would turn it into -1, which passes the range check.
// Fractions such as 3.0 are not integers to the JSON library and give nullopt.
std::optional<int32_t> JsonInt32(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    if (value.is_number_integer()) {
        const auto v = value.get<int64_t>();
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
        return static_cast<int32_t>(v);
    }
    return std::nullopt;
}

// A field of a dump: quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled, so a"b is written as "a""b" and a CSV reader gets
        // the single quote back.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// Calls `onLine` with each record's index (the header is 0) and fields.
template <class F>
void ReadCsv(std::string_view text, const char* what, F&& onLine) {
    Utils::CsvReader reader(text);
    std::vector<std::string> fields;
    size_t index = 0;
    while (reader.Next(fields)) {
        // A record cut off inside quotes never reaches onLine, because its last field may have
        // swallowed the lines after it. Either kind of bad record costs only itself; reading goes
        // on with the next.
        if (reader.UnterminatedQuote()) {
            Warning("{}: line {} ends inside a quoted field, skipped", what, reader.LineNumber());
        } else if (!onLine(index, fields)) {
            Warning("{}: line {} could not be read, skipped", what, reader.LineNumber());
        }
        // Skipped records count too, so only the first record of the text can be taken for the
        // header.
        ++index;
    }
}

}  // namespace

// Built on the first call and shared by every later announcement. It is made from its type alone,
// so the changed state has to be read from the helper.
const std::shared_ptr<Bus::Message>& AchievementHelper::msgAchievementDataChanged() {
    static const auto message = std::make_shared<Bus::Message>(Bus::MessageBusType::AchievementDataChanged);
    return message;
}

AchievementHelper::AchievementHelper() {
    // These are starting capacities, not limits; longer tables still fit.
    listProperties.reserve(25);
    listAchievements.reserve(50);
}

AchievementHelper::~AchievementHelper() {
    // The bus may already be gone at shutdown, and Exists avoids asking for an instance then. The
    // handler is built from the same object and method as in RefreshAchievementData, so that it
    // matches the subscribed one.
    if (subscribed && Bus::MessageBus::Exists())
        Bus::MessageBus::Instance().Unsubscribe(Bus::MessageBusType::UserDataConflictSolved,
                                                Bus::MessageHandler(this, &AchievementHelper::OnUserDataConflictSolved));
}

// ---------------------------------------------------------------- The game data's texts

void AchievementHelper::RefreshAchievementData(std::function<void()> onComplete, ErrorCallback) {
    auto& game = GameManager::Instance();
    // Both texts must be there to be used. If either is empty, both are loaded from the resources,
    // so properties from one source never meet achievements from the other. A resource that can't
    // be read becomes an empty table with a warning, and onComplete still runs.
    if (!game.RawPropertiesData().empty() && !game.RawAchievementData().empty()) {
        InitializeWithCSV(game.RawPropertiesData(), game.RawAchievementData());
    } else {
        auto properties = Utils::Resources::LoadText(GameManager::ACHIEVEMENT_PROPERTY_FILE);
        auto catalog = Utils::Resources::LoadText(GameManager::ACHIEVEMENT_FILE);
        if (!properties || !catalog) Warning("Can't read achievement data from resource =.=");
        InitializeWithCSV(properties.value_or(std::string()), catalog.value_or(std::string()));
        game.SaveAchievementData();
    }
    // A refresh can run many times; the flag keeps it to one subscription, so that a solved
    // conflict is handled once.
    if (!subscribed) {
        subscribed = true;
        Bus::MessageBus::Instance().Subscribe(Bus::MessageBusType::UserDataConflictSolved,
                                              Bus::MessageHandler(this, &AchievementHelper::OnUserDataConflictSolved));
    }
    if (onComplete) onComplete();
}

void AchievementHelper::SaveAchievementValue() {
    auto& profile = ProfileHelper::Instance();
    if (!profile.AchievementDumpsRestored()) {
        // The engine still holds the fresh state; its dumps would replace the saved progress.
        Warning("Achievement state not restored from the profile yet, keeping the stored dumps");
        return;
    }
    std::string propertyDump = DumpCurrentProperties();
    // An empty dump means that no catalog is loaded, and the profile then keeps what it has.
    if (!propertyDump.empty()) profile.SetAchievementPropertiesCSV(propertyDump);
    std::string achievementDump = DumpUnlockedAndClaimedAchievements();
    if (!achievementDump.empty()) profile.SetAchievementUnlockedAndClaimedCSV(achievementDump);
    // This has to stay last: both strings are moved from here and can't be used afterwards.
    GameManager::Instance().StoreAchievementValue(std::move(propertyDump), std::move(achievementDump));
}

void AchievementHelper::OnUserDataConflictSolved(const Bus::Message&) {
    auto& profile = ProfileHelper::Instance();
    std::string propertyDump = profile.AchievementPropertiesCSV();
    std::string unlockedDump = profile.AchievementUnlockedAndClaimedCSV();
    // The two dumps are restored as a pair, since the property pass needs the unlock flags to tell
    // old unlocks from new ones. With one missing, the engine keeps its present state.
    if (propertyDump.empty() || unlockedDump.empty()) {
        Warning("Achievement data is null or empty when trying to solve user data conflict. Skipping...");
        return;
    }
    GameManager::Instance().SetRawAchievementDumps(propertyDump, unlockedDump);
    RestoreAchievementDataFromDump(propertyDump, unlockedDump);
}

// ---------------------------------------------------------------- Catalog

void AchievementHelper::InitializeWithCSV(std::string_view propertyData, std::string_view achievementData) {
    // Emptying both lists makes a second load replace the catalog instead of adding to it. The new
    // properties start at their initial values, so saved progress has to be restored again after a
    // load.
    listProperties.clear();
    listAchievements.clear();
    ReadCsv(propertyData, "Achievement properties",
            [this](size_t index, const std::vector<std::string>& line) { return InitPropertyDataLineRead(index, line); });
    ReadCsv(achievementData, "Achievements", [this](size_t index, const std::vector<std::string>& line) {
        return InitAchievementDataLineRead(index, line);
    });
    DoInitialize();
    Info("Achievements loaded: {} properties, {} achievements", ach.PropertyIDs().size(), ach.AchievementIDs().size());
}

// Columns are ID, initial value and an optional tag. The header passes as read, while a row
// without an ID or with a value that is no 32-bit number returns false, which ReadCsv logs and
// skips.
bool AchievementHelper::InitPropertyDataLineRead(size_t line_index, const std::vector<std::string>& line) {
    if (line_index == 0) return true;
    if (line.size() < 2 || Trim(line[0]).empty()) return false;
    const auto value = ParseInt32(line[1]);
    if (!value) return false;
    std::string tag = line.size() >= 3 ? std::string(Trim(line[2])) : std::string();
    listProperties.push_back(CreatePropertyModel(std::string(Trim(line[0])), *value, std::move(tag)));
    return true;
}

bool AchievementHelper::InitAchievementDataLineRead(size_t line_index, const std::vector<std::string>& line) {
    if (line_index == 0) return true;
    if (line.size() < 8 || Trim(line[0]).empty()) return false;
    // Any text in these two columns means yes, whatever it says; only an empty field means no.
    const bool active = !line[6].empty();
    const bool hidden = !line[7].empty();
    std::string tag = line.size() >= 9 ? std::string(Trim(line[8])) : std::string();
    // The first six columns are ID, title, description, icon, conditions and rewards; the last two
    // of these hold JSON and can make the whole row unreadable.
    auto model = CreateAchievementModel(std::string(Trim(line[0])), line[1], line[2], line[3], line[4], line[5],
                                        active, hidden, std::move(tag));
    if (!model) return false;
    listAchievements.push_back(std::move(*model));
    return true;
}

PropertyModel AchievementHelper::CreatePropertyModel(std::string ID, int32_t initValue, std::string tag, int32_t) {
    PropertyModel model;
    model.ID = std::move(ID);
    model.initValue = initValue;
    model.currentValue = initValue;
    model.tag = std::move(tag);
    return model;
}

std::optional<AchievementModel> AchievementHelper::CreateAchievementModel(std::string ID, std::string title,
                                                                          std::string description, std::string icon,
                                                                          std::string_view condition,
                                                                          std::string_view rewardJSON, bool isActive,
                                                                          bool isHidden, std::string tag) {
    AchievementModel model;
    model.ID = std::move(ID);
    model.title = std::move(title);
    model.description = std::move(description);
    model.icon = std::move(icon);
    model.isActive = isActive;
    model.isHidden = isHidden;
    model.tag = std::move(tag);

    // With exceptions off, broken JSON gives a discarded value that is no array, so it takes the
    // same way out as valid JSON of the wrong shape. An empty list is refused as well, as the
    // achievement would have nothing to fulfil.
    const auto conditions = nlohmann::json::parse(condition, nullptr, /*allow_exceptions=*/false);
    if (!conditions.is_array() || conditions.empty()) {
        Warning("Achievement {}: the conditions {} are not a list of [property, expression, target]", model.ID,
                condition);
        return std::nullopt;
    }
    for (const auto& item : conditions) {
        // The target is read only from an array of at least three items, so the test of item[0]
        // and item[1] below is reached only when they exist. For example, ["stars", ">=", 10]
        // becomes property stars, expression >= and target 10.
        const auto target = item.is_array() && item.size() >= 3 ? JsonInt32(item[2]) : std::nullopt;
        if (!target || !item[0].is_string() || !item[1].is_string()) {
            Warning("Achievement {}: the condition {} is not [property, expression, target]", model.ID,
                    item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            // One bad condition drops the whole achievement; without that condition it would
            // unlock too easily.
            return std::nullopt;
        }
        OperatorModel op;
        op.propertyID = item[0].get<std::string>();
        op.expressionString = item[1].get<std::string>();
        op.targetValue = *target;
        model.listConditions.push_back(std::move(op));
    }

    // Unlike the conditions, the rewards may be left blank: the achievement then pays nothing but
    // is still valid.
    if (!Trim(rewardJSON).empty()) {
        const auto rewards = nlohmann::json::parse(rewardJSON, nullptr, /*allow_exceptions=*/false);
        if (!rewards.is_array()) {
            Warning("Achievement {}: the rewards {} are not a list of [value, type]", model.ID, rewardJSON);
            return std::nullopt;
        }
        for (const auto& item : rewards) {
            const auto value = item.is_array() && item.size() >= 2 ? JsonInt32(item[0]) : std::nullopt;
            if (!value || !item[1].is_string()) {
                Warning("Achievement {}: the reward {} is not [value, type]", model.ID,
                        item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                return std::nullopt;
            }
            // The text has the value first and the model has the type first: [50, "diamond"] is
            // stored as type diamond, value 50.
            model.listReward.push_back({item[1].get<std::string>(), *value});
        }
    }
    return model;
}

void AchievementHelper::DoInitialize() {
    ach.Initialize(listProperties, listAchievements);
    const Utils::Delegate<Keyfall::Achievement::Achievement&> handler(this, &AchievementHelper::OnAchievementUnlocked);
    // Removing the handler before adding it keeps it registered once however often the catalog is
    // loaded. Twice would log and announce each unlock twice.
    ach.RemoveOnAchievementUnlocked(handler);
    ach.AddOnAchievementUnlocked(handler);
}

// ---------------------------------------------------------------- Events, unlocks, claims

void AchievementHelper::LogAchievement(std::string_view achievementProperty, int32_t value) {
    ach.IncreaseAchievementProperty(achievementProperty, value);
}

void AchievementHelper::OnAchievementUnlocked(Keyfall::Achievement::Achievement& achievement) {
    // Set only while RestoreAchievementDataFromDump writes property values. An unlock the dump
    // already knows ends here, without analytics or announcement; one it doesn't know is new and
    // goes through the full path below.
    if (restoringUnlocked && restoringUnlocked->count(achievement.ID())) {
        Info("Achievement {} restored as unlocked", achievement.ID());
        return;
    }
    if (GameManager::Exists()) GameManager::Instance().SessionData().needAttentionAchievement = true;
    auto& analytics = Utils::AnalyticsHelper::Instance();
    analytics.LogUnlockAchievement(achievement.ID());
    analytics.LogClamiableAchievement(achievement.DisplayName());
    Info("OnAchievementUnlocked");
    if (onUnlockAnnounced) onUnlockAnnounced(achievement.Data().title, achievement.Data().description);
    // A daily achievement also counts towards the finished-quest property. That can complete
    // another achievement, in which case this method is entered again before the announcement
    // below.
    if (isCollect && achievement.Data().tag == DAILY_TAG) LogAchievement(FINISH_QUEST_PROPERTY, FINISH_QUEST_AMOUNT);
    Bus::MessageBus::Annouce(msgAchievementDataChanged());
}

bool AchievementHelper::ClaimAchievement(const AchievementModel& achievement, const ClaimCallback& onAchievementClaimed) {
    // Only the ID is used. The model may be an older copy, so the unlocked and claimed flags are
    // read from the engine.
    return ClaimAchievement(achievement.ID, onAchievementClaimed);
}

// Returns false and changes nothing when the ID is unknown, the achievement is already claimed or
// it is still locked.
bool AchievementHelper::ClaimAchievement(std::string_view achievementID, const ClaimCallback& onAchievementClaimed) {
    Keyfall::Achievement::Achievement* achievement = ach.GetAchievement(achievementID);
    if (!achievement) return false;
    if (achievement->Data().isClaimed) return false;
    // The claim button shows only once unlocked; a claim before that would pay for nothing.
    if (!achievement->IsUnlocked()) {
        Warning("Achievement {} cannot be claimed before it is unlocked", achievementID);
        return false;
    }
    // Marked before the callback runs, so a callback that claims the same ID again gets false and
    // can't pay twice. Without a callback the achievement is still marked as claimed, and the
    // rewards are handed to nobody.
    ach.MarkAchievementAsClaimed(achievementID);
    if (onAchievementClaimed) {
        // Rewards and title are copied before the callback, which may change the engine that the
        // achievement pointer leads into.
        const RewardList rewards = achievement->Data().listReward;
        const std::string title = achievement->DisplayName();
        onAchievementClaimed(rewards);
        Utils::AnalyticsHelper::Instance().LogClaimedAchievement(title);
    }
    Bus::MessageBus::Annouce(msgAchievementDataChanged());
    return true;
}

void AchievementHelper::PayRewards(const RewardList& rewards) {
    auto& profile = ProfileHelper::Instance();
    for (const auto& reward : rewards) {
        // Types are matched by a part of their text and diamond is tested first, so a type holding
        // both words pays diamonds. A type with neither word pays nothing. The saturating sum
        // stops at the limit of the number instead of wrapping to a negative balance.
        if (reward.type.find("diamond") != std::string::npos)
            profile.SetCurrentDiamond(Utils::SaturatedAdd(profile.CurrentDiamond(), reward.value));
        else if (reward.type.find("life") != std::string::npos)
            profile.SetCurrentLife(Utils::SaturatedAdd(profile.CurrentLife(), reward.value));
    }
}

// ---------------------------------------------------------------- Dumps

std::string AchievementHelper::DumpCurrentProperties() const {
    // No catalog (not loaded, or nothing readable in it): nothing to dump, so a save keeps the
    // progress the profile already holds instead of replacing it with an empty table.
    if (ach.PropertyIDs().empty()) return {};
    // The restore skips the first record as a header, so this line must stay even though its names
    // are not read back. A row looks like stars,12.
    std::string text = "ID,value\n";
    for (const auto& property : ach.GetAllPropertiesData())
        text += CsvField(property.ID) + "," + std::to_string(property.currentValue) + "\n";
    return text;
}

std::string AchievementHelper::DumpUnlockedAndClaimedAchievements() const {
    if (ach.AchievementIDs().empty()) return {};
    std::string text = "ID,unlocked,claimed\n";
    for (const auto& achievement : ach.GetAllAchievementsData()) {
        // An x stands for yes and an empty field for no; an achievement unlocked but not yet
        // claimed is written as its ID followed by ,x, and nothing more.
        text += CsvField(achievement.ID) + "," + (achievement.isUnlocked ? "x" : "") + "," +
                (achievement.isClaimed ? "x" : "") + "\n";
    }
    return text;
}

void AchievementHelper::RestoreAchievementDataFromDump(std::string_view propertyDump,
                                                       std::string_view unlockedAndClaimedAchievementDump) {
    // The unlocked IDs are collected before any value is set. If the dump holds stars,12 and an
    // achievement needs 10, setting the value unlocks it at once, and the handler must already
    // know that the player had it.
    std::unordered_set<std::string> unlocked;
    const auto lines = Utils::CsvReader::ReadAll(unlockedAndClaimedAchievementDump);
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].size() >= 3 && !lines[i][1].empty()) unlocked.insert(lines[i][0]);
    restoringUnlocked = std::move(unlocked);
    ReadCsv(propertyDump, "Achievement property dump", [this](size_t index, const std::vector<std::string>& line) {
        return RestorePropertyDumpLineRead(index, line);
    });
    // Cleared right after the property pass, so that later unlocks in play are announced as usual.
    restoringUnlocked.reset();
    // The flags come after the values. They also bring back an achievement whose stored value no
    // longer meets its condition, for instance after its target was raised.
    ReadCsv(unlockedAndClaimedAchievementDump, "Achievement dump",
            [this](size_t index, const std::vector<std::string>& line) {
                return RestoreAchievementDumpLineRead(index, line);
            });
    // Counts finished restores, including those in which some rows were skipped.
    ++restoreCount;
}

bool AchievementHelper::RestorePropertyDumpLineRead(size_t line_index, const std::vector<std::string>& line) {
    if (line_index == 0) return true;
    if (line.size() < 2) return false;
    const auto value = ParseInt32(line[1]);
    if (!value) return false;
    // The value is set, not added, so restoring the same dump twice gives the same numbers.
    ach.SetPropertyValue(line[0], *value);
    return true;
}

bool AchievementHelper::RestoreAchievementDumpLineRead(size_t line_index, const std::vector<std::string>& line) {
    if (line_index == 0) return true;
    if (line.size() < 3) return false;
    // An empty field leaves the engine's flag as it is: a restore can add unlocks and claims but
    // does not take them back.
    if (!line[1].empty()) ach.MarkAchievementAsUnlocked(line[0]);
    if (!line[2].empty()) ach.MarkAchievementAsClaimed(line[0]);
    return true;
}

void AchievementHelper::ResetAchievementsWithTag(std::string_view tag) {
    // Achievements and properties are each picked by their own tag, so a counter needs the tag in
    // its own row to be reset along with the achievements that use it.
    ach.ResetAchievementsByTag(tag);
    ach.ResetPropertiesByTag(tag);
    // The profile stores this state: it changed.
    Bus::MessageBus::Annouce(msgAchievementDataChanged());
}

// ---------------------------------------------------------------- Queries

std::vector<AchievementModel> AchievementHelper::GetListAchievements() const { return ach.GetAllAchievementsData(); }

std::vector<AchievementModel> AchievementHelper::GetListAchievements(AchievementType type) const {
    return ach.GetAllAchievementsDataWithTag(type == AchievementType::RepeatDaily ? DAILY_TAG : "");
}

float AchievementHelper::GetAchievementProgress(std::string_view achievementID) const {
    return ach.GetAchievementProgress(achievementID);
}

std::pair<int32_t, int32_t> AchievementHelper::GetAchievementCounts(std::string_view achievementID) const {
    return ach.GetAchievementCounts(achievementID);
}

std::optional<std::vector<std::string>> AchievementHelper::GetUnlockedAchievements() const {
    // No result before the engine is initialized differs from an empty list, which means that
    // nothing is unlocked yet.
    if (!ach.IsInitialized()) {
        Warning("All achievements data return as null!");
        return std::nullopt;
    }
    std::vector<std::string> ids;
    ids.reserve(200);
    for (const auto& achievement : ach.GetAllAchievementsData())
        if (achievement.isUnlocked) ids.push_back(achievement.ID);
    return ids;
}

std::string AchievementHelper::DumpAchievements() const {
    std::string text = "ID,title,description,conditions,rewards,ishidden,isactive,isunlocked,isclaimed\n";
    const auto flag = [](bool value) { return value ? "x" : ""; };
    for (const auto& achievement : ach.GetAllAchievementsData()) {
        // Conditions and rewards are JSON inside one quoted CSV field, so their own quotes are
        // doubled: a single condition comes out as "[[""stars"","">="",10]]" and reads back as
        // [["stars",">=",10]].
        std::string conditions = "\"[";
        for (const auto& op : achievement.listConditions)
            conditions += "[\"\"" + op.propertyID + "\"\",\"\"" + op.expressionString + "\"\"," +
                          std::to_string(op.targetValue) + "],";
        // Drops the comma after the last item. With an empty list there is none, and pop_back
        // would remove the opening bracket instead.
        if (!achievement.listConditions.empty()) conditions.pop_back();
        conditions += "]\"";
        std::string rewards = "\"[";
        for (const auto& reward : achievement.listReward)
            rewards += "[" + std::to_string(reward.value) + ",\"\"" + reward.type + "\"\"],";
        if (!achievement.listReward.empty()) rewards.pop_back();
        rewards += "]\"";
        text += achievement.ID + "," + achievement.title + "," + achievement.description + "," + conditions + "," +
                rewards + "," + flag(achievement.isHidden) + "," + flag(achievement.isActive) + "," +
                flag(achievement.isUnlocked) + "," + flag(achievement.isClaimed) + "\n";
    }
    return text;
}

void AchievementHelper::GMUnlockAchievement(std::string_view id) {
    // Unlocks by ID on the shared instance, without going through a property value as
    // LogAchievement does.
    Instance().ach.MarkAchievementAsUnlocked(id);
    Info("Achievement unlocked");
}

}  // namespace Quaverly::Keyfall
