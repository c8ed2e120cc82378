#pragma once
// The red mark left where a wrong touch landed.
#include "gameplay/Scene.h"

#include <cstdint>

namespace Quaverly::Keyfall {

class NoteDie {
public:
    SceneNode node{"die"};
    SceneNode sprite{"die_sprite"};
    int32_t height = 480;  // field units
    NoteDie() { sprite.SetParent(&node); }
    // Sprite vertical scale = integer part of (height / 480 x 100).
    void Setup(int32_t markHeight);
    float X() const { return node.localPosition.x; }
    float Y() const { return node.localPosition.y; }
};

}  // namespace Quaverly::Keyfall
