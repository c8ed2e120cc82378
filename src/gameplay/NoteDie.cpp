#include "gameplay/NoteDie.h"

namespace Quaverly::Keyfall {

void NoteDie::Setup(int32_t markHeight) {
    height = markHeight;
    // Integer part of height / 480 x 100, exactly (float arithmetic gives 104 for 504).
    sprite.localScale.y = static_cast<float>(static_cast<int64_t>(markHeight) * 100 / 480);
}

}  // namespace Quaverly::Keyfall
