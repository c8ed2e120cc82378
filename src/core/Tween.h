#pragma once
// Small tweens: a value moves from one number to another over a duration of game time, with
// an easing curve (platform/Easing.h). Camera moves, fades and counters use them. Driven by the frame loop.
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Easing.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Quaverly::Utils {

struct TweenId {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const TweenId&, const TweenId&) = default;
};

class TweenManager : public Component, public MonoSingleton<TweenManager> {
public:
    // Calls apply(value) every frame from `from` to `to` over `duration` seconds (at once when
    // duration <= 0), then onComplete. `owner` lets a caller stop every tween of one object.
    TweenId Start(float from, float to, float duration, Ease ease, std::function<void(float)> apply,
                  std::function<void()> onComplete = nullptr, const void* owner = nullptr);
    // Stops without jumping to the end; onComplete is not called.
    void Stop(TweenId id);
    void StopAll(const void* owner);
    bool IsRunning(TweenId id) const;
    size_t Count() const { return tweens.size(); }

    void Update() override;
    double NextFrameDue(double now) const override { return tweens.empty() ? NEVER : now; }

private:
    struct Item {
        uint64_t id;
        const void* owner;
        float from, to, duration, elapsed;
        Ease ease;
        std::function<void(float)> apply;
        std::function<void()> onComplete;
        bool stopped;
    };
    std::vector<Item> tweens;
    uint64_t nextId = 1;
};

}  // namespace Quaverly::Utils
