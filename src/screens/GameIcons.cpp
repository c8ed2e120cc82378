#include "screens/GameIcons.h"

#include "platform/ui/TextIcons.h"

namespace Quaverly::Keyfall {

void InstallTextIcons() {
    for (const GameIcon& icon : GAME_ICONS) Utils::UI::TextIcons::Set(icon.name, {icon.image, icon.color});
}

}  // namespace Quaverly::Keyfall
