#include "core/TimeCounter.h"

#include "platform/Engine.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils {
namespace {
constexpr size_t DURATIONS_CAPACITY = 10;
constexpr size_t ITEMS_CAPACITY = 10;
constexpr size_t CALLBACKS_CAPACITY = 5;

double RealTime() { return Engine::Instance().GetClock().RealTimeSinceStartup(); }
}  // namespace

TimeCounter::TimeCounterItem::TimeCounterItem() {
    listLoopCallbacks.reserve(CALLBACKS_CAPACITY);
    listOneTimeCallbacks.reserve(CALLBACKS_CAPACITY);
}

void TimeCounter::Initialize() {
    if (isInitialized) return;
    startTime = RealTime();
    elapsedTime = 0.0f;
    elapsedSeconds = 0;
    listDuration.clear();
    listDuration.reserve(DURATIONS_CAPACITY);
    subscribers.clear();
    subscribers.reserve(DURATIONS_CAPACITY);
    isInitialized = true;
}

void TimeCounter::RegisterForDuration(const Callback& callback, int duration, bool loop) {
    Initialize();
    if (!callback) {
        Log::Warning("Trying to add null as callback for TimeCounter, will ignore this call");
        return;
    }
    auto& items = subscribers[duration];
    std::shared_ptr<TimeCounterItem> chosen;
    if (items.empty()) {
        items.reserve(ITEMS_CAPACITY);
        if (std::find(listDuration.begin(), listDuration.end(), duration) == listDuration.end())
            listDuration.push_back(duration);
    } else {
        // The last count that has not started (or has just fired) is shared; a count already
        // under way would shorten the new callback's first wait.
        for (const auto& item : items)
            if (item->elapsedTime == 0) chosen = item;
    }
    if (!chosen) {
        chosen = std::make_shared<TimeCounterItem>();
        chosen->joinedAtTick = tickSerial;
        items.push_back(chosen);
    }
    (loop ? chosen->listLoopCallbacks : chosen->listOneTimeCallbacks).push_back(callback);
}

void TimeCounter::UnregisterForDuration(const Callback& callback, int duration, bool isLoop) {
    if (!callback) {
        Log::Warning("Trying to remove null as callback for TimeCounter, will ignore this call");
        return;
    }
    auto it = subscribers.find(duration);
    if (it == subscribers.end()) return;
    for (const auto& item : it->second) {
        auto& list = isLoop ? item->listLoopCallbacks : item->listOneTimeCallbacks;
        list.erase(std::remove(list.begin(), list.end(), callback), list.end());
    }
}

size_t TimeCounter::ItemCount(int duration) const {
    auto it = subscribers.find(duration);
    return it == subscribers.end() ? 0 : it->second.size();
}

double TimeCounter::NextFrameDue(double now) const {
    if (!isInitialized) return NEVER;
    bool counting = false;
    for (const auto& [duration, items] : subscribers) counting |= !items.empty();
    if (!counting) return NEVER;
    return std::max(now, startTime + elapsedSeconds + 1.0);
}

void TimeCounter::Update() {
    if (!isInitialized) return;
    elapsedTime = static_cast<float>(RealTime() - startTime);
    if (elapsedTime - static_cast<float>(elapsedSeconds) < 1.0f) return;
    // Once per frame at most, however long the frame was.
    elapsedSeconds = static_cast<int>(std::nearbyint(elapsedTime));
    ++tickSerial;
    // Durations first registered during this tick start counting at the next one.
    const size_t count = listDuration.size();
    for (size_t i = 0; i < count && i < listDuration.size(); ++i) AdvanceDuration(listDuration[i]);
}

void TimeCounter::AdvanceDuration(int duration) {
    size_t position = 0;
    for (;;) {
        // Looked up again each step: callbacks may register for other durations meanwhile.
        auto it = subscribers.find(duration);
        if (it == subscribers.end() || position >= it->second.size()) break;
        std::shared_ptr<TimeCounterItem> item = it->second[position];
        if (item->joinedAtTick == tickSerial) {  // created by a callback of this tick
            ++position;
            continue;
        }
        if (++item->elapsedTime < duration) {
            ++position;
            continue;
        }
        // Copies: a callback may unregister itself, or others, while the lists are walked.
        const std::vector<Callback> loops = item->listLoopCallbacks;
        const std::vector<Callback> once = item->listOneTimeCallbacks;
        for (const Callback& c : loops)
            if (c) c();
        for (const Callback& c : once)
            if (c) c();
        item->listOneTimeCallbacks.clear();
        item->elapsedTime = 0;
        if (item->listLoopCallbacks.empty()) {
            auto& items = subscribers[duration];
            auto self = std::find(items.begin(), items.end(), item);
            if (self != items.end()) items.erase(self);
            // The next item has moved into this position.
        } else {
            ++position;
        }
    }
    auto it = subscribers.find(duration);
    if (it != subscribers.end() && it->second.empty()) subscribers.erase(it);
}

}  // namespace Quaverly::Utils
