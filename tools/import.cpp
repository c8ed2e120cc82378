// keyfall-import: turns an ordinary Standard MIDI File into a two-track song the game can play
// (levels/MidiImport.h): track 0 holds every note that is heard, track 1 a rhythm line taken from
// the melody and snapped to the tile grid.
#include "levels/MidiImport.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The first line is also printed alone when a file name is missing, so it must be complete in
// itself.
const char* USAGE =
    "usage: keyfall-import FILE.mid [--track N] --out SONG.mid\n"
    "\n"
    "Makes a song from any Standard MIDI File (format 0 or 1), the way a file dropped on the\n"
    "game's window is made into one. Track 0 of the song holds every note of the file that is\n"
    "heard (drums left out: channel 10, percussive programs, tracks named as drums, voices of only\n"
    "kick, snare and cymbal notes; keys outside the piano moved by octaves into it); track 1 is the\n"
    "rhythm line: the top line of the melody, one tile per eighth-note slot at most, notes up to a\n"
    "quarter long as short tiles and longer notes held, notes struck together as pairs where the\n"
    "tile has room. The melody is track N of the file (0-based, as stored) or, without --track,\n"
    "the highest busy voice. Silences longer than a second are shortened, the one before the first\n"
    "note dropped. Ticks are rescaled to 480 per quarter note; the file's first tempo and time\n"
    "signature are kept (the game plays a whole song at one tempo), except that a file so fast that\n"
    "an eighth lasts under 0.21 s is written at half (a third...) of its tempo with the same\n"
    "timing, so its fast runs merge into playable tiles. The title is the file's sequence name, or\n"
    "its file name with underscores as spaces.\n"
    "Errors print one line on stderr and exit with status 2.\n";

// Returns the exit status, so that main can report a mistake and leave in one statement.
int Fail(const std::string& text) {
    std::cerr << "keyfall-import: " << text << "\n";
    return 2;
}

}  // namespace

// Checks all arguments before touching a file, then reads, imports and writes. Each step returns
// on failure, so no output is written unless the import succeeded.
int main(int argc, char** argv) {
    Quaverly::Utils::Log::SetConsoleEnabled(false);
    std::string input, output;
    // Left empty unless --track is given, because 0 is a valid track number and cannot stand for
    // "not chosen".
    std::optional<long> melodyTrack;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (arg == "--out" || arg == "--track") {
            if (i + 1 >= argc) return Fail(arg + " needs a value (see --help)");
            // The next argument is taken whatever it looks like, even with a leading dash;
            // "--track -1" is then refused by the range test rather than as an unknown option.
            std::string value = argv[++i];
            if (arg == "--out") {
                output = value;
            } else {
                char* end = nullptr;
                long n = std::strtol(value.c_str(), &end, 10);
                // strtol stops at the first character it cannot use, so "3x" leaves end on the 'x'
                // and is refused. An empty value needs its own test, as end would already be at
                // the terminator.
                if (value.empty() || *end != '\0' || n < 0) return Fail("--track takes a track number from 0");
                melodyTrack = n;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option " + arg + " (see --help)");
        } else if (input.empty()) {
            input = arg;
        } else {
            return Fail("one file at a time (see --help)");
        }
    }
    // Unlike the input's position, the output always needs --out; no name is derived from the
    // input.
    if (input.empty() || output.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }

    auto bytes = Quaverly::Utils::FileSystem::ReadFile(input);
    if (!bytes) return Fail(input + ": cannot be read: " + Quaverly::Utils::FileSystem::ReadFailureReason(input));
    Quaverly::Keyfall::MidiImportOptions options;
    options.fileName = input;
    // The cast cannot wrap, since negative numbers were refused while reading the arguments.
    // Without --track the option keeps its default.
    if (melodyTrack) options.melodyTrack = static_cast<size_t>(*melodyTrack);
    const auto imported = Quaverly::Keyfall::ImportMidi(*bytes, options);
    if (!imported.ok) return Fail(input + ": " + imported.error);
    if (!Quaverly::Utils::FileSystem::WriteFileAtomic(output, imported.song))
        return Fail(output + ": cannot be written: " + Quaverly::Utils::FileSystem::LastWriteFailure());
    // The track number comes from the import result rather than the command line, so it is shown
    // even when --track was not given. A tempo divisor above 1 adds the remark about merged runs.
    std::printf("%s: \"%s\", %zu heard notes, %zu rhythm notes from track %zu%s\n", output.c_str(), imported.title.c_str(),
                imported.heardNotes, imported.rhythmNotes, imported.melodyTrack,
                imported.tempoDivisor > 1 ? " (fast runs merged)" : "");
    return 0;
}
