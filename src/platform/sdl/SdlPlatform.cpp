#include "platform/sdl/SdlPlatform.h"

#include "platform/ApplicationFocus.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/FileDrop.h"
#include "platform/FramePacer.h"
#include "platform/FrameRecorder.h"
#include "platform/Log.h"
#include "platform/sdl/OffscreenCanvas.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlDrawer.h"

#if defined(__EMSCRIPTEN__)
#include "platform/FileSystem.h"
#include "platform/Resources.h"
#include "platform/web/WebPlatform.h"

#include <emscripten.h>
#include <filesystem>
#endif

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <thread>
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
    void SetScreenNeverSleeps(bool never) override {
        IDevice::SetScreenNeverSleeps(never);
        if (never) SDL_DisableScreenSaver();
        else SDL_EnableScreenSaver();
    }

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

// When an input event happened, on the engine's real clock. SDL stamps events in whole
// milliseconds of its tick counter, which runs on the same clock as its performance counter:
// once we know where a tick begins on that counter, an event lies within its millisecond, and
// also between the two latest reads of the input; the middle of both is its time.
class EventClock {
public:
    // Waits for the tick counter to move on (at most a millisecond) to find where ticks begin.
    void Calibrate() {
        frequency = static_cast<double>(SDL_GetPerformanceFrequency());
        const Uint64 start = SDL_GetTicks64();
        Uint64 now = start;
        while (now == start) now = SDL_GetTicks64();
        edgeCounter = SDL_GetPerformanceCounter();
        edgeTick = now;
    }
    // A read of the input begins: remembers where the last one was.
    void BeginPoll(double realNow) {
        lastPoll = poll;
        poll = SDL_GetPerformanceCounter();
        pollReal = realNow;
        if (lastPoll == 0) lastPoll = poll;
        ticksNow = SDL_GetTicks64();
    }
    double EventTime(Uint32 timestamp) const {
        // The stamp is the low 32 bits of the tick counter.
        const Uint64 tick = ticksNow - static_cast<Uint32>(static_cast<Uint32>(ticksNow) - timestamp);
        const double tickStart = static_cast<double>(edgeCounter) + (static_cast<double>(tick) - static_cast<double>(edgeTick)) * frequency / 1000.0;
        double lo = std::max(tickStart, static_cast<double>(lastPoll));
        double hi = std::min(tickStart + frequency / 1000.0, static_cast<double>(poll));
        if (lo > hi) lo = hi = std::min(std::max(tickStart, static_cast<double>(lastPoll)), static_cast<double>(poll));
        const double age = (static_cast<double>(poll) - (lo + hi) / 2.0) / frequency;
        return pollReal - std::max(0.0, age);
    }

private:
    double frequency = 1e9;
    Uint64 edgeCounter = 0, edgeTick = 0;
    Uint64 lastPoll = 0, poll = 0, ticksNow = 0;
    double pollReal = 0.0;
};

// The window's input between (and before) frames. Every event is read as soon as it can be:
// each touch or key is handled by the engine's touch step at once, with the event's own time,
// so its hit test and its note do not wait for the next frame.
class InputPump {
public:
    InputPump(const SdlOptions& o, SDL_Renderer* r, FramePacer& p) : options(o), renderer(r), pacer(p) { clock.Calibrate(); }

    // Reads every waiting event.
    void Pump() {
        Engine& engine = Engine::Instance();
        Input& input = engine.GetInput();
        clock.BeginPoll(engine.GetClock().RealTimeSinceStartup());
        // SDL gives mouse positions in logical pixels and finger positions as fractions of the
        // logical area.
        auto [width, height] = DrawingSize(renderer);
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            bool touched = false;
            pacer.CatchUp(engine.GetClock().RealTimeSinceStartup());
            // What an event may change is drawn by the next frame (a hover-less mouse move changes nothing).
            if (e.type != SDL_MOUSEMOTION || (e.motion.state & SDL_BUTTON_LMASK)) engine.RequestFrame();
            input.SetEventTime(clock.EventTime(e.common.timestamp));
            switch (e.type) {
                case SDL_QUIT: engine.RequestQuit(); break;
                case SDL_DROPFILE:
                    if (e.drop.file) {
                        const std::string dropped = e.drop.file;
                        SDL_free(e.drop.file);
                        FileDrop::Deliver(dropped);
                    }
                    break;
                case SDL_KEYDOWN:
                    if (!e.key.repeat && options.onKey) options.onKey(KeyOf(e.key.keysym.sym), true);
                    else if (!options.onKey && e.key.keysym.sym == SDLK_ESCAPE) engine.RequestQuit();
                    touched = true;
                    break;
                case SDL_KEYUP:
                    if (options.onKey) options.onKey(KeyOf(e.key.keysym.sym), false);
                    touched = true;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.button.x), static_cast<float>(e.button.y), height, TouchPhase::Began));
                    touched = true;
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.state & SDL_BUTTON_LMASK)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), height, TouchPhase::Moved));
                    touched = true;
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT)
                        input.PushEvent(MakeTouch(0, static_cast<float>(e.button.x), static_cast<float>(e.button.y), height, TouchPhase::Ended));
                    touched = true;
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
                    touched = true;
                    break;
                }
                case SDL_APP_WILLENTERBACKGROUND: focus.EnteredBackground(); break;
                case SDL_APP_DIDENTERFOREGROUND: focus.EnteredForeground(); break;
                case SDL_WINDOWEVENT:
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_FOCUS_LOST: focus.FocusLost(); break;
                        case SDL_WINDOWEVENT_FOCUS_GAINED: focus.FocusGained(); break;
                        // Hidden (unmapped, on another workspace) counts as minimised.
                        case SDL_WINDOWEVENT_HIDDEN:
                        case SDL_WINDOWEVENT_MINIMIZED: focus.Minimized(); break;
                        case SDL_WINDOWEVENT_SHOWN:
                        case SDL_WINDOWEVENT_RESTORED:
                        case SDL_WINDOWEVENT_MAXIMIZED: focus.Shown(); break;
                        default: break;
                    }
                    // The window may have lost its picture (uncovered, resized): show it again.
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN)
                        pacer.Invalidate();
                    break;
                default: break;
            }
            input.SetEventTime(-1.0);
            engine.SetApplicationPaused(focus.Paused());
            if (touched && input.HasPendingEvents()) engine.TouchStep();
        }
    }

    // Until the pacer's next frame: reads the input at least every half millisecond, sleeping in
    // between; while the menus rest, sleeps until an event comes instead (it is read as it
    // arrives, so a touch waits no longer than it would between frames).
    void WaitForFrame() {
        Engine& engine = Engine::Instance();
        const Clock& time = engine.GetClock();
        for (;;) {
            Pump();
            if (engine.QuitRequested()) return;
            const double now = time.RealTimeSinceStartup();
            const double due = pacer.NextFrameAt(now);
            if (now >= due) return;
            const double left = due - now;
            if (pacer.Resting(now) && left > REST_MARGIN) {
                // SDL's wait wakes on the window's events; the cap lets a quit SDL noticed
                // outside its queue (a signal) through.
                const double ms = std::min(left - REST_MARGIN, MAX_REST) * 1000.0;
                SDL_WaitEventTimeout(nullptr, std::max(1, static_cast<int>(ms)));
            } else {
                std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, POLL_INTERVAL)));
            }
        }
    }

    static constexpr double POLL_INTERVAL = 0.0005;
    // The end of a rest is waited for at the fine interval, so the frame starts on time.
    static constexpr double REST_MARGIN = 0.002;
    static constexpr double MAX_REST = 0.25;

private:
    const SdlOptions& options;
    SDL_Renderer* renderer;
    FramePacer& pacer;
    EventClock clock;
    ApplicationFocus focus;
};

// Seconds between frames: the display's refresh rate, capped by the rate the game asks for.
double FramePeriod(SDL_Window* window) {
    SDL_DisplayMode mode{};
    int hz = 0;
    if (SDL_GetWindowDisplayMode(window, &mode) == 0) hz = mode.refresh_rate;
    if (hz <= 0) hz = 60;
    const int target = Device::Current().TargetFrameRate();
    if (target > 0) hz = std::min(hz, target);
    return 1.0 / hz;
}

// How the first seconds went, for the log at exit: frames that took longer than a 60 Hz frame.
struct StartupFrames {
    static constexpr double WINDOW = 2.0;
    static constexpr double BUDGET = 1.0 / 60.0;
    int frames = 0;
    int late = 0;
    double longest = 0.0;
    void Add(int frame, double sinceStart, double updated, double took) {
        if (sinceStart > WINDOW) return;
        ++frames;
        if (took > BUDGET) {
            ++late;
            Log::Info("Frame {} at {:.0f} ms took {:.1f} ms ({:.1f} ms of it updating)", frame, sinceStart * 1000.0,
                      took * 1000.0, updated * 1000.0);
        }
        longest = std::max(longest, took);
    }
};

// What the presented frames drew, for the log at exit: draw calls and the area they covered in
// windows, the last frame's (the screen the program ended on) and the most of any frame.
struct MenuFrames {
    int frames = 0;
    FrameRecorder::Stats last;
    double lastCover = 0, mostCover = 0;
    int mostCalls = 0;
    void Add(const FrameRecorder::Stats& stats, int pixels) {
        ++frames;
        last = stats;
        lastCover = pixels > 0 ? stats.area / pixels : 0.0;
        mostCover = std::max(mostCover, lastCover);
        mostCalls = std::max(mostCalls, stats.drawn);
    }
    void Report() const {
        Log::Info("Drawing: the last frame {} calls ({} asked for), covering {:.2f}x the window; the most {} calls, {:.2f}x",
                  last.drawn, last.recorded, lastCover, mostCalls, mostCover);
    }
};

}  // namespace

#if defined(__EMSCRIPTEN__)
// The page's "Add a song": the file it wrote into the picked folder goes the way of a file
// dropped on a desktop window, as a drop event the frame loop delivers between frames.
// Only a plain name inside that folder is taken; 0 when the name or the file is refused.
extern "C" EMSCRIPTEN_KEEPALIVE int keyfall_file_picked(const char* name) {
    const std::string file = name ? name : "";
    const bool plain = !file.empty() && file.front() != '.' && file.find('/') == std::string::npos &&
                       file.find('\\') == std::string::npos;
    const std::filesystem::path path = std::filesystem::path(Web::PICKED_FOLDER) / file;
    std::error_code ec;
    if (!plain || !std::filesystem::is_regular_file(path, ec)) {
        Log::Warning("The page picked no usable file ({})", file);
        return 0;
    }
    SDL_Event e{};
    e.type = SDL_DROPFILE;
    e.drop.file = SDL_strdup(path.string().c_str());
    e.drop.timestamp = SDL_GetTicks();
    if (!e.drop.file || SDL_PushEvent(&e) != 1) {
        SDL_free(e.drop.file);
        Log::Warning("The picked file {} could not be handed to the game: {}", file, SDL_GetError());
        return 0;
    }
    return 1;
}
#endif

bool SdlPlatform::HasDisplay() {
#if defined(__EMSCRIPTEN__)
    return true;  // the page's canvas
#endif
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

void SdlPlatform::RefreshLayout() { FitLogicalSize(activeRenderer); }

std::string SdlPlatform::PreferencePath() {
#if defined(__EMSCRIPTEN__)
    return std::string(Web::DATA_FOLDER) + "/";
#endif
    char* path = SDL_GetPrefPath("Quaverly", "Keyfall");
    std::string result = path ? path : "";
    SDL_free(path);
    return result;
}

int SdlPlatform::Run(const SdlOptions& options, const DrawFunction& draw) {
    // A screenshot is drawn on an offscreen canvas: no window and no video driver are needed.
    const bool offscreen = !options.screenshotPath.empty();
    const Uint64 launched = SDL_GetPerformanceCounter();
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    if (SDL_Init(offscreen ? SDL_INIT_EVENTS : (SDL_INIT_VIDEO | SDL_INIT_EVENTS)) != 0) {
        Log::Error("Cannot start the video system: {}", SDL_GetError());
        return 1;
    }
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
        int windowWidth = options.windowWidth, windowHeight = options.windowHeight;
#if defined(__EMSCRIPTEN__)
        // The canvas fills the page (and follows it when it resizes); high DPI gives it the
        // device's pixels, so text is drawn at the screen's own resolution.
        std::tie(windowWidth, windowHeight) = Web::ViewportSize();
#endif
        window = SDL_CreateWindow("Keyfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, windowWidth,
                                  windowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window) {
            Log::Error("Cannot open a window: {}", SDL_GetError());
            IMG_Quit();
            TTF_Quit();
            SDL_Quit();
            return 1;
        }
        // No vsync: presenting must never block while input waits; the loop paces itself to the display.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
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
    if (!offscreen) {
        // The window shows its background at once; the sound, the fonts and the game's services
        // come up behind it.
        SDL_SetRenderDrawColor(renderer, 0xE1, 0xE6, 0xEE, 0xFF);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        Log::Info("First frame shown {:.1f} ms after the platform started",
                  (SDL_GetPerformanceCounter() - launched) / freq * 1000.0);
    }
    Device::Install(std::make_unique<SdlDevice>(window, renderer));
#if defined(__EMSCRIPTEN__)
    // The page keeps the data folder in IndexedDB: each crash-safe save is copied there.
    FileSystem::SetDurableWriteListener([](const std::filesystem::path&) { Web::RequestDataSync(); });
    Resources::SetLateProvider(Web::BringLateResource);
#endif
    if (!offscreen && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) Log::Warning("No audio: {}", SDL_GetError());
    TTF_Init();
    IMG_Init(IMG_INIT_PNG);

    // Without a device (or offscreen) the headless audio stays in place and the game runs silent.
    const bool audio = !offscreen && SDL_WasInit(SDL_INIT_AUDIO) && SdlAudio::Open();

    SdlDrawer* drawer = offscreen ? canvas->Sdl() : windowDrawer.get();
    Engine& engine = Engine::Instance();
    int frame = 0;
    float fps = 0.0f;
    int exitCode = 0;
    FramePacer pacer(FramePeriod(window));
    FrameRecorder recorder;
    InputPump pump(options, renderer, pacer);
    StartupFrames startup;
    MenuFrames drawn;
    if (options.onStart) options.onStart();
    if (!offscreen && draw) {
        // The first drawing makes the fonts and textures: done once here, behind the background
        // already shown and not presented, so that the first frame is not late.
        auto [width, height] = DrawingSize(renderer);
        draw(*drawer, width, height);
        SDL_RenderClear(renderer);
    }
    const Clock& clock = engine.GetClock();

    // One frame: the clocks, the engine's frame, the drawing and its presentation; false once
    // the last frame is done (a screenshot saved). The desktop loop below reads the input until
    // each frame is due; the browser calls it once per animation frame of the page.
    auto frameStep = [&]() -> bool {
        const Uint64 now = SDL_GetPerformanceCounter();
        const FramePacer::FrameTimes times = pacer.BeginFrame(clock.RealTimeSinceStartup());
        // Offscreen frames are a fixed 60th of a second, however long they take to draw.
        const double delta = offscreen ? 1.0 / 60.0 : times.delta;
        if (options.beforeFrame) options.beforeFrame();
        engine.Frame(delta, offscreen ? 0.0 : times.rested);
        const Uint64 updated = SDL_GetPerformanceCounter();
        if (delta > 0 && times.rested <= 0)
            fps = fps <= 0 ? static_cast<float>(1.0 / delta) : fps * 0.95f + 0.05f * static_cast<float>(1.0 / delta);

        // A new layout may have been asked for during the frame.
        auto [width, height] = DrawingSize(renderer);
        // The frame is drawn into the recorder first: a picture equal to the one on screen is
        // neither rendered nor presented.
        recorder.Begin(*drawer);
        if (draw) draw(recorder, width, height);
        const bool present = pacer.EndFrame(recorder.Fingerprint()) || offscreen;
        if (present) {
            // Clears the whole window, the margins beside a narrower game area included.
            SDL_SetRenderDrawColor(renderer, 0xE1, 0xE6, 0xEE, 0xFF);
            SDL_RenderClear(renderer);
            recorder.Replay();
            drawn.Add(recorder.LastStats(), width * height);
            if (options.showFps) {
                const std::string label = std::to_string(static_cast<int>(fps + 0.5f)) + " fps";
                const float lineHeight = drawer->MeasureText(FPS_FONT, FPS_FONT_SIZE, label).height;
                drawer->DrawText(FPS_FONT, FPS_FONT_SIZE, label, 8.0f, static_cast<float>(height) - lineHeight - 6.0f,
                                 Color::Hex(0x8A92A3));
            }
        }
        ++frame;
        if (offscreen && frame >= std::max(1, options.frames)) {
            if (drawer->SavePng(options.screenshotPath)) {
                Log::Info("Saved {}", options.screenshotPath);
            } else {
                Log::Error("Cannot save the screenshot {}", options.screenshotPath);
                exitCode = 1;
            }
            return false;
        }
        if (present) {
            drawer->EndFrame();
            if (window) SDL_RenderPresent(renderer);
        }
        const Uint64 shown = SDL_GetPerformanceCounter();
        startup.Add(frame, (now - launched) / freq, (updated - now) / freq, (shown - now) / freq);
        if (!offscreen && options.frames > 0 && frame >= options.frames) engine.RequestQuit();
        return true;
    };

    // After the last frame.
    auto finish = [&] {
    if (!offscreen) {
        Log::Info("Frames: {} run, {} presented", pacer.FramesRun(), pacer.FramesPresented());
        drawn.Report();
    }
    if (!offscreen)
        Log::Info("First {:.0f} s: {} frames, {} over {:.1f} ms, the longest {:.1f} ms", StartupFrames::WINDOW,
                  startup.frames, startup.late, StartupFrames::BUDGET * 1000.0, startup.longest * 1000.0);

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
    };

#if defined(__EMSCRIPTEN__)
    // The page's event loop calls each frame; this frame of the stack stays in place (the file is
    // built without exception landing pads, so nothing unwinds it).
    Web::RunFrames(
        [&] {
            pump.Pump();
            return !engine.QuitRequested() && frameStep() && !engine.QuitRequested();
        },
        finish);
#else
    while (!engine.QuitRequested()) {
        if (offscreen) pump.Pump();
        else pump.WaitForFrame();
        if (engine.QuitRequested() || !frameStep()) break;
    }
    finish();
    return exitCode;
#endif
}

}  // namespace Quaverly::Utils
