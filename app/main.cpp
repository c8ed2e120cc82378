// The Keyfall game: an SDL window. For play without a display, see keyfall-sim.
#include "core/MonoSingleton.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/sdl/SdlPlatform.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace Quaverly::Utils;

namespace {
void PrintHelp() {
    std::printf(
        "Usage: keyfall [options]\n"
        "  --screenshot FILE.png --frames N   render N frames offscreen and save the last one\n"
        "%s", CommandLine::COMMON_FLAGS_HELP);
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
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp();
            return 0;
        } else if (args[i] == "--screenshot" && i + 1 < args.size()) {
            options.screenshotPath = args[++i];
        } else if (args[i] == "--frames" && i + 1 < args.size()) {
            options.frames = std::atoi(args[++i].c_str());
        } else {
            std::fprintf(stderr, "keyfall: unknown option %s (try --help)\n", args[i].c_str());
            return 2;
        }
    }
    if (options.screenshotPath.empty() && !SdlPlatform::HasDisplay()) {
        std::fprintf(stderr,
                     "keyfall: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "play without a window with: ./build/tools/keyfall-sim --help\n");
        return 1;
    }
    if (!dataDirGiven) {
        std::string pref = SdlPlatform::PreferencePath();
        if (!pref.empty()) FileSystem::SetWritableFolder(pref);
    }
    Log::Info("Player data in {}", FileSystem::WritableFolder().string());
    int code = SdlPlatform::Run(options, nullptr);
    SingletonRegistry::ResetAll();
    return code;
}
