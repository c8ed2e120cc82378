// keyfall-catalog: measures how hard every song of a catalog is (the rule of
// gameplay/SongDifficulty.h, on the tiles the game prepares) and prints it; with --write the
// marks are stored in the catalog's last column, "difficulty".
#include "gameplay/SongDifficulty.h"
#include "platform/CsvReader.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace Quaverly;
namespace fs = std::filesystem;

namespace {
// The catalog's text is held twice: as raw lines, which are what gets written back, and as rows
// parsed by the CSV reader, which supply the values to measure. A line counter ties each row to
// its raw line. Each song passes from its file through tile preparation to the measurement, and
// its result is printed at once, while a new mark is only put into the raw line in memory. The
// catalog is written after the last row has succeeded, so a failure on any song leaves it
// untouched.
const char* USAGE =
    "usage: keyfall-catalog STORE.csv --content DIR [--write]\n"
    "\n"
    "For every song of the catalog STORE.csv, prepares the tiles of DIR/<songURL> with the\n"
    "song's tickPerTile and prints one line: storeID, difficulty mark (1 to 5), effort,\n"
    "tiles per second at the starting speed (with the song's speedModifier), share of pair\n"
    "tiles and share of held tiles.\n"
    "  --content DIR  the folder holding the song files (resources/content)\n"
    "  --write        store each mark in the catalog's last column, \"difficulty\" (which must be\n"
    "                 there); the other columns are kept byte for byte\n"
    "A missing catalog or song file, a song that makes no tiles or a failed write prints one\n"
    "line on stderr and exits with status 2.\n";

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& message) {
    std::cerr << "keyfall-catalog: " << message << "\n";
    return 2;
}

// The whole text must be the number: "1.5x" stops before its end and fails, as do an empty field
// and a leading space. from_chars ignores the locale, so the decimal sign is a point everywhere.
bool ToNumber(const std::string& text, float& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}
// A fraction such as "1.5" fails here because parsing stops at the point, and a value beyond 32
// bits fails with a range error.
bool ToNumber(const std::string& text, int32_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

int main(int argc, char** argv) {
    // The console carries the result lines and the one-line errors, so log output is kept off it.
    Utils::Log::SetConsoleEnabled(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string catalogPath, content;
    bool write = false;
    for (size_t i = 0; i < args.size(); ++i) {
        // Arguments are handled in order, so a mistake before --help is reported instead of the
        // help.
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << USAGE;
            return 0;
        }
        if (args[i] == "--write") {
            write = true;
        } else if (args[i] == "--content") {
            if (i + 1 >= args.size()) return Fail("--content needs a folder (see --help)");
            content = args[++i];
        } else if (args[i].size() > 1 && args[i][0] == '-') {
            return Fail("unknown option " + args[i] + " (see --help)");
        } else if (catalogPath.empty()) {
            catalogPath = args[i];
        } else {
            return Fail("one catalog at a time (see --help)");
        }
    }
    if (catalogPath.empty() || content.empty()) {
        // One line, as for any other mistake; --help has the rest.
        const std::string_view usage(USAGE);
        std::cerr << usage.substr(0, usage.find('\n')) << " (see --help)\n";
        return 2;
    }
    auto text = Utils::FileSystem::ReadFile(catalogPath);
    if (!text) return Fail(catalogPath + ": cannot be read: " + Utils::FileSystem::ReadFailureReason(catalogPath));
    const std::string csv(text->begin(), text->end());

    // Lines are kept as they are; only what follows the last comma changes.
    std::vector<std::string> lines;
    // A final line without a line break is kept too, and a closing line break adds no empty line:
    // "a\nb" and "a\nb\n" both give two lines.
    for (size_t start = 0; start < csv.size();) {
        size_t end = csv.find('\n', start);
        if (end == std::string::npos) end = csv.size();
        lines.push_back(csv.substr(start, end - start));
        start = end + 1;
    }
    Utils::CsvReader reader(csv);
    std::vector<std::string> row;
    if (!reader.Next(row)) return Fail(catalogPath + ": has no header line");
    const Utils::CsvHeader header(row);
    for (const char* column : {"storeID", "songURL", "tickPerTile", "speedModifier"})
        if (!header.Has(column)) return Fail(catalogPath + ": lacks the column \"" + column + "\"");
    // The row still holds the header here. Checking before the loop refuses an unsuitable catalog
    // before any song is measured.
    if (write && (row.empty() || row.back() != "difficulty"))
        return Fail(catalogPath + ": the last column must be \"difficulty\" to be written");

    size_t line = 0;
    while (reader.Next(row)) {
        ++line;
        // The columns were checked against the header only; this makes sure that the row has a
        // field for each of them before they are read.
        if (row.size() != header.Size()) return Fail(catalogPath + ": line " + std::to_string(line + 1) + " has " + std::to_string(row.size()) + " fields");
        const std::string& id = *header.Field(row, "storeID");
        const fs::path song = fs::path(content) / *header.Field(row, "songURL");
        int32_t tickPerTile = 0;
        float speedModifier = 0.0f;
        if (!ToNumber(*header.Field(row, "tickPerTile"), tickPerTile) || !ToNumber(*header.Field(row, "speedModifier"), speedModifier))
            return Fail(id + ": tickPerTile or speedModifier is not a number");
        auto bytes = Utils::FileSystem::ReadFile(song);
        if (!bytes) return Fail(song.string() + ": cannot be read: " + Utils::FileSystem::ReadFailureReason(song));
        std::string reason;
        auto tiles = Keyfall::PrepareSongTiles(*bytes, tickPerTile, &reason);
        if (!tiles) return Fail(song.string() + ": " + reason);
        const Keyfall::SongDifficulty d = Keyfall::MeasureDifficulty(*tiles, speedModifier);
        char printed[160];
        // snprintf cuts the line at 159 characters, so a very long id shortens the output and
        // cannot overrun the buffer.
        std::snprintf(printed, sizeof printed, "%s %d effort=%.2f tiles/s=%.2f pairs=%.2f held=%.2f", id.c_str(), d.mark,
                      static_cast<double>(d.effort), static_cast<double>(d.touchesPerSecond),
                      static_cast<double>(d.pairShare), static_cast<double>(d.longShare));
        // Lines already printed stay on stdout when a later song fails, so the exit status must be
        // checked before the output is taken as complete.
        std::cout << printed << "\n";
        // The line index matches the row only while each row takes up one line. A line break
        // inside a field makes the raw lines outnumber the rows.
        if (write) {
            // Rows are one line each in a catalog this tool writes (no line breaks in fields).
            if (line >= lines.size()) return Fail(catalogPath + ": a field spans lines");
            // A reference, so the assignment below changes the stored line itself. With mark 4,
            // "S7,90,3" is cut after its last comma and becomes "S7,90,4"; an empty last field,
            // "S7,90,", gives the same.
            std::string& target = lines[line];
            const size_t comma = target.rfind(',');
            if (comma == std::string::npos) return Fail(catalogPath + ": line " + std::to_string(line + 1) + " has no comma");
            target = target.substr(0, comma + 1) + std::to_string(d.mark);
        }
    }
    if (!write) return 0;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // An empty last line, left by a blank line at the end of the catalog, is dropped. Each
        // line written gets a line break, so a catalog that ended without one gains it.
        if (i + 1 == lines.size() && lines[i].empty()) break;
        out += lines[i];
        out += '\n';
    }
    // Reached only with --write and after all rows were measured, so the catalog gets its new
    // marks together or not at all.
    if (!Utils::FileSystem::WriteTextFileAtomic(catalogPath, out))
        return Fail(catalogPath + ": cannot be written: " + Utils::FileSystem::LastWriteFailure());
    return 0;
}
