/*
 * Holds counters, conditions tested on them, and achievements that unlock once their conditions
 * hold. A changed counter notifies its operators synchronously, a newly true operator notifies the
 * achievements listening to it, and a completed achievement notifies the manager, which passes the
 * unlock on to the game. The manager owns the three kinds of object and looks them up by ID, while
 * they refer to each other by raw pointer. Properties must therefore be added before the
 * achievements that test them, and everything is dropped together. Operators are shared between
 * achievements with the same condition, so resetting one achievement can move the state of
 * another.
 */
#include "achievements/AchievementManager.h"

#include "platform/Log.h"

#include <algorithm>
#include <limits>

namespace Quaverly::Keyfall::Achievement {

using Utils::Log::Error;
using Utils::Log::Info;
using Utils::Log::Warning;

// ---------------------------------------------------------------- Property

Property::Property(PropertyModel data) : m_Data(std::move(data)) {}

// SetValue runs before anything can have subscribed, so this only stores the value.
Property::Property(std::string id, int32_t initialValue, int32_t value) {
    m_Data.ID = std::move(id);
    m_Data.initValue = initialValue;
    SetValue(value);
}

// Listeners are called even when the value is the same as before. Reset and the restore of a
// stored value rely on that to have the operators evaluate again.
void Property::SetValue(int32_t value) {
    m_Data.currentValue = value;
    OnValueChanged.Invoke(*this);
}

void Property::Reset() { SetValue(m_Data.initValue); }

// ---------------------------------------------------------------- Operator

namespace {
// The accepted expressions are the three that Evaluate can decide; anything else makes the
// operator unusable.
bool IsValidExpression(const std::string& expression) {
    return expression == AchievementManager::ACTIVE_IF_EQUALS_TO ||
           expression == AchievementManager::ACTIVE_IF_GREATER_THAN ||
           expression == AchievementManager::ACTIVE_IF_LESS_THAN;
}
}  // namespace

// Both early returns leave the operator unsubscribed, so it is never evaluated and cannot become
// complete. The property's present value is not tested here: the first evaluation comes with the
// next SetValue on the property.
Operator::Operator(OperatorModel data, Property* testedProperty) : m_Data(std::move(data)) {
    if (!testedProperty) {
        Error("Trying to initialize an Achievement Operator without a property ({}). Skipping...", m_Data.ID);
        return;
    }
    if (!IsValidExpression(m_Data.expressionString)) {
        Error("Trying to initialize an Achievement Operator with an invalid expression string of {}. Skipping...",
              m_Data.expressionString);
        return;
    }
    property = testedProperty;
    usable = true;
    // The delegate carries this object's address, so the operator must not move once built.
    // AddOperator keeps it behind a unique_ptr for that reason. Removing before adding keeps the
    // subscription single.
    const Utils::Delegate<Property&> evaluate(this, &Operator::Evaluate);
    property->OnValueChanged.Remove(evaluate);
    property->OnValueChanged.Add(evaluate);
}

void Operator::SetOperatorCompleteCallBack(Utils::Delegate<Operator&> callback) {
    if (!callback) {
        Warning("You are trying to set call back for this Operator ({}) as null, skipping...", m_Data.ID);
        return;
    }
    // A solo operator keeps its first listener and refuses later ones. Other operators collect one
    // listener for each achievement that shares them.
    if (m_Data.isSoloUse && OnOperatorDone.Count() > 0) {
        Warning("You are trying to set another call back for a Solo Operator ({}), skipping...", m_Data.ID);
        return;
    }
    OnOperatorDone.Add(std::move(callback));
}

void Operator::SetOperatorUndoneCallback(Utils::Delegate<Operator&> callback) {
    if (!callback) {
        Warning("You are trying to set call back for this Operator ({}) as null, skipping...", m_Data.ID);
        return;
    }
    if (m_Data.isSoloUse && OnOperatorUndone.Count() > 0) {
        Warning("You are trying to set another call back for a Solo Operator ({}), skipping...", m_Data.ID);
        return;
    }
    OnOperatorUndone.Add(std::move(callback));
}

// The order matters. MarkUndone clears the completed flag first, so that if the initial value
// already satisfies the condition, the evaluation set off by the property's reset counts as a
// fresh completion and is announced. Without it MarkDone would return early. Example: "<" 5 with
// initial value 0 goes undone, then done again.
void Operator::Reset() {
    MarkUndone();
    if (property) property->Reset();
}

// Runs on each SetValue of the tested property and turns the value into a done or undone state.
// The value is stored first because the progress and count figures are read from it.
void Operator::Evaluate(Property& changed) {
    currentValue = changed.Value();
    const std::string& expression = m_Data.expressionString;
    if (expression.empty()) return;
    bool holds = false;
    // "Equals" is tested as "at least", so a counter that jumps over its target still completes:
    // with target 10, a step from 9 to 12 holds, and so does every later increase.
    if (expression == AchievementManager::ACTIVE_IF_EQUALS_TO) {
        holds = currentValue >= m_Data.targetValue;
    } else if (expression == AchievementManager::ACTIVE_IF_GREATER_THAN) {
        holds = currentValue > m_Data.targetValue;
    } else if (expression == AchievementManager::ACTIVE_IF_LESS_THAN) {
        holds = currentValue < m_Data.targetValue;
    } else {
        return;
    }
    if (holds)
        MarkDone();
    else
        MarkUndone();
}

// Announces only the change from undone to done, so further increases past the target stay silent.
// The flag is set before the call because the listening achievement recounts its operators through
// IsCompleted.
void Operator::MarkDone() {
    if (m_IsCompleted) return;
    m_IsCompleted = true;
    OnOperatorDone.Invoke(*this);
}

void Operator::MarkUndone() {
    if (!m_IsCompleted) return;
    m_IsCompleted = false;
    OnOperatorUndone.Invoke(*this);
}

// ---------------------------------------------------------------- Achievement

Achievement::Achievement(AchievementModel data, AchievementManager* manager)
    : m_Manager(manager), m_Data(std::move(data)) {}

// Data that is already unlocked gets no operators, since there is nothing left to watch. Such an
// achievement reports progress 0 and counts {0, 0} until Reset builds its operators.
std::unique_ptr<Achievement> Achievement::CreateAchievement(const AchievementModel* data, AchievementManager* manager) {
    if (!data || !manager) {
        Warning("Cannot create an achievement without its data and its manager");
        return nullptr;
    }
    std::unique_ptr<Achievement> achievement(new Achievement(*data, manager));
    if (!achievement->m_Data.isUnlocked) achievement->Initialize();
    return achievement;
}

// Finds or creates one operator per condition and subscribes to it. With no conditions the total
// stays 0, which TryUnlockAchievement refuses, so only an explicit mark can unlock the
// achievement.
void Achievement::Initialize() {
    operatorsBuilt = true;
    allOperators.clear();
    m_OperatorCompleted = 0;
    m_TotalOperator = 0;
    if (m_Data.listConditions.empty()) {
        Warning("List condition for achievement {} is null, achievement will be created without any logic", m_Data.ID);
        return;
    }
    allOperators.reserve(std::max<size_t>(5, m_Data.listConditions.size()));
    // The total counts conditions, not the operators found. If the second of two conditions has no
    // property, at most 1 of 2 can complete and the achievement stays locked.
    m_TotalOperator = static_cast<int>(m_Data.listConditions.size());
    for (auto& condition : m_Data.listConditions) {
        // AddOperator writes the generated ID into this achievement's own copy of the condition,
        // hence the non-const reference in the loop.
        Operator* op = m_Manager->AddOperator(&condition);
        if (!op) {
            Info("Can NOT find suitable operator, creating Achievement failed for {}", m_Data.ID);
            break;
        }
        if (!op->IsUsable())
            Warning("Achievement {} has the unusable condition {}: it cannot unlock", m_Data.ID, op->ID());
        op->SetOperatorCompleteCallBack(Utils::Delegate<Operator&>(this, &Achievement::OnOperatorCompleted));
        op->SetOperatorUndoneCallback(Utils::Delegate<Operator&>(this, &Achievement::OnOperatorUndone));
        allOperators.push_back(op);
    }
    // Conditions after a failed one have no operator: they never hold.
    allOperators.resize(m_Data.listConditions.size(), nullptr);
}

// Which operator finished does not matter, because the unlock test looks at all of them again.
void Achievement::OnOperatorCompleted(Operator&) { TryUnlockAchievement(); }

void Achievement::OnOperatorUndone(Operator&) {
    // An unlocked achievement stays unlocked.
}

// Counts from zero each time because OnOperatorUndone does not lower the counter: a condition that
// held earlier and no longer does must not be included.
void Achievement::TryUnlockAchievement() {
    m_OperatorCompleted = 0;
    for (const Operator* op : allOperators)
        if (op && op->IsCompleted()) ++m_OperatorCompleted;
    if (m_TotalOperator > 0 && m_OperatorCompleted == m_TotalOperator) {
        // Set before the event so that listeners already see the achievement as unlocked.
        m_Data.isUnlocked = true;
        OnAchievementCompleted.Invoke(*this);
    }
}

// Each condition weighs the same, whatever its target. With two "=" conditions, one at 5 of 10 and
// one complete, the result is 0.5 * 0.5 + 0.5 = 0.75. An unfinished condition with a target of 0
// or less adds nothing, which also avoids dividing by zero.
float Achievement::GetCurrentProgress() const {
    if (m_TotalOperator <= 0 || allOperators.empty()) return 0.0f;
    const float weight = 1.0f / static_cast<float>(m_TotalOperator);
    float progress = 0.0f;
    for (const Operator* op : allOperators) {
        if (!op) continue;
        if (op->IsCompleted()) {
            progress += weight;
        } else if (op->TargetValue() > 0) {
            const float part = static_cast<float>(op->CurrentValue()) / static_cast<float>(op->TargetValue());
            progress += weight * std::clamp(part, 0.0f, 1.0f);
        }
    }
    return std::clamp(progress, 0.0f, 1.0f);
}

// Adds up the conditions that can be counted towards a target; "<" and targets of 0 or less are
// left out. Example: "=" 10 at value 6 and ">" 3 at value 8 give done 6 + 4 and needed 10 + 4, so
// {10, 14}. A completed condition adds exactly its target, so done cannot exceed needed.
std::pair<int32_t, int32_t> Achievement::GetCurrentCounts() const {
    // 64-bit sums, since several large targets, or the + 1 on the largest one, would overflow 32
    // bits.
    int64_t done = 0, needed = 0;
    for (const Operator* op : allOperators) {
        if (!op || op->TargetValue() <= 0 || op->Expression() == "<") continue;
        // "> n" holds from n + 1 on.
        const int64_t target = int64_t{op->TargetValue()} + (op->Expression() == ">" ? 1 : 0);
        needed += target;
        done += op->IsCompleted() ? target : std::clamp<int64_t>(op->CurrentValue(), 0, target);
    }
    const auto narrow = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max())); };
    return {narrow(done), narrow(needed)};
}

// Clears the flags before touching the operators, because an unlock during their reset must be
// able to set isUnlocked again. Each operator also resets its property, which is seen by every
// other operator on that property.
void Achievement::Reset() {
    if (m_Data.isUnlocked || m_Data.isClaimed) {
        m_Data.isUnlocked = false;
        m_Data.isClaimed = false;
    }
    // Created unlocked: it has no operators yet, and needs them to unlock again.
    if (!operatorsBuilt) Initialize();
    // Copy: a reset may unlock at once (an initial value that already holds).
    const std::vector<Operator*> operators = allOperators;
    for (Operator* op : operators)
        if (op) op->Reset();
}

// ---------------------------------------------------------------- AchievementManager

AchievementManager::~AchievementManager() { Clear(); }

// The tag lists hold raw pointers into the owning maps, so they are emptied before their owners.
// Pointers obtained earlier from GetAchievement, GetProperty or GetOperator are invalid
// afterwards.
void AchievementManager::Clear() {
    // Achievements listen to operators, operators to properties: tear down in that order.
    m_AchievementsByTag.clear();
    m_AchievementsIDs.clear();
    m_Achievements.clear();
    m_OperatorsIDs.clear();
    m_Operators.clear();
    m_PropertiesByTag.clear();
    m_PropertiesIDs.clear();
    m_Properties.clear();
}

// Replaces the whole content. Properties go in first because adding an achievement looks up the
// property of each condition at once, and a missing one leaves that achievement unable to unlock.
void AchievementManager::Initialize(const std::vector<PropertyModel>& props, const std::vector<AchievementModel>& achs) {
    Clear();
    m_Achievements.reserve(50);
    m_AchievementsIDs.reserve(50);
    m_Operators.reserve(50);
    m_OperatorsIDs.reserve(50);
    m_Properties.reserve(10);
    m_PropertiesIDs.reserve(10);
    m_PropertiesByTag.reserve(10);
    m_AchievementsByTag.reserve(20);
    initialized = true;
    for (const auto& prop : props) AddAchievementProperty(&prop);
    for (const auto& ach : achs) AddAchievement(&ach);
}

// The first definition of an ID wins: a duplicate returns the existing property and its data is
// ignored. The returned pointer stays owned by the manager and survives growth of the map, since
// the map holds unique_ptrs.
Property* AchievementManager::AddAchievementProperty(const PropertyModel* propData) {
    if (!propData) {
        Warning("Trying to add new achievement property with NULL data, skipping...");
        return nullptr;
    }
    if (Property* existing = GetPropertyQuiet(propData->ID)) {
        Info("Trying to add new achievement property, but the collection already contains the same property: {}",
             propData->ID);
        return existing;
    }
    auto property = std::make_unique<Property>(*propData);
    Property* raw = property.get();
    m_Properties.emplace(propData->ID, std::move(property));
    m_PropertiesIDs.push_back(propData->ID);
    if (!propData->tag.empty()) {
        auto& list = m_PropertiesByTag[propData->tag];
        if (list.empty()) list.reserve(10);
        list.push_back(raw);
    }
    return raw;
}

// A duplicate ID is ignored and the first one stays. The ID list records insertion order, which
// the data getters follow.
void AchievementManager::AddAchievement(const AchievementModel* data) {
    if (!data) {
        Info("Trying to add new achievement with NULL data, skipping...");
        return;
    }
    if (m_Achievements.count(data->ID)) {
        Info("Trying to add new achievement, but the collection already contains the same property: {}", data->ID);
        return;
    }
    std::unique_ptr<Achievement> achievement = Achievement::CreateAchievement(data, this);
    if (!achievement) return;
    Achievement* raw = achievement.get();
    raw->OnAchievementCompleted.Add(Utils::Delegate<Achievement&>(this, &AchievementManager::OnAchievementCompleted));
    m_Achievements.emplace(data->ID, std::move(achievement));
    m_AchievementsIDs.push_back(data->ID);
    if (!data->tag.empty()) {
        auto& list = m_AchievementsByTag[data->tag];
        if (list.empty()) list.reserve(10);
        list.push_back(raw);
    }
}

Operator* AchievementManager::AddOperator(OperatorModel* data) {
    if (!data) {
        Error("Trying to add new operator with NULL data, returning NULL...");
        return nullptr;
    }
    // The ID is the condition itself, such as "songFinish=10", so achievements with an equal
    // condition get the same operator. An operator with an invalid expression is registered too,
    // but stays unusable.
    data->ID = data->propertyID + data->expressionString + std::to_string(data->targetValue);
    if (Operator* existing = GetOperator(data->ID)) return existing;
    Property* property = GetPropertyQuiet(data->propertyID);
    if (!property) {
        Info("No achievement property {} for the operator {}", data->propertyID, data->ID);
        return nullptr;
    }
    auto op = std::make_unique<Operator>(*data, property);
    Operator* raw = op.get();
    m_Operators.emplace(data->ID, std::move(op));
    m_OperatorsIDs.push_back(data->ID);
    return raw;
}

Operator* AchievementManager::GetOperator(std::string_view id) const {
    const auto it = m_Operators.find(std::string(id));
    return it == m_Operators.end() ? nullptr : it->second.get();
}

// Lookup without a log line, for callers where absence is normal or which log it in their own
// words.
Property* AchievementManager::GetPropertyQuiet(std::string_view id) const {
    const auto it = m_Properties.find(std::string(id));
    return it == m_Properties.end() ? nullptr : it->second.get();
}

Achievement* AchievementManager::GetAchievement(std::string_view id) const {
    const auto it = m_Achievements.find(std::string(id));
    if (it == m_Achievements.end()) {
        Info("No achievement {}", id);
        return nullptr;
    }
    return it->second.get();
}

Property* AchievementManager::GetProperty(std::string_view id) const {
    Property* property = GetPropertyQuiet(id);
    if (!property) Warning("No achievement property {}", id);
    return property;
}

// A property may itself hold -1, so that result alone does not prove the property is missing.
int32_t AchievementManager::GetPropertyValue(std::string_view id) const {
    const Property* property = GetPropertyQuiet(id);
    if (!property) {
        Info("Trying to get value of not-existing property: {} returning -1", id);
        return -1;
    }
    return property->Value();
}

// Negative values lower the counter. The unnamed last parameter is ignored. Unlock listeners run
// before this returns, through SetValue.
void AchievementManager::IncreaseAchievementProperty(std::string_view propertyID, int32_t value, bool) {
    Property* property = GetPropertyQuiet(propertyID);
    if (!property) {
        Info("Trying to increase value of not-existing property: {}, skipping...", propertyID);
        return;
    }
    // Saturate: a counter that wrapped to a negative value would undo every achievement.
    const int64_t sum = static_cast<int64_t>(property->Value()) + value;
    property->SetValue(static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())));
}

void AchievementManager::SetPropertyValue(std::string_view propertyID, int32_t value) {
    Property* property = GetPropertyQuiet(propertyID);
    if (!property) {
        Info("Trying to set value of not-existing property: {}, skipping...", propertyID);
        return;
    }
    property->SetValue(value);
}

// Lists of different length change nothing. Otherwise the values are applied in order and each one
// is evaluated before the next is set, so an unlock can fire while later properties still hold
// their old values. Unknown IDs are skipped one by one.
void AchievementManager::SetPropertyValue(const std::vector<std::string>& propertiesIDs,
                                          const std::vector<int32_t>& values) {
    if (propertiesIDs.size() != values.size()) {
        Error("Size mismatched: List of properties ({}) and list of values ({}) are not identical in size, skipping...",
              propertiesIDs.size(), values.size());
        return;
    }
    for (size_t i = 0; i < propertiesIDs.size(); ++i) SetPropertyValue(propertiesIDs[i], values[i]);
}

std::vector<AchievementModel> AchievementManager::GetAllAchievementsData() const {
    std::vector<AchievementModel> list;
    list.reserve(m_AchievementsIDs.size());
    for (const auto& id : m_AchievementsIDs) list.push_back(m_Achievements.at(id)->Data());
    return list;
}

// An empty tag selects the untagged achievements. Any other tag matches as part of the stored tag,
// whereas the reset functions look up the stored tag as a whole.
std::vector<AchievementModel> AchievementManager::GetAllAchievementsDataWithTag(std::string_view tag) const {
    std::vector<AchievementModel> list;
    for (const auto& id : m_AchievementsIDs) {
        const AchievementModel& data = m_Achievements.at(id)->Data();
        const bool include = tag.empty() ? data.tag.empty()
                                         : (!data.tag.empty() && data.tag.find(tag) != std::string::npos);
        if (include) list.push_back(data);
    }
    return list;
}

std::vector<PropertyModel> AchievementManager::GetAllPropertiesData() const {
    std::vector<PropertyModel> list;
    list.reserve(m_PropertiesIDs.size());
    for (const auto& id : m_PropertiesIDs) list.push_back(m_Properties.at(id)->Data());
    return list;
}

float AchievementManager::GetAchievementProgress(std::string_view achievementID) const {
    const auto it = m_Achievements.find(std::string(achievementID));
    return it == m_Achievements.end() ? 0.0f : it->second->GetCurrentProgress();
}

std::pair<int32_t, int32_t> AchievementManager::GetAchievementCounts(std::string_view achievementID) const {
    const auto it = m_Achievements.find(std::string(achievementID));
    return it == m_Achievements.end() ? std::pair<int32_t, int32_t>{0, 0} : it->second->GetCurrentCounts();
}

// Sets the flag only: no event fires and the operators and properties keep their state. Unknown
// IDs are ignored silently.
void AchievementManager::MarkAchievementAsUnlocked(std::string_view id) {
    const auto it = m_Achievements.find(std::string(id));
    if (it != m_Achievements.end()) it->second->MutableData().isUnlocked = true;
}

// Does not check that the achievement is unlocked; that is up to the caller.
void AchievementManager::MarkAchievementAsClaimed(std::string_view id) {
    const auto it = m_Achievements.find(std::string(id));
    if (it != m_Achievements.end()) it->second->MutableData().isClaimed = true;
}

void AchievementManager::ResetPropertiesByTag(std::string_view tag) {
    const auto it = m_PropertiesByTag.find(std::string(tag));
    if (it == m_PropertiesByTag.end()) return;
    // Copied because each Reset calls listeners, which could add to the tag's list while the loop
    // runs.
    const std::vector<Property*> members = it->second;
    for (Property* property : members) property->Reset();
}

// Resets the members one after another, together with the properties their conditions test. The
// list is copied since a reset can unlock an achievement and so run outside listeners.
void AchievementManager::ResetAchievementsByTag(std::string_view tag) {
    const auto it = m_AchievementsByTag.find(std::string(tag));
    if (it == m_AchievementsByTag.end()) return;
    const std::vector<Achievement*> members = it->second;
    for (Achievement* achievement : members) achievement->Reset();
}

// Called from within the property change that completed the last condition, with isUnlocked
// already set.
void AchievementManager::OnAchievementCompleted(Achievement& achievement) {
    Info("Achievement Completed: {}", achievement.DisplayName());
    OnAchievementUnlocked.Invoke(achievement);
}

}  // namespace Quaverly::Keyfall::Achievement
