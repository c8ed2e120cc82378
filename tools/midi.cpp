// keyfall-midi: shows what the game extracts from a song's MIDI file, as JSON: the tempo, the
// division, the time-signature denominator and every track's notes.
#include "data/JsonFields.h"
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace Quaverly;

namespace {
// Takes one MIDI file through a straight line of stages: arguments, raw bytes, parsed file,
// MidiData, JSON tree, text. Reading and parsing can each fail, and a failure ends main with one
// line on stderr and status 2. The JSON is written in one go at the very end, so a failed read or
// parse leaves nothing on stdout.
const char* USAGE =
    "usage: keyfall-midi FILE.mid\n"
    "\n"
    "Reads a Standard MIDI File the way the game does and prints the extraction as JSON:\n"
    "  {\"beatsPerMinute\":..., \"deltaTickPerQuarterNote\":..., \"denominator\":...,\n"
    "   \"notesData\":{\"0\":[notes of track 0...], \"1\":[...], ...}}\n"
    "Each note has timeAppear, nodeID, duration, durationInTick, tickAppear and volume; a\n"
    "track's notes are listed in the order their notes end. A file that cannot be read prints\n"
    "one line on stderr and exits with status 2.\n";
}  // namespace

int main(int argc, char** argv) {
    Utils::Log::SetConsoleEnabled(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string path;
    // Arguments are judged left to right and the first decisive one ends the program: "a.mid
    // --help" prints the help, while "--bad --help" stops at the unknown option.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::cout << USAGE;
            return 0;
        }
        // The length test lets a lone "-" through as an ordinary file name.
        if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "keyfall-midi: unknown option " << arg << " (see --help)\n";
            return 2;
        }
        if (!path.empty()) {
            std::cerr << "keyfall-midi: one file at a time (see --help)\n";
            return 2;
        }
        path = arg;
    }
    if (path.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }

    auto bytes = Utils::FileSystem::ReadFile(path);
    if (!bytes) {
        std::cerr << "keyfall-midi: " << path << ": cannot be read: " << Utils::FileSystem::ReadFailureReason(path) << "\n";
        return 2;
    }
    auto read = Utils::MidiFile::Read(*bytes);
    if (!read) {
        std::cerr << "keyfall-midi: " << path << ": not a usable MIDI file: " << read.reason << "\n";
        return 2;
    }
    Keyfall::MidiData data;
    Keyfall::MidiParser::ParseNotesData(*read.file, data);

    using Json = nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so the order of the writes below is the order in
    // the output; the default json type would sort them by name.
    Json out = Json::object();
    Keyfall::JsonFields::Write(out, "beatsPerMinute", data.beatsPerMinute);
    Keyfall::JsonFields::Write(out, "deltaTickPerQuarterNote", data.deltaTickPerQuarterNote);
    Keyfall::JsonFields::Write(out, "denominator", data.denominator);
    Json tracks = Json::object();
    for (const auto& [index, notes] : data.notesData) {
        Json list = Json::array();
        for (const auto& note : notes) list.push_back(*note);
        // JSON object keys must be strings, so track 0 becomes "0"; the finished list is moved to
        // spare a copy.
        tracks[std::to_string(index)] = std::move(list);
    }
    out["notesData"] = std::move(tracks);
    std::cout << out.dump(2) << "\n";
    return 0;
}
