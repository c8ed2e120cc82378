#pragma once
#include <cstdint>
#include <vector>

namespace Quaverly::Utils {

struct Vector2 {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vector2&, const Vector2&) = default;
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;  // screen pixels, origin at the bottom left (y up), as the field expects
    TouchPhase phase = TouchPhase::Began;
    // When it happened, in seconds of the clock's real time; negative: not known (stamped when pushed).
    double time = -1.0;
};

// Touches of the current frame. The platform pushes raw finger events as they come;
// at the start of a frame they become that frame's touch list, and fingers that are still
// down without news are reported as Stationary. Between frames, the engine's touch step hands
// the waiting events over one at a time (TakeNextEvent), so a touch is handled at once.
class Input {
public:
    // A touch without a time gets the event time set by the platform (SetEventTime), else now.
    void PushEvent(Touch touch);
    // The time of the input event being dispatched (negative: none); touches pushed meanwhile carry it.
    void SetEventTime(double time) { eventTime = time; }
    bool HasPendingEvents() const { return !pending.empty(); }
    // Called by the engine at the start of a frame.
    void BeginFrame();
    // Touch step: the oldest waiting event becomes the only touch; false when none waits.
    bool TakeNextEvent();
    // The time of the touch being handled in a touch step (negative outside one).
    double CurrentTouchTime() const { return currentTouchTime; }
    void EndTouchStep() {
        touches.clear();
        currentTouchTime = -1.0;
    }
    const std::vector<Touch>& Touches() const { return touches; }
    int TouchCount() const { return static_cast<int>(touches.size()); }
    bool IsFingerDown(int fingerId) const;
    void Clear();

private:
    void Apply(const Touch& t);
    std::vector<Touch> pending;
    double eventTime = -1.0;
    double currentTouchTime = -1.0;
    std::vector<Touch> touches;
    std::vector<Touch> held;
};

}  // namespace Quaverly::Utils
