#include "core/Tween.h"

#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Utils {

TweenId TweenManager::Start(float from, float to, float duration, Ease ease, std::function<void(float)> apply,
                            std::function<void()> onComplete, const void* owner) {
    if (duration <= 0.0f) {
        if (apply) apply(to);
        if (onComplete) onComplete();
        return {};
    }
    uint64_t id = nextId++;
    tweens.push_back({id, owner, from, to, duration, 0.0f, ease, std::move(apply), std::move(onComplete), false});
    if (tweens.back().apply) tweens.back().apply(from);
    return {id};
}

void TweenManager::Stop(TweenId id) {
    for (auto& t : tweens)
        if (t.id == id.id) t.stopped = true;
}

void TweenManager::StopAll(const void* owner) {
    for (auto& t : tweens)
        if (t.owner == owner) t.stopped = true;
}

bool TweenManager::IsRunning(TweenId id) const {
    return std::any_of(tweens.begin(), tweens.end(), [&](const Item& t) { return t.id == id.id && !t.stopped; });
}

void TweenManager::Update() {
    const float dt = Engine::Instance().GetClock().DeltaTime();
    // Callbacks may start or stop tweens; walk by index over the entries present now.
    const size_t count = tweens.size();
    std::vector<std::function<void()>> completions;
    for (size_t i = 0; i < count; ++i) {
        Item& t = tweens[i];
        if (t.stopped) continue;
        t.elapsed += dt;
        float k = Evaluate(t.ease, t.elapsed / t.duration);
        float value = t.from + (t.to - t.from) * k;
        if (t.elapsed >= t.duration) {
            value = t.to;
            t.stopped = true;
            if (t.onComplete) completions.push_back(std::move(t.onComplete));
        }
        if (t.apply) {
            auto apply = t.apply;  // the entry may move if apply starts a tween
            apply(value);
        }
    }
    tweens.erase(std::remove_if(tweens.begin(), tweens.end(), [](const Item& t) { return t.stopped; }), tweens.end());
    for (auto& done : completions) done();
}

}  // namespace Quaverly::Utils
