#pragma once
// Easing curves of everything that moves over time: the tweens and the menus' animation clips.
namespace Quaverly::Utils {

enum class Ease { Linear, InQuad, OutQuad, InOutQuad, OutCubic, OutBack };

// The curve at t in [0, 1] (t is held to that span): 0 at the start, 1 at the end; OutBack
// overshoots 1 on the way.
float Evaluate(Ease ease, float t);

}  // namespace Quaverly::Utils
