#pragma once
// Calls registered callbacks after a number of whole seconds of real time, once or repeatedly.
// The count advances by at most one second per frame: after a stall of several seconds every
// count moves on by one, not by the seconds missed.
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quaverly::Utils {

class TimeCounter : public Component, public MonoSingleton<TimeCounter> {
public:
    // One running count for one duration; callbacks registered before it starts counting share it.
    class TimeCounterItem {
    public:
        TimeCounterItem();
        int elapsedTime = 0;  // seconds counted so far; 0 when fresh or just fired
        std::vector<Callback> listLoopCallbacks;
        std::vector<Callback> listOneTimeCallbacks;

    private:
        friend class TimeCounter;
        uint64_t joinedAtTick = 0;
    };

    // Starts counting from now. Later calls do nothing.
    void Initialize();
    bool IsInitialized() const { return isInitialized; }

    void RegisterForDuration(const Callback& callback, int duration, bool loop);
    void UnregisterForDuration(const Callback& callback, int duration, bool isLoop);

    // Counts alive for the duration (0 when it has none).
    size_t ItemCount(int duration) const;

    void Update() override;
    // The next whole second, while anyone counts.
    double NextFrameDue(double now) const override;

private:
    friend class MonoSingleton<TimeCounter>;
    TimeCounter() = default;

    void AdvanceDuration(int duration);

    bool isInitialized = false;
    std::vector<int> listDuration;
    // Items are shared so that a callback that registers more work cannot move the item being fired.
    std::unordered_map<int, std::vector<std::shared_ptr<TimeCounterItem>>> subscribers;
    double startTime = 0.0;
    float elapsedTime = 0.0f;
    int elapsedSeconds = 0;
    // Items created during a tick wait for the next one, so that each gets a full duration.
    uint64_t tickSerial = 0;
};

}  // namespace Quaverly::Utils
