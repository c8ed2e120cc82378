#pragma once
// The real program's platform: an SDL window with vsync, touches (the mouse is finger 0),
// the audio device, the per-user data folder and the device services.
#include <functional>
#include <string>

namespace Quaverly::Utils {

struct SdlOptions {
    std::string screenshotPath;  // render offscreen and save the last frame here
    int frames = 0;              // frames to render in screenshot mode
    int windowWidth = 450;
    int windowHeight = 800;      // portrait 9:16
};

class SdlPlatform {
public:
    // Draws one frame. Receives the SDL_Renderer as an opaque pointer so callers need not see SDL.
    using DrawFunction = std::function<void(void* renderer, int width, int height)>;

    // Returns the process exit code.
    static int Run(const SdlOptions& options, const DrawFunction& draw);
    // The per-user data folder SDL proposes for this game.
    static std::string PreferencePath();
    // True when a display can be reached (or offscreen rendering is requested).
    static bool HasDisplay();
};

}  // namespace Quaverly::Utils
