#pragma once
// Icons inside a text: a label's text may name an icon where it stands in the sentence, as
// "{name}" ("Buy {song} for 40 {diamond}?"). The label draws the icon there, one font size
// square, standing on the baseline, in the icon's own colour, and wraps and shrinks it with the
// words around it. Only names of this table are icons; any other "{...}" is text (the named
// values that Localization::Fill replaces use the same braces, so icon names are not used as
// value names). The game fills the table with its things when its screens start.
#include "platform/Draw.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Quaverly::Utils::UI {

struct TextIcon {
    std::string image;  // an image resource, "Icons/diamond"
    Color color;        // the tint it is always drawn with
};

class TextIcons {
public:
    // Adds `name` or replaces its icon.
    static void Set(std::string_view name, TextIcon icon);
    static const TextIcon* Find(std::string_view name);
    // Tests: back to an empty table.
    static void Clear();
    // The length of the icon placeholder that starts at `at` ("{name}" with a name of the
    // table), 0 when there is none; `icon` receives the icon.
    static size_t TokenAt(std::string_view text, size_t at, const TextIcon** icon = nullptr);
    // Whether `text` holds an icon placeholder.
    static bool AnyIn(std::string_view text);

    // The icon's square side, in font sizes, and where its box stands: its bottom this far below
    // the baseline, in font sizes (the icons leave an eighth of their box empty below them).
    static constexpr float SIZE = 1.0f;
    static constexpr float BELOW_BASELINE = 0.13f;
};

}  // namespace Quaverly::Utils::UI
