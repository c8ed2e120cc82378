// The content that ships with the game: the song sources compile to exactly the committed MIDI
// files, every song reads as a playable two-track level, the 88 piano samples are there, and
// keyfall-import turns a MIDI file into a two-track song.
#include "data/StoreParser.h"
#include "gameplay/SongDifficulty.h"
#include "levels/MidiParser.h"
#include "levels/MidiWriter.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Quaverly::Keyfall::MidiData;
using Quaverly::Keyfall::MidiParser;

namespace {

const fs::path RESOURCES = KEYFALL_SOURCE_RESOURCES;
const fs::path SONGS = RESOURCES.parent_path() / "songs";
const fs::path TOOLS = KEYFALL_TOOLS_DIR;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a tool with its output sent to files; returns its exit status.
int RunTool(const std::string& tool, const std::string& args, const fs::path& errFile) {
    std::string command = "\"" + (TOOLS / tool).string() + "\" " + args + " >/dev/null 2>\"" + errFile.string() + "\"";
    return Quaverly::Testing::RunProgram(command).status;
}

std::string Quote(const fs::path& path) {
    std::string quoted = "\"";  // built by appending: g++ 12 warns falsely on "\"" + string
    quoted += path.string();
    quoted += '"';
    return quoted;
}

// The shipped catalog, in its order.
std::vector<Quaverly::Keyfall::SongDataModel> Catalog() {
    Quaverly::Keyfall::StoreDataModel store;
    EXPECT_TRUE(Quaverly::Keyfall::ParseStoreData(ReadText(RESOURCES / "store.csv"), store));
    return store.listAllSongs;
}

MidiData Parse(const fs::path& path) {
    MidiData data;
    EXPECT_TRUE(MidiParser::ParseNotesData(ReadBytes(path), data)) << path;
    return data;
}

}  // namespace

class ContentTest : public Quaverly::Testing::KeyfallTest {};

TEST_F(ContentTest, EverySongSourceCompilesToItsShippedFile) {
    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(SONGS))
        if (entry.path().extension() == ".txt") sources.push_back(entry.path());
    const auto catalog = Catalog();
    EXPECT_GE(catalog.size(), 40u);
    for (const auto& song : catalog) EXPECT_TRUE(fs::exists(SONGS / (song.storeID + ".txt"))) << song.storeID;

    for (const fs::path& source : sources) {
        std::string name = source.stem().string();
        fs::path shipped = name == "background" ? RESOURCES / "background.mid" : RESOURCES / "content" / (name + ".mid");
        fs::path fresh = Writable(name + ".mid");
        ASSERT_EQ(RunTool("keyfall-compose", Quote(source) + " --out " + Quote(fresh), Writable("err.txt")), 0)
            << name << ": " << ReadText(Writable("err.txt"));
        EXPECT_EQ(ReadBytes(fresh), ReadBytes(shipped)) << name << " differs from a fresh compile: run tools/build-songs.sh";
    }
}

TEST_F(ContentTest, ShippedSongsArePlayableLevels) {
    for (const auto& song : Catalog()) {
        fs::path path = RESOURCES / "content" / song.songURL;
        MidiData data = Parse(path);
        ASSERT_EQ(data.notesData.size(), 2u) << path;
        const auto& heard = data.notesData[MidiParser::PlaybackTrack];
        const auto& rhythm = data.notesData[MidiParser::NoteTrack];
        ASSERT_FALSE(heard.empty()) << path;
        ASSERT_FALSE(rhythm.empty()) << path;
        EXPECT_EQ(data.deltaTickPerQuarterNote, 480.0f) << path;

        float end = 0;
        for (const auto& note : heard) end = std::max(end, note->timeAppear + note->duration);
        EXPECT_GE(end, 30.0f) << path;
        EXPECT_LE(end, 90.0f) << path;
        // With 240 ticks per tile anything shorter than 210 ticks would make no tile.
        for (const auto& note : rhythm) {
            EXPECT_GE(note->durationInTick, 210) << path << " at tick " << note->tickAppear;
            EXPECT_EQ(note->tickAppear % 240, 0) << path << " at tick " << note->tickAppear;
        }
        for (const auto& note : heard) {
            EXPECT_GE(note->nodeID, 21) << path;
            EXPECT_LE(note->nodeID, 108) << path;
        }
    }
}

TEST_F(ContentTest, ComposeReportsTheFaultyLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::string header = "title: t\ntempo: 120\ntime: 4/4\ntrack 0\nvoice m\n";
    const Case cases[] = {
        {"| C4/4 D4 E4 | F4 |\n", ":6: bar line"},
        {"| H4/1 |\n", ":6: bad note 'H4'"},
        {"| C4/1 |\ntrack 1\nvoice t\n| C4/16 D4/8. E4/2 |\n", ":9: rhythm note"},
        {"| C4/1 |\nvoice b\nC3/2\ntrack 1\nvoice t\n| C4/1 |\n", ":7: voice 'b' ends"},
    };
    for (const Case& c : cases) {
        fs::path source = Writable("bad.txt");
        std::ofstream(source) << header << c.text;
        EXPECT_EQ(RunTool("keyfall-compose", Quote(source) + " --out " + Quote(Writable("bad.mid")), Writable("err.txt")), 2);
        std::string err = ReadText(Writable("err.txt"));
        EXPECT_NE(err.find(c.expected), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST_F(ContentTest, PianoSamplesAreAllThere) {
    uintmax_t total = 0;
    for (int key = 21; key <= 108; ++key) {
        fs::path sample = RESOURCES / "Piano" / (std::to_string(key) + ".ogg");
        ASSERT_TRUE(fs::exists(sample)) << sample;
        std::vector<uint8_t> bytes = ReadBytes(sample);
        ASSERT_GT(bytes.size(), 1000u) << sample;
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OggS") << sample;
        total += bytes.size();
    }
    EXPECT_LT(total, 10u * 1024 * 1024);
    EXPECT_TRUE(fs::exists(RESOURCES / "Piano" / "NOTICE.txt"));
}

TEST_F(ContentTest, ImportMakesATwoTrackSongOfAShippedSong) {
    fs::path source = RESOURCES / "content" / "S5.mid";
    fs::path out = Writable("imported.mid");
    ASSERT_EQ(RunTool("keyfall-import", Quote(source) + " --out " + Quote(out), Writable("err.txt")), 0)
        << ReadText(Writable("err.txt"));
    MidiData in = Parse(source);
    MidiData song = Parse(out);
    ASSERT_EQ(song.notesData.size(), 2u);
    EXPECT_EQ(song.notesData[0].size(), in.notesData[0].size() + in.notesData[1].size());
    EXPECT_EQ(song.beatsPerMinute, in.beatsPerMinute);
    ASSERT_FALSE(song.notesData[1].empty());
    for (const auto& note : song.notesData[1]) {
        EXPECT_EQ(note->tickAppear % 240, 0);
        EXPECT_GE(note->durationInTick, 240);
    }

    EXPECT_EQ(RunTool("keyfall-import", Quote(source) + " --track 7 --out " + Quote(out), Writable("err.txt")), 2);
    EXPECT_EQ(RunTool("keyfall-import", Quote(SONGS / "S1.txt") + " --out " + Quote(out), Writable("err.txt")), 2);
}

// A format-0 file at 96 ticks per quarter: a melody over held chords, a drum hit, a note a little
// off the grid. The rhythm line is the top voice, rescaled and snapped; drums are left out.
TEST_F(ContentTest, ImportTakesTheTopVoiceOnTheTileGrid) {
    using Quaverly::Keyfall::MidiTrackWriter;
    std::vector<MidiTrackWriter> tracks(1);
    MidiTrackWriter& t = tracks[0];
    t.Tempo(0, 600000);
    t.Note(0, 192, 0, 48, 80);   // chord under the melody, held two beats
    t.Note(0, 192, 0, 55, 80);
    t.Note(0, 48, 0, 72, 100);   // melody: eighth
    t.Note(50, 46, 0, 74, 100);  // eighth, two ticks late
    t.Note(96, 96, 0, 76, 100);  // quarter
    t.Note(100, 20, 0, 60, 80);  // inner note under the held melody note
    t.Note(192, 288, 0, 79, 100);  // dotted half: held
    t.Note(96, 10, 9, 38, 100);  // drum
    std::vector<uint8_t> bytes = Quaverly::Keyfall::EncodeMidiFile(0, 96, tracks);
    std::ofstream(Writable("plain.mid"), std::ios::binary) << std::string(bytes.begin(), bytes.end());

    ASSERT_EQ(RunTool("keyfall-import", Quote(Writable("plain.mid")) + " --out " + Quote(Writable("song.mid")),
                  Writable("err.txt")),
              0)
        << ReadText(Writable("err.txt"));
    MidiData song = Parse(Writable("song.mid"));
    ASSERT_EQ(song.notesData.size(), 2u);
    EXPECT_EQ(song.notesData[0].size(), 7u);  // everything but the drum
    Quaverly::Keyfall::NoteList rhythm = song.notesData[1];
    Quaverly::Keyfall::SortNotesByTimeAppear(rhythm);
    ASSERT_EQ(rhythm.size(), 4u);
    const int expected[4][3] = {{0, 240, 72}, {240, 240, 74}, {480, 240, 76}, {960, 1440, 79}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rhythm[i]->tickAppear, expected[i][0]) << i;
        EXPECT_EQ(rhythm[i]->durationInTick, expected[i][1]) << i;
        EXPECT_EQ(rhythm[i]->nodeID, expected[i][2]) << i;
    }
    EXPECT_EQ(song.beatsPerMinute, 100.0f);
}

// The tile files that ship for the first songs are what keyfall-tiles makes of their MIDI files
// with the catalog's settings (tools/build-tiles.sh), and both tools take every shipped song.
TEST_F(ContentTest, ShippedTileFilesMatchAFreshBuildAndToolsTakeEverySong) {
    int shippedTiles = 0;
    for (const auto& entry : Catalog()) {
        const std::string& id = entry.storeID;
        const fs::path song = RESOURCES / "content" / entry.songURL;
        EXPECT_EQ(RunTool("keyfall-midi", Quote(song), Writable("err.txt")), 0) << id << ": " << ReadText(Writable("err.txt"));
        const fs::path fresh = Writable(id + ".bytes");
        ASSERT_EQ(RunTool("keyfall-tiles",
                          Quote(song) + " --tick-per-tile 240 --store-id " + id + " --version 1 --out " + Quote(fresh),
                          Writable("err.txt")),
                  0)
            << id << ": " << ReadText(Writable("err.txt"));
        const fs::path shipped = RESOURCES / "songs" / (id + ".bytes");
        if (!fs::exists(shipped)) continue;
        ++shippedTiles;
        EXPECT_EQ(ReadBytes(fresh), ReadBytes(shipped)) << id << " differs from a fresh build: run tools/build-tiles.sh";
    }
    EXPECT_GE(shippedTiles, 6);
}

// The catalog's difficulty marks are the rule's, and the catalog grows harder from the free songs
// to the last: after the free songs, the effort, the stars needed and the prices never go down.
TEST_F(ContentTest, TheCatalogFollowsTheDifficultyCurve) {
    using namespace Quaverly::Keyfall;
    const auto catalog = Catalog();
    ASSERT_GE(catalog.size(), 40u);
    float lastEffort = 0.0f;
    int32_t lastStars = 0, lastPrice = 0;
    int marks[DIFFICULTY_MARKS + 1] = {};
    size_t free = 0;
    for (size_t i = 0; i < catalog.size(); ++i) {
        const SongDataModel& song = catalog[i];
        SCOPED_TRACE(song.storeID);
        std::string reason;
        auto tiles = PrepareSongTiles(ReadBytes(RESOURCES / "content" / song.songURL), song.tickPerTile, &reason);
        ASSERT_TRUE(tiles) << reason;
        const SongDifficulty d = MeasureDifficulty(*tiles, song.speedModifier);
        EXPECT_EQ(song.difficulty, d.mark) << "effort " << d.effort << ": run tools/build-songs.sh";
        ++marks[d.mark];
        if (song.pricePrimary == 0 && song.starsToUnlock == 0) {
            EXPECT_EQ(free, i) << "the free songs come first";
            ++free;
            EXPECT_TRUE(fs::exists(RESOURCES / "songs" / (song.storeID + ".bytes"))) << "a free song ships its tiles";
            continue;
        }
        EXPECT_GE(d.effort, lastEffort) << "harder than the song before it";
        EXPECT_GE(song.pricePrimary, lastPrice);
        lastEffort = d.effort;
        lastPrice = song.pricePrimary;
        if (song.starsToUnlock < 0) continue;  // bought only
        EXPECT_GT(song.starsToUnlock, lastStars);
        lastStars = song.starsToUnlock;
    }
    EXPECT_EQ(free, 3u);
    for (int mark = 1; mark <= DIFFICULTY_MARKS; ++mark) EXPECT_GE(marks[mark], 3) << "songs of mark " << mark;

    // The rule itself: no tiles, no mark; denser songs, pairs and held tiles weigh more.
    EXPECT_EQ(MeasureDifficulty({}, 1.0f).mark, 0);
    std::vector<TileData> tiles(8);
    for (size_t k = 0; k < tiles.size(); ++k) {
        tiles[k].startTime = static_cast<float>(k) * 0.5f;
        tiles[k].duration = 0.5f;
    }
    const SongDifficulty plain = MeasureDifficulty(tiles, 1.0f);
    EXPECT_FLOAT_EQ(plain.touchesPerSecond, 2.0f);
    EXPECT_EQ(plain.mark, 2);
    EXPECT_FLOAT_EQ(MeasureDifficulty(tiles, 2.0f).touchesPerSecond, 4.0f);
    tiles[0].subType = tiles[1].subType = TileType::Dual;
    tiles[2].type = TileType::LongNote;
    const SongDifficulty mixed = MeasureDifficulty(tiles, 1.0f);
    EXPECT_FLOAT_EQ(mixed.effort, 2.0f * (1.0f + 0.25f + 0.125f / 4.0f));
}

// keyfall-catalog writes the marks into the catalog's last column and leaves the rest alone.
TEST_F(ContentTest, CatalogToolWritesTheMarks) {
    const std::string shipped = ReadText(RESOURCES / "store.csv");
    std::string stale = shipped;
    // Every mark set to 0: the tool puts the shipped ones back, byte for byte.
    for (size_t at = stale.find('\n'); at != std::string::npos && at + 1 < stale.size(); at = stale.find('\n', at + 1)) {
        const size_t end = stale.find('\n', at + 1);
        const size_t comma = stale.rfind(',', end);
        stale.replace(comma + 1, end - comma - 1, "0");
    }
    ASSERT_NE(stale, shipped);
    std::ofstream(Writable("store.csv")) << stale;
    const std::string args = Quote(Writable("store.csv")) + " --content " + Quote(RESOURCES / "content");
    ASSERT_EQ(RunTool("keyfall-catalog", args + " --write", Writable("err.txt")), 0) << ReadText(Writable("err.txt"));
    EXPECT_EQ(ReadText(Writable("store.csv")), shipped);
    // A song file that is not there stops it with one line.
    std::ofstream(Writable("bad.csv")) << "ID,name,author,songURL,fileVersion,storeID,price,starsToUnlock,maxBPM,tickPerTile,"
                                          "speedModifier,speedPerStar,type,difficulty\n1,a,b,none.mid,1,X,0,0,100,240,1,,0,0\n";
    EXPECT_EQ(RunTool("keyfall-catalog", Quote(Writable("bad.csv")) + " --content " + Quote(RESOURCES / "content"), Writable("err.txt")), 2);
    EXPECT_NE(ReadText(Writable("err.txt")).find("none.mid"), std::string::npos);
}
