// keyfall-tiles: prepares a song's tile sequence exactly as the game does and prints it (or
// writes it as a shipped tile file) in the tile cache's JSON form.
#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace Quaverly;
using Keyfall::SaveBinarySongDataSystem;

namespace {
// The first line must stand on its own as a summary, because main prints only the text up to the
// first newline when no file is given.
const char* USAGE =
    "usage: keyfall-tiles FILE.mid --tick-per-tile N [--store-id ID] [--version V] [--out PATH]\n"
    "\n"
    "Parses a two-track song file (track 0 heard, track 1 the rhythm line), sorts both note\n"
    "lists by start time and builds the tile sequence the game would build, with N MIDI ticks\n"
    "per short tile. Prints the result as the JSON of a tile file; with --out it is written to\n"
    "PATH instead, ready to ship under resources/songs/<ID>.bytes.\n"
    "  --tick-per-tile N  ticks covered by one tile (the catalog's tickPerTile), required\n"
    "  --store-id ID      the song's storeID recorded in the file (default: the file's name)\n"
    "  --version V        the song version recorded in the file; the game uses a shipped file\n"
    "                     only when it equals the catalog's fileVersion (default: 1)\n"
    "  --out PATH         write the tile file to PATH\n"
    "Unlike the game's own cache, the file also records the song's tempo, ticks per quarter\n"
    "note and time-signature denominator, which a level started from a shipped file takes.\n"
    "A missing or unusable file, a failed write or a bad option prints one line on stderr and\n"
    "exits with status 2.\n";

// Accepts the text only if the whole of it is one decimal number that fits 32 bits. from_chars
// stops at the first character it cannot use, so "12x" yields 12 with end pointing at the x, and
// the comparison with the text's end turns that into nullopt. Empty text, a leading space or plus
// sign, and out-of-range values such as 2147483648 give nullopt too.
std::optional<int32_t> ParseInt(const std::string& text) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Returns the exit status as well as printing, so main can report a mistake and leave in one
// return statement.
int Usage(const std::string& message) {
    std::cerr << "keyfall-tiles: " << message << " (see --help)\n";
    return 2;
}
}  // namespace

// Settles all options before touching the file system, then reads, parses, builds and serializes
// in memory. Writing to outPath is the last step, so a failure in any earlier check returns 2
// before that write is attempted.
int main(int argc, char** argv) {
    Utils::Log::SetConsoleEnabled(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string path, storeId, outPath;
    // Stays empty until the option is seen, which lets the check after the loop tell a missing
    // option from a given one.
    std::optional<int32_t> tickPerTile;
    int32_t version = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Arguments are handled from left to right, so a mistake before --help is reported instead
        // of the help text.
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        const bool takesValue = arg == "--tick-per-tile" || arg == "--store-id" || arg == "--version" || arg == "--out";
        if (takesValue) {
            if (i + 1 >= args.size()) return Usage(arg + " needs a value");
            // Advancing i consumes the value whatever it looks like, so "--version -3" gives
            // version -3 rather than an unknown option. A repeated option overwrites the earlier
            // value.
            const std::string& value = args[++i];
            if (arg == "--tick-per-tile") {
                tickPerTile = ParseInt(value);
                // The empty test must come first, since the optional may only be dereferenced when
                // it holds a number.
                if (!tickPerTile || *tickPerTile <= 0)
                    return Usage("--tick-per-tile needs a whole number from 1 to 2147483647, not " + value);
            } else if (arg == "--version") {
                auto v = ParseInt(value);
                if (!v) return Usage("--version needs a whole number from -2147483648 to 2147483647, not " + value);
                version = *v;
            } else if (arg == "--store-id") {
                if (!SaveBinarySongDataSystem::IsSafeName(value)) return Usage("--store-id cannot hold path separators");
                storeId = value;
            } else {
                outPath = value;
            }
            continue;
        }
        // A lone "-" passes this test and is taken as a file name.
        if (arg.size() > 1 && arg[0] == '-') return Usage("unknown option " + arg);
        if (!path.empty()) return Usage("one file at a time");
        path = arg;
    }
    if (path.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }
    // Checked after the loop so that options and the file can come in any order.
    if (!tickPerTile) return Usage("--tick-per-tile is required");

    auto bytes = Utils::FileSystem::ReadFile(path);
    if (!bytes) {
        std::cerr << "keyfall-tiles: " << path << ": cannot be read: " << Utils::FileSystem::ReadFailureReason(path) << "\n";
        return 2;
    }
    auto read = Utils::MidiFile::Read(*bytes);
    if (!read) {
        std::cerr << "keyfall-tiles: " << path << ": not a usable MIDI file: " << read.reason << "\n";
        return 2;
    }
    Keyfall::MidiData midi;
    Keyfall::MidiParser::ParseNotesData(*read.file, midi);
    // This has to precede the indexed lookups below, which do not report a missing track.
    if (!midi.notesData.count(Keyfall::MidiParser::NoteTrack)) {
        std::cerr << "keyfall-tiles: " << path << ": has no track 1 (the rhythm line)\n";
        return 2;
    }

    auto level = std::make_shared<Keyfall::LevelDataModel>();
    // An empty ID falls back to the file name without directory or last extension: "songs/a.b.mid"
    // gives "a.b".
    level->songData.storeID = storeId.empty() ? std::filesystem::path(path).stem().string() : storeId;
    level->songData.version = version;
    level->songData.tickPerTile = *tickPerTile;
    level->playbackData = midi.notesData[Keyfall::MidiParser::PlaybackTrack];
    level->noteData = midi.notesData[Keyfall::MidiParser::NoteTrack];
    level->BPM = midi.beatsPerMinute;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);
    level->denominator = midi.denominator;
    // Both lists are put in order before the level is handed to gameplay, because BuildTilesData
    // runs on that level.
    Keyfall::SortNotesByTimeAppear(level->noteData);
    Keyfall::SortNotesByTimeAppear(level->playbackData);

    Keyfall::KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();

    Keyfall::SongTileData tiles;
    tiles.songDataModel = level->songData;
    tiles.titledata = gameplay.listTilesData;
    tiles.BPM = level->BPM;
    tiles.tickPerQuarterNote = level->tickPerQuarterNote;
    tiles.denominator = level->denominator;
    // Encoded once, so both destinations get the same text; only the printed form has a newline
    // added.
    const std::string text = SaveBinarySongDataSystem::EncodeAscii(Keyfall::SerializeSongTileData(tiles));

    if (outPath.empty()) {
        std::cout << text << "\n";
        return 0;
    }
    if (!Utils::FileSystem::WriteTextFileAtomic(outPath, text)) {
        std::cerr << "keyfall-tiles: " << outPath << ": cannot be written: " << Utils::FileSystem::LastWriteFailure() << "\n";
        return 2;
    }
    return 0;
}
