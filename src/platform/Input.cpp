#include "platform/Input.h"

#include <algorithm>

namespace Quaverly::Utils {

void Input::BeginFrame() {
    touches.clear();
    // Fingers held from earlier frames with no event this frame.
    for (const Touch& h : held) {
        bool hasEvent = std::any_of(pending.begin(), pending.end(),
                                    [&](const Touch& t) { return t.fingerId == h.fingerId; });
        if (!hasEvent) touches.push_back({h.fingerId, h.position, TouchPhase::Stationary});
    }
    for (const Touch& t : pending) {
        auto it = std::find_if(held.begin(), held.end(), [&](const Touch& h) { return h.fingerId == t.fingerId; });
        if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            if (it != held.end()) held.erase(it);
        } else if (it != held.end()) {
            it->position = t.position;
        } else {
            held.push_back(t);
        }
        touches.push_back(t);
    }
    pending.clear();
}

bool Input::IsFingerDown(int fingerId) const {
    return std::any_of(held.begin(), held.end(), [&](const Touch& h) { return h.fingerId == fingerId; });
}

void Input::Clear() {
    pending.clear();
    touches.clear();
    held.clear();
}

}  // namespace Quaverly::Utils
