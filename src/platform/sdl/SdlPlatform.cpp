#include "platform/sdl/SdlPlatform.h"

#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/sdl/OffscreenCanvas.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDrawer.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace Quaverly::Utils {
namespace {

constexpr const char* FPS_FONT = "Fonts/fontLatin";
constexpr float FPS_FONT_SIZE = 14.0f;
// The widest game area: a wider window shows the field in its middle, as a tablet would.
constexpr float WIDEST_ASPECT = 3.0f / 4.0f;

SDL_Renderer* activeRenderer = nullptr;

// The game draws in (and touches arrive in) the renderer's logical size, which SDL scales to
// fit the window. It changes only when asked (between runs), since a run's field is laid out
// for one size: resizing during a run scales the picture and keeps touches where they belong.
void FitLogicalSize(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    if (!renderer || SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
    const int widest = std::max(1, static_cast<int>(static_cast<float>(h) * WIDEST_ASPECT));
    SDL_RenderSetLogicalSize(renderer, std::min(w, widest), h);
}

std::pair<int, int> DrawingSize(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_RenderGetLogicalSize(renderer, &w, &h);
    if (w <= 0 || h <= 0) SDL_GetRendererOutputSize(renderer, &w, &h);
    return {w, h};
}

class SdlDevice : public IDevice {
public:
    SdlDevice(SDL_Window* w, SDL_Renderer* r) : window(w), renderer(r) {}
    NetworkReachability InternetReachability() const override {
        return NetworkReachability::ReachableViaLocalAreaNetwork;
    }
    // In the game's drawing pixels, the unit touches arrive in.
    int ScreenWidth() const override { return DrawingSize(renderer).first; }
    int ScreenHeight() const override { return DrawingSize(renderer).second; }
    std::string SystemLanguage() const override {
        SDL_Locale* locales = SDL_GetPreferredLocales();
        std::string name = "English";
        if (locales && locales[0].language) name = Device::LanguageNameFromCode(locales[0].language);
        SDL_free(locales);
        return name;
    }
    bool OpenURL(const std::string& url) override { return SDL_OpenURL(url.c_str()) == 0; }
    void Quit() override { Engine::Instance().RequestQuit(); }

private:
    SDL_Window* window;
    SDL_Renderer* renderer;
};

SdlKey KeyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_d: return SdlKey::D;
        case SDLK_f: return SdlKey::F;
        case SDLK_j: return SdlKey::J;
        case SDLK_k: return SdlKey::K;
        case SDLK_SPACE: return SdlKey::Space;
        case SDLK_r: return SdlKey::R;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return SdlKey::Escape;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return SdlKey::Enter;
        default: return SdlKey::Other;
    }
}

// Screen pixels with the origin at the bottom left, as the game's touch code expects.
Touch MakeTouch(int id, float x, float y, int height, TouchPhase phase) {
    return {id, {x, static_cast<float>(height) - y}, phase};
}

}  // namespace

bool SdlPlatform::HasDisplay() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void SdlPlatform::RefreshLayout() { FitLogicalSize(activeRenderer); }

std::string SdlPlatform::PreferencePath() {
    char* path = SDL_GetPrefPath("Quaverly", "Keyfall");
    std::string result = path ? path : "";
    SDL_free(path);
    return result;
}

int SdlPlatform::Run(const SdlOptions& options, const DrawFunction& draw) {
    // A screenshot is drawn on an offscreen canvas: no window and no video driver are needed.
    const bool offscreen = !options.screenshotPath.empty();
    if (SDL_Init(offscreen ? SDL_INIT_EVENTS : (SDL_INIT_VIDEO | SDL_INIT_EVENTS)) != 0) {
        Log::Error("Cannot start the video system: {}", SDL_GetError());
        return 1;
    }
    if (!offscreen && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        Log::Warning("No audio: {}", SDL_GetError());
    TTF_Init();
    IMG_Init(IMG_INIT_PNG);
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // a finger must not also arrive as the mouse
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<OffscreenCanvas> canvas;
    std::unique_ptr<SdlDrawer> windowDrawer;
    if (offscreen) {
        canvas = std::make_unique<OffscreenCanvas>(options.windowWidth, options.windowHeight);
        if (!canvas->Valid()) {
            canvas.reset();
            IMG_Quit();
            TTF_Quit();
            SDL_Quit();
            return 1;
        }
        renderer = static_cast<SDL_Renderer*>(canvas->Sdl()->Renderer());
    } else {
        window = SDL_CreateWindow("Keyfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.windowWidth,
                                  options.windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            Log::Error("Cannot open a window: {}", SDL_GetError());
            IMG_Quit();
            TTF_Quit();
            SDL_Quit();
            return 1;
        }
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) {
            Log::Error("Cannot create a renderer: {}", SDL_GetError());
            SDL_DestroyWindow(window);
            IMG_Quit();
            TTF_Quit();
            SDL_Quit();
            return 1;
        }
        windowDrawer = std::make_unique<SdlDrawer>(renderer);
    }
    activeRenderer = renderer;
    FitLogicalSize(renderer);
    Device::Install(std::make_unique<SdlDevice>(window, renderer));

    // Without a device (or offscreen) the headless audio stays in place and the game runs silent.
    const bool audio = !offscreen && SDL_WasInit(SDL_INIT_AUDIO) && SdlAudio::Open();

    SdlDrawer* drawer = offscreen ? canvas->Sdl() : windowDrawer.get();
    Engine& engine = Engine::Instance();
    Uint64 last = SDL_GetPerformanceCounter();
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    int frame = 0;
    float fps = 0.0f;
    int exitCode = 0;
    if (options.onStart) options.onStart();
    last = SDL_GetPerformanceCounter();  // the start's loading is not the first frame's time

    while (!engine.QuitRequested()) {
        // SDL gives mouse positions in logical pixels and finger positions as fractions of the
        // logical area.
        auto [width, height] = DrawingSize(renderer);

        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            Input& input = engine.GetInput();
            switch (e.type) {
                case SDL_QUIT: engine.RequestQuit(); break;
                case SDL_KEYDOWN:
                    if (!e.key.repeat && options.onKey) options.onKey(KeyOf(e.key.keysym.sym), true);
                    else if (!options.onKey && e.key.keysym.sym == SDLK_ESCAPE) engine.RequestQuit();
                    break;
                case SDL_KEYUP:
                    if (options.onKey) options.onKey(KeyOf(e.key.keysym.sym), false);
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.button.x), static_cast<float>(e.button.y), height, TouchPhase::Began));
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.state & SDL_BUTTON_LMASK)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), height, TouchPhase::Moved));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.button.x), static_cast<float>(e.button.y), height, TouchPhase::Ended));
                    break;
                case SDL_MOUSEWHEEL:
                    if (options.onWheel) {
                        int mx = 0, my = 0;
                        SDL_GetMouseState(&mx, &my);
                        float lx = static_cast<float>(mx), ly = static_cast<float>(my);
                        SDL_RenderWindowToLogical(renderer, mx, my, &lx, &ly);
                        const float dy = e.wheel.preciseY != 0 ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
                        options.onWheel(lx, static_cast<float>(height) - ly,
                                        e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -dy : dy);
                    }
                    break;
                case SDL_FINGERDOWN:
                case SDL_FINGERMOTION:
                case SDL_FINGERUP: {
                    // Finger ids start at 1 so they never collide with the mouse's 0.
                    int id = 1 + static_cast<int>(e.tfinger.fingerId & 0xFFFF);
                    TouchPhase phase = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                       : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                                : TouchPhase::Moved;
                    input.PushEvent(MakeTouch(id, e.tfinger.x * width, e.tfinger.y * height, height, phase));
                    break;
                }
                case SDL_APP_WILLENTERBACKGROUND: engine.SetApplicationPaused(true); break;
                case SDL_APP_DIDENTERFOREGROUND: engine.SetApplicationPaused(false); break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) engine.SetApplicationPaused(true);
                    if (e.window.event == SDL_WINDOWEVENT_RESTORED) engine.SetApplicationPaused(false);
                    break;
                default: break;
            }
        }

        Uint64 now = SDL_GetPerformanceCounter();
        double delta = offscreen ? 1.0 / 60.0 : (now - last) / freq;
        last = now;
        if (options.beforeFrame) options.beforeFrame();
        engine.Frame(delta);
        if (delta > 0) fps = fps <= 0 ? static_cast<float>(1.0 / delta) : fps * 0.95f + 0.05f * static_cast<float>(1.0 / delta);

        // A new layout may have been asked for during the frame.
        std::tie(width, height) = DrawingSize(renderer);
        // Clears the whole window, the margins beside a narrower game area included.
        SDL_SetRenderDrawColor(renderer, 0xE1, 0xE6, 0xEE, 0xFF);
        SDL_RenderClear(renderer);
        if (draw) draw(*drawer, width, height);
        if (options.showFps) {
            const std::string label = std::to_string(static_cast<int>(fps + 0.5f)) + " fps";
            const float lineHeight = drawer->MeasureText(FPS_FONT, FPS_FONT_SIZE, label).height;
            drawer->DrawText(FPS_FONT, FPS_FONT_SIZE, label, 8.0f, static_cast<float>(height) - lineHeight - 6.0f,
                             Color::Hex(0x8A92A3));
        }
        ++frame;
        if (offscreen && frame >= std::max(1, options.frames)) {
            if (drawer->SavePng(options.screenshotPath)) {
                Log::Info("Saved {}", options.screenshotPath);
            } else {
                Log::Error("Cannot save the screenshot {}", options.screenshotPath);
                exitCode = 1;
            }
            break;
        }
        drawer->EndFrame();
        if (window) SDL_RenderPresent(renderer);
    }

    if (options.onStop) options.onStop();
    activeRenderer = nullptr;
    if (audio) SdlAudio::Close();
    Device::Install(nullptr);
    // The drawer's textures and fonts go before the renderer and the font library.
    windowDrawer.reset();
    canvas.reset();
    if (window) {
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }
    IMG_Quit();
    TTF_Quit();
    SDL_Quit();
    return exitCode;
}

}  // namespace Quaverly::Utils
