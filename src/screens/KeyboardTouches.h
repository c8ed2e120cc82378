#pragma once
// The keyboard as a touch screen: D F J K touch columns 0 to 3 at the height of the lowest
// untouched tile (so a key in an empty column is a wrong touch, as a finger there would be), a
// key held down holds a long tile, and Space taps the start tile. The touches go through the
// platform's input like a finger's.
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "platform/Input.h"

#include <functional>
#include <map>
#include <vector>

namespace Quaverly::Keyfall {

class KeyboardTouches {
public:
    using TouchSink = std::function<void(const Utils::Touch&)>;
    // Finger ids of the keys: FIRST_FINGER + column; Space uses FIRST_FINGER + TILE_COLUMN.
    static constexpr int FIRST_FINGER = 100;

    // By default the touches go to the engine's input.
    explicit KeyboardTouches(TouchSink sink = {});

    void KeyDown(int column, const KeyfallGamePlay& run, const InGameUIController& field);
    void KeyUp(int column);
    // A tap on the start tile (while a run waits for its start).
    void TapStart(const KeyfallGamePlay& run, const InGameUIController& field);
    // Lifts the Space tap of the last frame; call right before each frame.
    void BeforeFrame();
    // Lifts every key (a new run, or the window lost focus).
    void ReleaseAll();

    // Where a key of `column` touches now, in screen pixels (origin bottom left).
    static Utils::Vector2 TouchPoint(int column, const KeyfallGamePlay& run, const InGameUIController& field);

private:
    TouchSink sink;
    std::map<int, Utils::Vector2> down;  // finger id -> where it touches
    std::vector<int> tapsToLift;  // taps of this frame
    std::vector<int> liftNow;     // taps of the last frame
};

}  // namespace Quaverly::Keyfall
