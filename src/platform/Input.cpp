/*
 * Queues touch events and turns them into the touches the game reads, while tracking which fingers
 * are down. PushEvent only queues; TakeNextEvent then hands events out one by one, or BeginFrame
 * all at once. Both pass them through Apply in arrival order, which keeps the held list current.
 */
#include "platform/Input.h"

#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Utils {

void Input::PushEvent(Touch touch) {
    // A negative time means the event carries no stamp yet.
    if (touch.time < 0.0)
        touch.time = eventTime >= 0.0 ? eventTime
                     : Engine::Exists() ? Engine::Instance().GetClock().RealTimeSinceStartup()
                                        : 0.0;
    pending.push_back(touch);
}

void Input::Apply(const Touch& t) {
    auto it = std::find_if(held.begin(), held.end(), [&](const Touch& h) { return h.fingerId == t.fingerId; });
    if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
        if (it != held.end()) held.erase(it);
    } else if (it != held.end()) {
        // Only the position changes; the entry keeps the time and phase it was added with.
        it->position = t.position;
    } else {
        held.push_back(t);
    }
}

bool Input::TakeNextEvent() {
    touches.clear();
    if (pending.empty()) return false;
    const Touch t = pending.front();
    pending.erase(pending.begin());
    Apply(t);
    touches.push_back(t);
    currentTouchTime = t.time;
    return true;
}

void Input::BeginFrame() {
    touches.clear();
    // Fingers held from earlier frames with no event this frame.
    for (const Touch& h : held) {
        // Checked before the queue is applied, so a finger that moves this frame is not listed as
        // stationary too.
        bool hasEvent = std::any_of(pending.begin(), pending.end(),
                                    [&](const Touch& t) { return t.fingerId == h.fingerId; });
        if (!hasEvent) touches.push_back({h.fingerId, h.position, TouchPhase::Stationary});
    }
    for (const Touch& t : pending) {
        Apply(t);
        touches.push_back(t);
    }
    pending.clear();
    currentTouchTime = -1.0;
}

bool Input::IsFingerDown(int fingerId) const {
    return std::any_of(held.begin(), held.end(), [&](const Touch& h) { return h.fingerId == fingerId; });
}

void Input::Clear() {
    currentTouchTime = -1.0;
    pending.clear();
    touches.clear();
    held.clear();
}

}  // namespace Quaverly::Utils
