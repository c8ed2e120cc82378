#pragma once
// The real program's platform: an SDL window paced to the display, touches (the mouse is
// finger 0) handled as they come, the audio device, the per-user data folder and the device services.
#include "platform/Draw.h"

#include <functional>
#include <string>

namespace Quaverly::Utils {

// Keys the game reacts to. Escape is the back key (the game decides whether it quits).
enum class SdlKey { D, F, J, K, Space, R, Escape, Enter, Other };

struct SdlOptions {
    std::string screenshotPath;  // render offscreen and save the last frame here
    int frames = 0;              // frames to render in screenshot mode; in a window, close after that many (0: until quit)
    int windowWidth = 450;
    int windowHeight = 800;      // portrait 9:16
    bool showFps = false;        // a frame-rate counter in the lower left (--fps)

    // Once the window, the renderer and the device exist, before the first frame.
    std::function<void()> onStart;
    // Right before each engine frame (after the frame's events were read).
    std::function<void()> beforeFrame;
    // A key went down (key repeats are not reported) or up.
    std::function<void(SdlKey key, bool down)> onKey;
    // The mouse wheel turned by dy notches (positive: away from the player, scrolling up) at
    // (x, y) in touch pixels (origin bottom left).
    std::function<void(float x, float y, float dy)> onWheel;
    // After the last frame, while the renderer still exists.
    std::function<void()> onStop;
};

class SdlPlatform {
public:
    // Draws one frame into the window's drawer; `width` x `height` is the game area in drawing
    // pixels (the drawer's size).
    using DrawFunction = std::function<void(Drawer& drawer, int width, int height)>;

    // Returns the process exit code.
    static int Run(const SdlOptions& options, const DrawFunction& draw);
    // Lays the game area out for the window's current size (no wider than 3:4; a wider window
    // shows it in the middle). Call between runs: the size a run starts with stays in place,
    // scaled to the window, until the next call.
    static void RefreshLayout();
    // The per-user data folder SDL proposes for this game.
    static std::string PreferencePath();
    // True when a display can be reached (or offscreen rendering is requested).
    static bool HasDisplay();
};

}  // namespace Quaverly::Utils
