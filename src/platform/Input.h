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
};

// Touches of the current frame. The platform pushes raw finger events as they come;
// at the start of a frame they become that frame's touch list, and fingers that are still
// down without news are reported as Stationary.
class Input {
public:
    void PushEvent(const Touch& touch) { pending.push_back(touch); }
    // Called by the engine at the start of a frame.
    void BeginFrame();
    const std::vector<Touch>& Touches() const { return touches; }
    int TouchCount() const { return static_cast<int>(touches.size()); }
    bool IsFingerDown(int fingerId) const;
    void Clear();

private:
    std::vector<Touch> pending;
    std::vector<Touch> touches;
    std::vector<Touch> held;
};

}  // namespace Quaverly::Utils
