#pragma once
// The game's side of the achievement engine: builds it from the two catalog tables, turns game
// events into property changes, reacts to unlocks, claims and pays rewards, writes and restores
// the two dumps the profile carries, resets the daily achievements, and answers the list screen.
//
// Catalog tables (CSV, first line a header, read with Utils::CsvReader):
//   achievementProperties: ID, initial value[, tag]
//   achievement:           ID, title, description, icon, conditions, rewards, active, hidden[, tag]
// Conditions and rewards are JSON arrays, in the form the full dump writes them:
//   conditions [["songFinish","=",10], ...]   (property, expression, target)
//   rewards    [[10,"diamond"], ...]          (value, type); an empty field means no reward
// active / hidden: any non-empty text is true. The ninth column is the tag ("daily" for the
// daily achievements). A line that cannot be read (too few columns, a value that is not a
// 32-bit integer, conditions that are not such an array) is logged with its line number and
// skipped; the other lines still load.
//
// The daily reset puts back both the achievements tagged with the tag and the properties of
// that tag. Daily achievements should count properties of their own (tagged "daily" in the
// property table): resetting an achievement resets the properties its conditions test.
//
// Dumps (stored in the profile):
//   properties:            "ID,value" then one line per property
//   unlocked and claimed:  "ID,unlocked,claimed" then one line per achievement, "x" for true
// An engine holding no properties (or no achievements) dumps an empty text.
// Restoring sets the property values first (operators re-evaluate), then the flags. An unlock
// that the restore itself brings about for an achievement the dump already lists as unlocked is
// the old state coming back, not news: it raises no analytics, no tab badge, and does not
// count "finishQuest" again (that counter is restored from the dump as well).
#include "achievements/AchievementManager.h"
#include "core/MessageBus.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "progression/AchievementState.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Quaverly::Keyfall {

// The kind of list a list screen shows.
enum class AchievementType : int32_t {
    RepeatDaily = 0,    // tagged "daily"
    RepeatWeekly = 1,   // untagged
    RepeatMonthly = 2,  // untagged
    RepeatCustom = 3,   // untagged
    Once = 4,           // untagged
};

class AchievementHelper : public Utils::Component,
                          public Utils::MonoSingleton<AchievementHelper>,
                          public AchievementState {
public:
    using RewardList = std::vector<Achievement::AchievementRewardModel>;
    using ClaimCallback = std::function<void(const RewardList&)>;

    static constexpr const char* DAILY_TAG = "daily";
    static constexpr const char* FINISH_QUEST_PROPERTY = "finishQuest";
    // What one finished daily achievement adds to "finishQuest".
    static constexpr int32_t FINISH_QUEST_AMOUNT = 1;

    // Announced after every unlock and claim (no payload).
    static const std::shared_ptr<Utils::MessageBus::Message>& msgAchievementDataChanged();

    // When set, finishing a daily achievement is itself counted as "finishQuest".
    bool isCollect = true;
    // Set by the screens: shows an achievement that has just unlocked (title and description
    // keys). Not called for unlocks that a restore brings back.
    static inline std::function<void(const std::string& titleKey, const std::string& descriptionKey)> onUnlockAnnounced;

    Achievement::AchievementManager& AchievementManager() { return ach; }
    const Achievement::AchievementManager& AchievementManager() const { return ach; }
    bool IsDataChanged() const { return isDataChanged; }
    void SetIsDataChanged(bool value) { isDataChanged = value; }

    using ErrorCallback = std::function<void(const std::string&)>;
    // Builds the engine from the catalog texts the game data loaded (LoadLocalAchievementData),
    // else from the shipped ones, which are then saved; from then on a solved profile conflict
    // (UserDataConflictSolved) restores the profile's dumps. onComplete is called once.
    void RefreshAchievementData(std::function<void()> onComplete, ErrorCallback onError);
    // Takes the two dumps into the profile and the game data's files, unless the profile's
    // stored dumps still wait for a restore (see ProfileHelper::AchievementDumpsRestored).
    void SaveAchievementValue();
    void OnUserDataConflictSolved(const Utils::MessageBus::Message& message);

    // Builds the engine from the two catalog texts (replacing what was there).
    void InitializeWithCSV(std::string_view propertyData, std::string_view achievementData);
    // Line callbacks of the two catalog texts (line 0 is the header). False for a line that
    // was skipped as unreadable.
    bool InitPropertyDataLineRead(size_t line_index, const std::vector<std::string>& line);
    bool InitAchievementDataLineRead(size_t line_index, const std::vector<std::string>& line);

    static Achievement::PropertyModel CreatePropertyModel(std::string ID, int32_t initValue, std::string tag,
                                                          int32_t currentValue = 0);
    // nullopt when the conditions or the rewards are not readable JSON arrays.
    static std::optional<Achievement::AchievementModel> CreateAchievementModel(
        std::string ID, std::string title, std::string description, std::string icon, std::string_view condition,
        std::string_view rewardJSON, bool isActive, bool isHidden, std::string tag);

    // The engine gets listProperties and listAchievements; this catalog listens to its unlocks.
    void DoInitialize();

    // The game's report of an event: adds `value` to the property of that name.
    void LogAchievement(std::string_view achievementProperty, int32_t value) override;
    void OnAchievementUnlocked(Achievement::Achievement& achievement);

    // Marks the achievement claimed and hands its rewards to the callback. False (nothing paid,
    // nothing announced) when it does not exist, is not unlocked, or is claimed already.
    bool ClaimAchievement(std::string_view achievementID, const ClaimCallback& onAchievementClaimed);
    bool ClaimAchievement(const Achievement::AchievementModel& achievement, const ClaimCallback& onAchievementClaimed);
    // Pays rewards into the profile: a type containing "diamond" adds diamonds, else one
    // containing "life" adds lives (no cap); other types give nothing.
    static void PayRewards(const RewardList& rewards);

    std::string DumpCurrentProperties() const override;
    std::string DumpUnlockedAndClaimedAchievements() const override;
    void RestoreAchievementDataFromDump(std::string_view propertyDump, std::string_view unlockedAndClaimedAchievementDump);
    // How many restores this engine has seen (the profile keeps its stored dumps until one happened).
    uint32_t RestoreCount() const override { return restoreCount; }
    bool RestorePropertyDumpLineRead(size_t line_index, const std::vector<std::string>& line);
    bool RestoreAchievementDumpLineRead(size_t line_index, const std::vector<std::string>& line);

    // A new day: the achievements and the properties of the tag start over.
    void ResetAchievementsWithTag(std::string_view tag);

    // Records in catalog order, with their current flags.
    std::vector<Achievement::AchievementModel> GetListAchievements() const;
    std::vector<Achievement::AchievementModel> GetListAchievements(AchievementType type) const;
    float GetAchievementProgress(std::string_view achievementID) const;
    // Done and needed of its counting conditions ({6, 10}), for the numbers beside the bar.
    std::pair<int32_t, int32_t> GetAchievementCounts(std::string_view achievementID) const;
    // nullopt (with a warning) before the engine holds a catalog.
    std::optional<std::vector<std::string>> GetUnlockedAchievements() const;

    // Diagnostic text of the whole catalog:
    // ID,title,description,conditions,rewards,ishidden,isactive,isunlocked,isclaimed
    std::string DumpAchievements() const;

    // Diagnostic: marks the achievement unlocked (no event).
    static void GMUnlockAchievement(std::string_view id);

    // Records read from the catalog texts.
    const std::vector<Achievement::PropertyModel>& ListProperties() const { return listProperties; }
    const std::vector<Achievement::AchievementModel>& ListAchievements() const { return listAchievements; }

    ~AchievementHelper() override;

private:
    friend class Utils::MonoSingleton<AchievementHelper>;
    AchievementHelper();

    Achievement::AchievementManager ach;
    bool isDataChanged = false;
    std::vector<Achievement::PropertyModel> listProperties;
    std::vector<Achievement::AchievementModel> listAchievements;
    // During a restore: the achievements the dump lists as unlocked.
    std::optional<std::unordered_set<std::string>> restoringUnlocked;
    uint32_t restoreCount = 0;
    bool subscribed = false;
};

}  // namespace Quaverly::Keyfall
