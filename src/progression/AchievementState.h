#pragma once
// The achievement state as the profile and the purchases see it. The achievement catalog
// (`AchievementHelper`, one folder up) is the one implementation: it installs itself when it is
// made and removes itself when it goes, so Current() is nullptr exactly while there is none, and
// the profile keeps its stored dumps then.
#include <cstdint>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

class AchievementState {
public:
    // The catalog while it exists, else nullptr.
    static AchievementState* Current() { return current; }

    // The two dumps the profile carries (empty while the engine holds no catalog).
    virtual std::string DumpCurrentProperties() const = 0;
    virtual std::string DumpUnlockedAndClaimedAchievements() const = 0;
    // How many restores the engine has seen.
    virtual uint32_t RestoreCount() const = 0;
    // The game's report of an event: adds `value` to the property of that name.
    virtual void LogAchievement(std::string_view achievementProperty, int32_t value) = 0;

protected:
    AchievementState() { current = this; }
    ~AchievementState() {
        if (current == this) current = nullptr;
    }
    AchievementState(const AchievementState&) = delete;
    AchievementState& operator=(const AchievementState&) = delete;

private:
    static inline AchievementState* current = nullptr;
};

}  // namespace Quaverly::Keyfall
