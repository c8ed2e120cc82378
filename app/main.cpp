// The Keyfall game: an SDL window that starts straight into a run. For play without a display,
// see keyfall-sim.
#include "core/MonoSingleton.h"
#include "data/GameManager.h"
#include "platform/CommandLine.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/sdl/FieldRenderer.h"
#include "platform/sdl/SdlPlatform.h"
#include "screens/KeyboardTouches.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly;
using namespace Quaverly::Utils;
using Keyfall::RunSession;

namespace {
void PrintHelp() {
    std::printf(
        "Usage: keyfall [options]\n"
        "  --play STOREID|FILE.mid            play a catalog song (S1, S2, ...) or any two-track MIDI\n"
        "                                     file (track 0 heard, track 1 the tiles); without it the\n"
        "                                     first song of the catalog\n"
        "  --listen                           the song plays itself\n"
        "  --screenshot FILE.png --frames N   render N frames offscreen (a bot plays) and save the last one\n"
        "  --frames N                         (without --screenshot) close the window after N frames\n"
        "%s"
        "Keys: D F J K touch the four columns, Space starts (and stops listen mode), R plays again,\n"
        "Escape quits.\n"
        "The mouse is a finger; a touch screen takes several fingers at once.\n",
        CommandLine::COMMON_FLAGS_HELP);
}

int ColumnOf(SdlKey key) {
    switch (key) {
        case SdlKey::D: return 0;
        case SdlKey::F: return 1;
        case SdlKey::J: return 2;
        case SdlKey::K: return 3;
        default: return -1;
    }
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
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp();
            return 0;
        } else if (args[i] == "--screenshot" && i + 1 < args.size()) {
            options.screenshotPath = args[++i];
        } else if (args[i] == "--frames" && i + 1 < args.size()) {
            options.frames = std::atoi(args[++i].c_str());
        } else if (args[i] == "--play" && i + 1 < args.size()) {
            song = args[++i];
        } else if (args[i] == "--listen") {
            listen = true;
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
        // A bot's run must not land in the player's records.
        scratchFolder = FileSystem::UseTemporaryWritableFolder();
    } else if (!dataDirGiven) {
        std::string pref = SdlPlatform::PreferencePath();
        if (!pref.empty()) FileSystem::SetWritableFolder(pref);
    }
    Log::Info("Player data in {}", FileSystem::WritableFolder().string());

    std::unique_ptr<RunSession> session;
    std::unique_ptr<Keyfall::FieldRenderer> renderer;
    Keyfall::KeyboardTouches keyboard;
    // In screenshot mode a bot plays, so that the picture shows a run in progress.
    std::optional<Keyfall::RunBot> bot;
    if (screenshot) bot.emplace(Keyfall::BotPlan{});
    // A song that cannot be played ends the program with this status.
    int failure = 0;

    options.onStart = [&] {
        // The piano is not needed for a silent offscreen picture.
        RunSession::StartServices(!screenshot);
        session = std::make_unique<RunSession>();
        if (song.empty()) {
            const auto& songs = Keyfall::GameManager::Instance().StoreData().listAllSongs;
            if (!songs.empty()) song = songs.front().storeID;
        }
        if (!session->LoadSong(song)) {
            std::fprintf(stderr, "keyfall: %s\n", session->Error().c_str());
            failure = 1;
            Engine::Instance().RequestQuit();
        }
    };
    options.beforeFrame = [&] {
        if (!session) return;
        if (session->GetLoadState() == RunSession::LoadState::Failed && failure == 0) {
            // A failure found while loading: the window says so; a screenshot has nothing to show.
            std::fprintf(stderr, "keyfall: %s\n", session->Error().c_str());
            failure = 1;
            if (screenshot) Engine::Instance().RequestQuit();
        }
        if (session->GetLoadState() == RunSession::LoadState::Ready && !session->IsRunPrepared()) {
            SdlPlatform::RefreshLayout();
            session->PrepareRun(listen);
            if (bot) bot->Reset();
        }
        keyboard.BeforeFrame();
        if (bot && session->IsRunPrepared() && !session->IsRunOver())
            bot->BeforeFrame(session->Gameplay(), RunSession::Field());
    };
    options.onKey = [&](SdlKey key, bool down) {
        if (!session || session->GetLoadState() != RunSession::LoadState::Ready || !session->IsRunPrepared()) return;
        if (key == SdlKey::R && down && session->IsRunOver()) {
            keyboard.ReleaseAll();
            SdlPlatform::RefreshLayout();
            session->Restart();
            return;
        }
        if (session->IsRunOver()) return;
        if (session->IsListening()) {
            // Space is the stop button of listen mode.
            if (key == SdlKey::Space && down && session->Gameplay().btnStopAutoPlay.shown) session->Gameplay().StopAutoPlay();
            return;
        }
        if (key == SdlKey::Space && down) {
            keyboard.TapStart(session->Gameplay(), RunSession::Field());
            return;
        }
        const int column = ColumnOf(key);
        if (column < 0) return;
        if (down) keyboard.KeyDown(column, session->Gameplay(), RunSession::Field());
        else keyboard.KeyUp(column);
    };
    options.onStop = [&] {
        // Quitting during a run keeps what it earned (diamonds, records), as its end would.
        if (session) session->EndRun();
        renderer.reset();
        session.reset();
    };

    const int code = SdlPlatform::Run(options, [&](void* sdlRenderer, int width, int height) {
        if (!session) return;
        if (!renderer) renderer = std::make_unique<Keyfall::FieldRenderer>(sdlRenderer);
        renderer->Draw(*session, width, height);
    });
    SingletonRegistry::ResetAll();
    if (!scratchFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(scratchFolder, ec);
    }
    return code != 0 ? code : failure;
}
