#pragma once
// Draws a run through the drawing interface, from the state of the run rules and the note field
// every frame: the four columns, short and long tiles (filling, head, score digits), pairs, the
// start tile and its loading state, diamonds, the red mark, hold glows, the score with its pop,
// the star and crown rows, the "endless" label, the song card before the start and the result at
// the end. Texts go through the drawer's text cache, so an unchanged label costs no rendering.
#include "platform/Draw.h"

namespace Quaverly::Keyfall {

class RunSession;

class FieldView {
public:
    // One frame of `width` x `height` drawing pixels (the drawer's size unless the caller draws
    // into part of it).
    void Draw(Utils::Drawer& drawer, const RunSession& session, int width, int height);
    void Draw(Utils::Drawer& drawer, const RunSession& session) { Draw(drawer, session, drawer.Width(), drawer.Height()); }

    static constexpr const char* FONT_REGULAR = "Fonts/fontLatin";
    static constexpr const char* FONT_BOLD = "Fonts/fontLatinBold";

private:
    Utils::Color bgTop = Utils::Color::Hex(0xF7F9FC);
    Utils::Color bgBottom = Utils::Color::Hex(0xE7ECF4);
    double lastTime = -1.0;
};

}  // namespace Quaverly::Keyfall
