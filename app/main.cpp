// The Keyfall game: an SDL window that starts on the splash screen, loads the game and arrives at
// the home screen. For play without a display, see keyfall-sim.
#include "core/MonoSingleton.h"
#include "platform/CommandLine.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "platform/sdl/SdlPlatform.h"
#include "platform/ui/Localization.h"
#include "platform/Ads.h"
#include "platform/Purchases.h"
#include "progression/ProfileHelper.h"
#include "screens/EconomyScreens.h"
#include "screens/DesktopAds.h"
#include "screens/MainGameScreen.h"
#include "screens/MySongs.h"
#include "screens/RunScreens.h"
#include "screens/SceneManager.h"
#include "screens/SplashScreen.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

using namespace Quaverly;
using namespace Quaverly::Utils;
using Keyfall::KeyfallSceneManager;
using Keyfall::MainGameSceneController;
using Keyfall::Scenes;
using Keyfall::SceneManager;

namespace {
void PrintHelp() {
    std::printf(
        "Usage: keyfall [options]\n"
        "  --play STOREID|FILE.mid            after loading, play a catalog song (S1, S2, ...) or any\n"
        "                                     two-track MIDI file (track 0 heard, track 1 the tiles)\n"
        "  --listen                           the song plays itself\n"
        "  --screenshot FILE.png --frames N   render N frames offscreen and save the last one (with\n"
        "                                     --play, a bot plays the run)\n"
        "  --store-fail                       the test store declines every purchase (development)\n"
        "  --ui-log                           log each screen that gains focus and where its buttons\n"
        "                                     are in the window (for scripted tests of the window)\n"
        "  --frames N                         (without --screenshot) close the window after N frames\n"
        "  --fps                              show the frame rate in the lower left corner\n"
        "%s"
        "Mouse or touch: tap the buttons and tiles. Keys: Escape goes back (on a menu it asks\n"
        "before quitting), Enter or Space presses the highlighted button; in a run D F J K touch the\n"
        "four columns, Space starts (and stops listen mode); on the result screen R plays the song\n"
        "again.\n",
        CommandLine::COMMON_FLAGS_HELP);
}

// Every active button of a scene with its centre in window pixels, half a second after the
// scene gained focus (its opening animation is over by then), and again each time a button
// shows up or moves for as long as the scene keeps the focus (buttons brought in later, a Retry
// after a time-out).
Task ReportButtons(std::string scene, int focusCount, std::shared_ptr<std::map<std::string, int>> counts) {
    co_await WaitSeconds(0.5);
    auto& stack = KeyfallSceneManager::Instance();
    std::map<std::string, std::string> reported;
    while (true) {
        auto* focused = stack.Focused();
        if (!focused || focused->SceneName() != scene || (*counts)[scene] != focusCount) co_return;
        const float height = stack.RootRect().h * stack.Unit();
        auto report = [&](UI::ScreenController* controller) {
            if (!controller) return;
            std::function<void(UI::Node&)> visit = [&](UI::Node& node) {
                if (!node.IsActive()) return;
                if (dynamic_cast<UI::Button*>(&node)) {
                    const Vector2 p = stack.ScreenPointOf(node);
                    const std::string key = controller->SceneName() + "/" + node.name;
                    const std::string where = std::to_string(static_cast<int>(p.x)) + " " +
                                              std::to_string(static_cast<int>(height - p.y));
                    if (reported[key] != where) {
                        reported[key] = where;
                        Log::Info("ui button {} {}", key, where);
                    }
                }
                for (const auto& child : node.Children()) visit(*child);
            };
            visit(controller->Root());
        };
        report(focused);
        report(stack.Menu());
        // A run waiting for its start: where the start tile is, and, once it runs, a spot where
        // a touch hits no tile (the column beside the lowest tile, at its height).
        if (auto* run = dynamic_cast<MainGameSceneController*>(focused); run && run->Session() && run->Session()->IsRunPrepared()) {
            if (auto point = run->StartTilePoint()) Log::Info("ui start {} {}", static_cast<int>(point->x), static_cast<int>(height - point->y));
            if (auto point = run->EmptySpotPoint()) Log::Info("ui empty {} {}", static_cast<int>(point->x), static_cast<int>(height - point->y));
        }
        co_await WaitSeconds(0.25);
    }
}

void StartUiLog() {
    auto counts = std::make_shared<std::map<std::string, int>>();
    KeyfallSceneManager::Instance().AddFocusListener([counts](const std::string& scene) {
        const int count = ++(*counts)[scene];
        Log::Info("ui focused {} #{}", scene, count);
        Scheduler::Main().Start(ReportButtons(scene, count, counts));
    });
    UI::Localization::Instance().AddListener(counts.get(), [] {
        Log::Info("language {}", UI::Localization::Instance().CurrentLanguage());
    });
}

#if defined(__EMSCRIPTEN__)
// For the page's tests: where the next tile of the run is, in window pixels from the top left,
// as x * 65536 + y; -1 when no run waits for a touch.
extern "C" EMSCRIPTEN_KEEPALIVE int keyfall_next_tile_point() {
    auto& stack = KeyfallSceneManager::Instance();
    auto* run = dynamic_cast<MainGameSceneController*>(stack.CurrentScreen());
    if (!run) return -1;
    const float height = stack.RootRect().h * stack.Unit();
    auto point = run->NextTilePoint();
    if (!point) point = run->StartTilePoint();
    if (!point) return -1;
    return static_cast<int>(point->x) * 65536 + static_cast<int>(height - point->y);
}
// The player's diamonds and best score over every song, as the profile holds them (-1 before it
// has loaded).
extern "C" EMSCRIPTEN_KEEPALIVE int keyfall_diamonds() {
    return Keyfall::ProfileHelper::Exists() ? Keyfall::ProfileHelper::Instance().CurrentDiamond() : -1;
}
// The page shows its "Add a song" control only while the home screen has focus: nowhere
// else is it sure to cover none of the game's buttons or tiles.
void TellPageWhereThePlayerIs() {
    KeyfallSceneManager::Instance().AddFocusListener([](const std::string& scene) {
        EM_ASM({ if (Module.keyfallOnHome) Module.keyfallOnHome($0 !== 0); }, scene == "HomeUI" ? 1 : 0);
    });
}
extern "C" EMSCRIPTEN_KEEPALIVE int keyfall_best_score() {
    if (!Keyfall::ProfileHelper::Exists()) return -1;
    int best = 0;
    if (auto* list = Keyfall::ProfileHelper::Instance().ListHighScore())
        for (const auto& item : *list) best = std::max(best, static_cast<int>(item.highestScore));
    return best;
}
#endif

MainGameSceneController* RunScreen() {
    auto& stack = KeyfallSceneManager::Instance();
    auto* screen = dynamic_cast<MainGameSceneController*>(stack.CurrentScreen());
    // Keys reach the run only while it is the focused scene (no popup over it).
    return screen && stack.Focused() == screen ? screen : nullptr;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool dataDirGiven = false;
    for (const auto& a : args) dataDirGiven |= a == "--data-dir";
    std::string error;
    if (!CommandLine::ApplyCommonFlags(args, error)) {
        std::fprintf(stderr, "keyfall: %s\n", error.c_str());
        return 2;
    }
    SdlOptions options;
    std::string song;
    bool listen = false;
    bool uiLog = false;
    bool storeFail = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp();
            return 0;
        } else if (args[i] == "--screenshot" && i + 1 < args.size()) {
            options.screenshotPath = args[++i];
        } else if (args[i] == "--frames" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            int frames = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), frames);
            if (ec != std::errc() || end != text.data() + text.size() || frames <= 0) {
                std::fprintf(stderr, "keyfall: --frames needs a whole number above 0, not %s (try --help)\n", text.c_str());
                return 2;
            }
            options.frames = frames;
        } else if (args[i] == "--play" && i + 1 < args.size()) {
            song = args[++i];
        } else if (args[i] == "--listen") {
            listen = true;
        } else if (args[i] == "--ui-log") {
            uiLog = true;
        } else if (args[i] == "--store-fail") {
            storeFail = true;
        } else if (args[i] == "--fps") {
            options.showFps = true;
        } else if (args[i] == "--play" || args[i] == "--screenshot" || args[i] == "--frames") {
            std::fprintf(stderr, "keyfall: %s needs a value (try --help)\n", args[i].c_str());
            return 2;
        } else {
            std::fprintf(stderr, "keyfall: unknown option %s (try --help)\n", args[i].c_str());
            return 2;
        }
    }
    const bool screenshot = !options.screenshotPath.empty();
    if (!screenshot && !SdlPlatform::HasDisplay()) {
        std::fprintf(stderr,
                     "keyfall: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "play without a window with: ./build/tools/keyfall-sim --help\n");
        return 1;
    }
    std::filesystem::path scratchFolder;
    if (!dataDirGiven && screenshot) {
        // An offscreen picture must not land in the player's records.
        scratchFolder = FileSystem::UseTemporaryWritableFolder();
    } else if (!dataDirGiven) {
        std::string pref = SdlPlatform::PreferencePath();
        if (!pref.empty()) FileSystem::SetWritableFolder(pref);
    }
    Log::Info("Player data in {}", FileSystem::WritableFolder().string());

    bool saveFailed = false;
    options.onStart = [&] {
        // The stack opens the splash screen on its first frame; the start runs from there.
        KeyfallSceneManager::Instance();
        Ads::Install(std::make_unique<Keyfall::DesktopAdService>());
        // Purchases go through a test store that charges nothing and says so.
        Purchases::Install(std::make_unique<Keyfall::DesktopTestStore>(storeFail));
        if (uiLog) StartUiLog();
        // A MIDI file dropped on the window is imported and played at once ("My songs").
        Keyfall::MySongs::AcceptDroppedFiles();
#if defined(__EMSCRIPTEN__)
        TellPageWhereThePlayerIs();
#endif
        if (!song.empty()) {
            const MainGameSceneController::PlayRequest request{song, listen, screenshot && !listen};
            Keyfall::SplashScreenController::onEnterGame = [request] {
                SceneManager::Instance().OpenScene(Scenes::MainGame, request, false);
            };
        }
    };
    options.onKey = [&](SdlKey key, bool down) {
        auto& stack = KeyfallSceneManager::Instance();
        MainGameSceneController* run = RunScreen();
        if (run) {
            switch (key) {
                case SdlKey::D: run->KeyChanged(MainGameSceneController::Key::Column0, down); return;
                case SdlKey::F: run->KeyChanged(MainGameSceneController::Key::Column1, down); return;
                case SdlKey::J: run->KeyChanged(MainGameSceneController::Key::Column2, down); return;
                case SdlKey::K: run->KeyChanged(MainGameSceneController::Key::Column3, down); return;
                case SdlKey::Space:
                    // Space starts the run; once it is over it presses the highlighted button.
                    if (run->Session() && !run->Session()->IsRunOver()) {
                        run->KeyChanged(MainGameSceneController::Key::Space, down);
                        return;
                    }
                    break;
                default: break;
            }
        }
        if (!down) return;
        // R on the result screen plays the song again; during a run it does nothing (it sits beside
        // the column keys, and a slip must not throw the run and a life away).
        if (key == SdlKey::R && stack.Focused() && stack.Focused()->SceneName() == "ResultUI") {
            if (auto* result = dynamic_cast<Keyfall::ResultSceneController*>(stack.Focused()); result && result->ButtonsShown())
                result->Replay();
            return;
        }
        if (key == SdlKey::Escape) stack.KeyPressed(UI::UiKey::Back);
        else if (key == SdlKey::Enter || key == SdlKey::Space) stack.KeyPressed(UI::UiKey::Confirm);
    };
    options.onWheel = [&](float x, float y, float dy) { KeyfallSceneManager::Instance().Wheel({x, y}, dy); };
    options.onStop = [&] {
        // Quitting (Escape, closing the window, SIGTERM) during a run keeps the diamonds it picked
        // up, and the saves still queued are written now: there is no next frame to deliver them.
        if (auto* run = dynamic_cast<MainGameSceneController*>(KeyfallSceneManager::Instance().CurrentScreen())) run->SaveOnQuit();
        if (!Keyfall::RunSession::ShutdownServices()) {
            std::fprintf(stderr, "keyfall: the player's data could not be saved in %s\n",
                         FileSystem::WritableFolder().string().c_str());
            saveFailed = true;
        }
    };

    const int code = SdlPlatform::Run(options, [&](Drawer& drawer, int, int) {
        auto& stack = KeyfallSceneManager::Instance();
        stack.SetViewport(drawer.Width(), drawer.Height());
        stack.Draw(drawer);
    });
    SingletonRegistry::ResetAll();
    Ads::Reset();
    Purchases::Reset();
    if (!scratchFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratchFolder, ec);
    }
    return code != 0 ? code : (saveFailed ? 1 : 0);
}
