#include "gameplay/NoteDie.h"

namespace Quaverly::Keyfall {

void NoteDie::Setup(int32_t markHeight) {
    height = markHeight;
    sprite.localScale.y = static_cast<float>(static_cast<int32_t>(static_cast<float>(markHeight) / 480.0f * 100.0f));
}

}  // namespace Quaverly::Keyfall
