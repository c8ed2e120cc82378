#include "screens/KeyboardTouches.h"

#include "gameplay/NoteStart.h"
#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Keyfall {
using Utils::TouchPhase;
using Utils::Vector2;

namespace {
constexpr float HALF_COLUMN = 136.0f;
constexpr float SCREEN_MARGIN = 20.0f;
// Height above a tile's bottom edge at which a key touches it: the middle of a short tile, low
// on a long one so that holding fills it from the bottom.
constexpr float SHORT_TOUCH = 240.0f;
constexpr float LONG_TOUCH = 120.0f;
}  // namespace

KeyboardTouches::KeyboardTouches(TouchSink s) : sink(std::move(s)) {
    if (!sink) sink = [](const Utils::Touch& touch) { Utils::Engine::Instance().GetInput().PushEvent(touch); };
}

Vector2 KeyboardTouches::TouchPoint(int column, const KeyfallGamePlay& run, const InGameUIController& field) {
    float y = SHORT_TOUCH;  // the start tile's row
    if (run.State() != KeyfallGamePlay::GameState::Initialized) {
        for (const NoteSimple* note : field.listNoteActive) {
            if (!note->isClickable) continue;
            y = note->Y() + (note->isLongNote ? LONG_TOUCH : SHORT_TOUCH);
            break;
        }
    }
    const float bottom = field.BottomLine() + SCREEN_MARGIN;
    const float top = std::max(bottom, field.TopLine() - SCREEN_MARGIN);
    const float x = static_cast<float>(std::clamp(column, 0, TILE_COLUMN - 1) * InGameUIController::tileWidth) + HALF_COLUMN;
    return field.FieldToScreen({x, std::clamp(y, bottom, top), 0.0f});
}

void KeyboardTouches::KeyDown(int column, const KeyfallGamePlay& run, const InGameUIController& field) {
    if (column < 0 || column >= TILE_COLUMN) return;
    const int finger = FIRST_FINGER + column;
    if (down.count(finger)) return;
    const Vector2 point = TouchPoint(column, run, field);
    down[finger] = point;
    sink({finger, point, TouchPhase::Began});
}

void KeyboardTouches::KeyUp(int column) {
    auto it = down.find(FIRST_FINGER + column);
    if (it == down.end()) return;
    sink({it->first, it->second, TouchPhase::Ended});
    down.erase(it);
}

void KeyboardTouches::TapStart(const KeyfallGamePlay& run, const InGameUIController& field) {
    const NoteStart* start = field.StartTile();
    if (!start || run.State() != KeyfallGamePlay::GameState::Initialized) return;
    const int finger = FIRST_FINGER + TILE_COLUMN;
    if (down.count(finger)) return;
    const Vector2 point = field.FieldToScreen({start->X() + HALF_COLUMN, start->Y() + SHORT_TOUCH, 0.0f});
    down[finger] = point;
    sink({finger, point, TouchPhase::Began});
    tapsToLift.push_back(finger);
}

void KeyboardTouches::BeforeFrame() {
    // A tap is down for one whole frame and lifted before the next.
    for (int finger : liftNow) {
        auto it = down.find(finger);
        if (it == down.end()) continue;
        sink({finger, it->second, TouchPhase::Ended});
        down.erase(it);
    }
    liftNow.swap(tapsToLift);
    tapsToLift.clear();
}

void KeyboardTouches::ReleaseAll() {
    for (const auto& [finger, point] : down) sink({finger, point, TouchPhase::Ended});
    down.clear();
    tapsToLift.clear();
    liftNow.clear();
}

}  // namespace Quaverly::Keyfall
