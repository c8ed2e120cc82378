#pragma once
// Records of the achievement engine: what a property, a condition, a reward and an
// achievement are, as plain values. The live objects (AchievementManager.h) wrap them.
#include "core/Callback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quaverly::Keyfall::Achievement {

struct PropertyModel {
    std::string ID;
    int32_t initValue = 0;
    int32_t currentValue = 0;
    std::string tag;  // empty: in no group

    friend bool operator==(const PropertyModel&, const PropertyModel&) = default;
};

struct OperatorModel {
    std::string ID;  // set by the engine: propertyID + expressionString + targetValue
    std::string propertyID;
    std::string expressionString;  // "=", ">" or "<"
    int32_t targetValue = 0;
    bool isSoloUse = false;  // serves the first achievement that registers only

    friend bool operator==(const OperatorModel&, const OperatorModel&) = default;
};

struct AchievementRewardModel {
    std::string type;  // what is given: a text containing "diamond" or "life"
    int32_t value = 0;

    friend bool operator==(const AchievementRewardModel&, const AchievementRewardModel&) = default;
};

struct AchievementModel {
    std::string ID;
    std::vector<OperatorModel> listConditions;  // all must hold at once
    std::string title;        // localization key
    std::string description;  // localization key
    std::string icon;
    std::vector<AchievementRewardModel> listReward;
    bool isActive = false;
    bool isHidden = false;
    bool isClaimed = false;
    bool isUnlocked = false;
    std::string tag;  // "daily" for the daily achievements

    friend bool operator==(const AchievementModel&, const AchievementModel&) = default;
};

// A multicast event: handlers run in the order added. Adding and removing use the handlers'
// (owner, function) identity; a handler added or removed while the event is raised takes
// effect at once, because the walk re-reads the list before every step.
template <class... Args>
class Event {
public:
    using Handler = Utils::Delegate<Args...>;

    void Add(Handler handler) {
        if (handler) handlers.push_back(std::move(handler));
    }
    void Remove(const Handler& handler) {
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            if (*it == handler) {
                handlers.erase(it);
                return;
            }
        }
    }
    void Invoke(Args... args) const {
        for (size_t i = 0; i < handlers.size(); ++i) {
            const Handler current = handlers[i];  // a handler may change the list
            current(args...);
        }
    }
    size_t Count() const { return handlers.size(); }
    void Clear() { handlers.clear(); }

private:
    std::vector<Handler> handlers;
};

}  // namespace Quaverly::Keyfall::Achievement
