#pragma once
// The game's things as icons, each with the one colour it has wherever it shows (the top bar,
// song rows, popups, the result, and inside localized texts as "{diamond}", "{star}",
// "{crown}", "{life}").
#include "platform/Draw.h"

#include <array>

namespace Quaverly::Keyfall {

struct GameIcon {
    const char* name;   // the placeholder's name in texts
    const char* image;  // the image resource
    Utils::Color color;
};

inline constexpr Utils::Color DIAMOND_COLOR = Utils::Color::Hex(0x26C6F5);
inline constexpr Utils::Color STAR_COLOR = Utils::Color::Hex(0xFFC23D);
inline constexpr Utils::Color CROWN_COLOR = Utils::Color::Hex(0xB37BFF);
inline constexpr Utils::Color LIFE_COLOR = Utils::Color::Hex(0xFF4D5E);

inline constexpr std::array<GameIcon, 4> GAME_ICONS{{
    {"diamond", "Icons/diamond", DIAMOND_COLOR},
    {"star", "Icons/star", STAR_COLOR},
    {"crown", "Icons/crown", CROWN_COLOR},
    {"life", "Icons/heart", LIFE_COLOR},
}};

// Makes the game's icons the ones texts may name (the screen stack does it when it starts).
void InstallTextIcons();

}  // namespace Quaverly::Keyfall
