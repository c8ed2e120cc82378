#pragma once
// The player profile as the game data sees it when it saves the profile file, credits a watched
// reward video or saves at a pause. The profile service (`ProfileHelper`, in progression/, above
// this folder) is the one implementation: it installs itself when it is made and removes itself
// when it goes, so Current() is nullptr exactly while there is none (nothing to save then).
#include <cstdint>
#include <string>

namespace Quaverly::Keyfall {

class ProfileState {
public:
    // The profile service while it exists, else nullptr.
    static ProfileState* Current() { return current; }

    // A profile is installed (loaded, restored or new).
    virtual bool HasUserData() const = 0;
    virtual bool IsUserDataInitialized() const = 0;
    // Stamps the device and counts the save; called before every write.
    virtual void IncreaseDataVersion() = 0;
    // JSON text of the installed profile (empty without one).
    virtual std::string SerializedUserData() const = 0;
    virtual void PushUserData(bool force) = 0;
    virtual int32_t CurrentDiamond() const = 0;
    virtual void SetCurrentDiamond(int32_t value) = 0;

protected:
    ProfileState() { current = this; }
    ~ProfileState() {
        if (current == this) current = nullptr;
    }
    ProfileState(const ProfileState&) = delete;
    ProfileState& operator=(const ProfileState&) = delete;

private:
    static inline ProfileState* current = nullptr;
};

}  // namespace Quaverly::Keyfall
