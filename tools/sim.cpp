// keyfall-sim: plays one run without a window, on a virtual clock at 60 frames a second, with a
// bot that touches the screen as a person would, and prints the outcome as one JSON object.
#include "core/MonoSingleton.h"
#include "platform/CommandLine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "progression/ProfileHelper.h"
#include "screens/RunSimulation.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

using namespace Quaverly;

namespace {
// Turns the command line into SimOptions, runs them once through RunSimulation on a headless
// platform, and turns the SimResult into one line of JSON plus an exit status. Bad options return
// 2 through Usage before the platform is built. A stop signal only sets a flag, which the run can
// ask about through options.stopRequested, so ending early still leads to the same reporting code.
// Both ways out after the run reset the singletons, after the last message that needs them.
const char* USAGE =
    "usage: keyfall-sim --song STOREID|FILE.mid --bot PLAN [options]\n"
    "\n"
    "Plays one run of a song on a virtual clock (60 frames a second, as fast as the machine\n"
    "can) and prints one JSON object: song, score, star, state, tilesConsumed, tilesGenerated,\n"
    "continues, speed, seconds. The bot touches the screen like a player: each tile when it is\n"
    "low on the screen, pairs with two fingers, long tiles held to their end. A lost run ends\n"
    "at once (no continue is bought).\n"
    "  --song S          a catalog storeID (S1, S2, ...) or a two-track MIDI file (track 0 is\n"
    "                    heard, track 1 makes the tiles)\n"
    "  --bot PLAN        perfect        plays every tile\n"
    "                    miss-at=N      lets the tile with run index N pass untouched\n"
    "                    wrong-at=N     touches an empty column of tile N's row instead\n"
    "                    release-early  lifts every long tile halfway\n"
    "  --listen          listen mode: the song plays itself (no bot)\n"
    "  --seconds T       seconds of play before the run is stopped (default 120)\n"
    "  --seed S          seed of the run's random columns and diamonds (default 1)\n"
    "  --record OUT.wav  write the piano sound of the run as a 16-bit 48 kHz WAV file\n"
    "%s"
    "Without --data-dir the player's data lives in a temporary folder that is removed at the\n"
    "end. With it, the profile, configuration and high scores are loaded from DIR (created as\n"
    "the game does) and the profile is saved at the end, so diamonds picked up are kept.\n"
    "SIGTERM or SIGINT ends the run at once; its result is saved and printed as usual.\n"
    "A damaged profile in DIR is restored at the start and reported in one line on stderr.\n"
    "Exit status: 0 when the run was played, 1 when it could not be (song missing, unusable\n"
    "file, WAV not written, player's data not saved), 2 for a bad option or a --data-dir that\n"
    "cannot be written.\n";

// volatile sig_atomic_t is a type the language lets a signal handler write while the interrupted
// code reads it.
volatile std::sig_atomic_t stopSignal = 0;
// Only the flag is set: printing or saving is not allowed inside a signal handler, so that work
// stays in the normal flow.
extern "C" void OnStopSignal(int) { stopSignal = 1; }

int Usage(const std::string& message) {
    std::cerr << "keyfall-sim: " << message << " (see --help)\n";
    return 2;
}

template <class T>
std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached as well:
    // "12x" is refused, as are an empty text, a leading space or plus sign, and a value too large
    // for T. With uint32_t a minus sign is refused too.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

int main(int argc, char** argv) {
    Utils::Log::SetConsoleEnabled(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for before anything is checked, so it works beside a bad or incomplete
    // option.
    for (const auto& a : args)
        if (a == "--help" || a == "-h") {
            // USAGE is the printf format here: its one %s takes the common flags' help, and a
            // literal percent sign added to the text would have to be written %%.
            std::printf(USAGE, Utils::CommandLine::COMMON_FLAGS_HELP);
            return 0;
        }
    bool dataDirGiven = false;
    // Noted before ApplyCommonFlags gets the list, since the option loop has no case for
    // --data-dir and the platform's folder depends on it.
    for (const auto& a : args) dataDirGiven |= a == "--data-dir";
    std::string error;
    if (!Utils::CommandLine::ApplyCommonFlags(args, error)) return Usage(error);

    Keyfall::SimOptions options;
    std::optional<Keyfall::BotPlan> plan;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--listen") {
            options.listen = true;
            continue;
        }
        const bool takesValue = arg == "--song" || arg == "--bot" || arg == "--seconds" || arg == "--seed" || arg == "--record";
        if (!takesValue) return Usage("unknown option " + arg);
        if (i + 1 >= args.size()) return Usage(arg + " needs a value");
        // The next argument is taken as the value whatever it looks like, and ++i keeps the loop
        // from reading it again as an option. A repeated option overwrites its earlier value.
        const std::string& value = args[++i];
        if (arg == "--song") {
            options.song = value;
        } else if (arg == "--bot") {
            plan = Keyfall::BotPlan::Parse(value);
            if (!plan) return Usage("--bot takes perfect, miss-at=N, wrong-at=N or release-early");
        } else if (arg == "--seconds") {
            auto seconds = ParseNumber<double>(value);
            // Written as !(x > 0) so that "nan", which from_chars accepts, is refused: that
            // comparison is false for it. "inf" fails the upper bound.
            if (!seconds || !(*seconds > 0.0) || *seconds > 1.0e6)
                return Usage("--seconds needs a number of seconds above 0 and at most 1000000, not " + value);
            options.seconds = *seconds;
        } else if (arg == "--seed") {
            auto seed = ParseNumber<uint32_t>(value);
            if (!seed) return Usage("--seed needs a whole number from 0 to 4294967295");
            options.seed = *seed;
        } else {
            options.recordPath = value;
        }
    }
    if (options.song.empty()) return Usage("--song is required");
    if (!plan && !options.listen) return Usage("--bot is required (or --listen)");
    if (plan) options.plan = *plan;

    // A terminated run still saves what it earned.
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGINT, OnStopSignal);
    options.stopRequested = [] { return stopSignal != 0; };

    // The writable folder --data-dir chose, or a fresh temporary one.
    Utils::HeadlessPlatform platform(dataDirGiven ? Utils::FileSystem::WritableFolder() : std::filesystem::path());
    Keyfall::SimResult result = Keyfall::RunSimulation(platform, options);
    // The log is off here, so a restored profile is reported on stderr.
    if (Keyfall::ProfileHelper::Exists() && !Keyfall::ProfileHelper::Instance().RestoreNotice().empty())
        std::cerr << "keyfall-sim: " << Keyfall::ProfileHelper::Instance().RestoreNotice() << "\n";
    if (!result.ok) {
        // Errors about a file name it themselves; others are about the song given.
        const bool named = result.error.rfind(options.song + ":", 0) == 0;
        // rfind with position 0 can match only at the start. For the song x.mid, an error "x.mid:
        // bad" is printed as it is, while "bad" becomes "x.mid: bad".
        std::cerr << "keyfall-sim: " << (named ? "" : options.song + ": ") << result.error << "\n";
        Utils::SingletonRegistry::ResetAll();
        return 1;
    }
    // Printed before the recording and the save are judged, so a run that was played gives its
    // JSON even when the status is 1.
    std::cout << result.ToJson().dump() << "\n";
    const bool recordFailed = !options.recordPath.empty() && !result.recorded;
    if (recordFailed)
        std::cerr << "keyfall-sim: " << options.recordPath << ": cannot be written: " << Utils::FileSystem::LastWriteFailure()
                  << "\n";
    if (!result.saved)
        std::cerr << "keyfall-sim: the player's data could not be saved in " << Utils::FileSystem::WritableFolder().string()
                  << ": " << Utils::FileSystem::LastWriteFailure() << "\n";
    Utils::SingletonRegistry::ResetAll();
    return recordFailed || !result.saved ? 1 : 0;
}
