#pragma once
// The achievement engine: named integer counters (properties), conditions on them
// (operators) and achievements that unlock when all their conditions hold at once.
// It knows nothing of files, screens or rewards; AchievementHelper feeds and listens to it.
//
// Operators are shared: every condition with the same property, expression and target uses
// one Operator. An operator is evaluated on every change of its property and tells its
// achievements only when it goes from undone to done (or back).
//
// Choices where the rules leave a gap:
// - A condition whose operator is unusable (invalid expression, unknown property) never holds,
//   so its achievement cannot unlock; the fault is logged when the achievement is built.
// - Resetting an achievement that was created already unlocked (and so has no operators)
//   clears its flags and builds its operators then, so that it can unlock again.
// - Progress: an open condition contributes weight × value / target clamped to 0..1, and
//   nothing when the target is 0 or less, so progress always stays within 0..1.
#include "achievements/AchievementModels.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Quaverly::Keyfall::Achievement {

class AchievementManager;

class Property {
public:
    // Wraps the record; raises nothing.
    explicit Property(PropertyModel data);
    // A new record with that id and initial value, then Value = value (no listeners yet).
    Property(std::string id, int32_t initialValue, int32_t value);

    const PropertyModel& Data() const { return m_Data; }
    void SetData(PropertyModel data) { m_Data = std::move(data); }
    const std::string& ID() const { return m_Data.ID; }
    void SetID(std::string id) { m_Data.ID = std::move(id); }
    int32_t InitialValue() const { return m_Data.initValue; }
    void SetInitialValue(int32_t value) { m_Data.initValue = value; }
    const std::string& Tag() const { return m_Data.tag; }

    int32_t Value() const { return m_Data.currentValue; }
    // Stores the value and raises OnValueChanged every time, also when it did not change.
    void SetValue(int32_t value);
    // Value = initial value.
    void Reset();

    Event<Property&> OnValueChanged;

private:
    PropertyModel m_Data;
};

class Operator {
public:
    // Without a property or with an expression other than "=", ">", "<" the operator is
    // logged and left unusable: it never evaluates and never completes.
    Operator(OperatorModel data, Property* property);
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;

    const OperatorModel& Data() const { return m_Data; }
    void SetData(OperatorModel data) { m_Data = std::move(data); }
    const std::string& PropertyID() const { return m_Data.propertyID; }
    const std::string& Expression() const { return m_Data.expressionString; }
    void SetExpression(std::string expression) { m_Data.expressionString = std::move(expression); }
    int32_t CurrentValue() const { return currentValue; }
    int32_t TargetValue() const { return m_Data.targetValue; }
    const std::string& ID() const { return m_Data.ID; }
    bool IsSoloUse() const { return m_Data.isSoloUse; }
    bool IsCompleted() const { return m_IsCompleted; }
    bool IsUsable() const { return usable; }

    // A solo operator keeps only its first done (and first undone) listener.
    void SetOperatorCompleteCallBack(Utils::Delegate<Operator&> callback);
    void SetOperatorUndoneCallback(Utils::Delegate<Operator&> callback);
    // Marks undone, then resets the tested property.
    void Reset();

    Event<Operator&> OnOperatorDone;
    Event<Operator&> OnOperatorUndone;

private:
    void Evaluate(Property& changed);
    void MarkDone();
    void MarkUndone();

    OperatorModel m_Data;
    Property* property = nullptr;
    int32_t currentValue = 0;
    bool m_IsCompleted = false;
    bool usable = false;
};

class Achievement {
public:
    // None without a record or an engine. The operators are built only for a record that is
    // not unlocked yet.
    static std::unique_ptr<Achievement> CreateAchievement(const AchievementModel* data, AchievementManager* manager);
    Achievement(const Achievement&) = delete;
    Achievement& operator=(const Achievement&) = delete;

    const AchievementModel& Data() const { return m_Data; }
    AchievementModel& MutableData() { return m_Data; }
    const std::string& DisplayName() const { return m_Data.title; }
    const std::string& ID() const { return m_Data.ID; }
    const std::string& Description() const { return m_Data.description; }
    bool IsUnlocked() const { return m_Data.isUnlocked; }
    bool IsActive() const { return m_Data.isActive; }
    bool IsHidden() const { return m_Data.isHidden; }
    int NumOperatorCompleted() const { return m_OperatorCompleted; }

    // Builds one operator per condition and listens to it.
    void Initialize();
    // Counts the completed conditions; all of them: unlock and raise OnAchievementCompleted.
    void TryUnlockAchievement();
    // 0..1: each condition weighs the same; an open one counts by value / target.
    float GetCurrentProgress() const;
    // How far its counting conditions ("=" and ">" with a positive target) are, as done and
    // needed summed over them ({6, 10}); {0, 0} when none counts.
    std::pair<int32_t, int32_t> GetCurrentCounts() const;
    // Back to locked: flags cleared, every condition's operator (and so its property) reset.
    void Reset();

    Event<Achievement&> OnAchievementCompleted;

private:
    Achievement(AchievementModel data, AchievementManager* manager);
    void OnOperatorCompleted(Operator& op);
    void OnOperatorUndone(Operator& op);

    AchievementManager* m_Manager = nullptr;
    // allOperators[i] serves m_Data.listConditions[i]; null when none could be had.
    std::vector<Operator*> allOperators;
    bool operatorsBuilt = false;
    AchievementModel m_Data;
    int m_TotalOperator = 0;
    int m_OperatorCompleted = 0;
};

class AchievementManager {
public:
    static constexpr const char* ACTIVE_IF_EQUALS_TO = "=";  // reached at least the target
    static constexpr const char* ACTIVE_IF_GREATER_THAN = ">";
    static constexpr const char* ACTIVE_IF_LESS_THAN = "<";

    AchievementManager() = default;
    ~AchievementManager();
    AchievementManager(const AchievementManager&) = delete;
    AchievementManager& operator=(const AchievementManager&) = delete;

    // Drops whatever was there, then adds every property, then every achievement, in order
    // (operators look their property up when they are made).
    void Initialize(const std::vector<PropertyModel>& props, const std::vector<AchievementModel>& achs);
    bool IsInitialized() const { return initialized; }

    // A property with an ID already present is dropped and the existing one returned.
    Property* AddAchievementProperty(const PropertyModel* propData);
    // An achievement with an ID already present is dropped.
    void AddAchievement(const AchievementModel* data);
    // Sets the record's ID and returns the operator of that ID, made on first request;
    // none without a record or when the property does not exist.
    Operator* AddOperator(OperatorModel* data);

    Achievement* GetAchievement(std::string_view id) const;
    Property* GetProperty(std::string_view id) const;
    // -1 for a property that does not exist.
    int32_t GetPropertyValue(std::string_view id) const;

    void IncreaseAchievementProperty(std::string_view propertyID, int32_t value, bool noCallback = false);
    void SetPropertyValue(std::string_view propertyID, int32_t value);
    // Lists of equal length only; pairs are set in order.
    void SetPropertyValue(const std::vector<std::string>& propertiesIDs, const std::vector<int32_t>& values);

    // Copies, in the order added.
    std::vector<AchievementModel> GetAllAchievementsData() const;
    // Empty tag: the untagged achievements; otherwise those whose tag contains `tag`.
    std::vector<AchievementModel> GetAllAchievementsDataWithTag(std::string_view tag) const;
    std::vector<PropertyModel> GetAllPropertiesData() const;
    // 0 for an achievement that does not exist.
    float GetAchievementProgress(std::string_view achievementID) const;
    std::pair<int32_t, int32_t> GetAchievementCounts(std::string_view achievementID) const;

    // Flags only, no event; unknown IDs are ignored.
    void MarkAchievementAsUnlocked(std::string_view id);
    void MarkAchievementAsClaimed(std::string_view id);

    void ResetPropertiesByTag(std::string_view tag);
    void ResetAchievementsByTag(std::string_view tag);

    void AddOnAchievementUnlocked(Utils::Delegate<Achievement&> handler) { OnAchievementUnlocked.Add(std::move(handler)); }
    void RemoveOnAchievementUnlocked(const Utils::Delegate<Achievement&>& handler) { OnAchievementUnlocked.Remove(handler); }

    // Ordered views for readers (IDs in the order added).
    const std::vector<std::string>& AchievementIDs() const { return m_AchievementsIDs; }
    const std::vector<std::string>& OperatorIDs() const { return m_OperatorsIDs; }
    const std::vector<std::string>& PropertyIDs() const { return m_PropertiesIDs; }
    Operator* GetOperator(std::string_view id) const;

    Event<Achievement&> OnAchievementUnlocked;

private:
    void OnAchievementCompleted(Achievement& achievement);
    void Clear();
    Property* GetPropertyQuiet(std::string_view id) const;

    template <class T>
    using ByID = std::unordered_map<std::string, std::unique_ptr<T>>;

    bool initialized = false;
    std::vector<std::string> m_AchievementsIDs;
    ByID<Achievement> m_Achievements;
    std::unordered_map<std::string, std::vector<Achievement*>> m_AchievementsByTag;
    std::vector<std::string> m_OperatorsIDs;
    ByID<Operator> m_Operators;
    std::vector<std::string> m_PropertiesIDs;
    std::unordered_map<std::string, std::vector<Property*>> m_PropertiesByTag;
    ByID<Property> m_Properties;
};

}  // namespace Quaverly::Keyfall::Achievement
