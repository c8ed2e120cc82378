// The import of ordinary MIDI files (levels/MidiImport.h), on real files none of us wrote and on
// an orchestral file made here with every trap at once: for each, a song that imports, keeps its
// densest second playable and its tiles long enough, and that the perfect bot clears.
#include "gameplay/SongDifficulty.h"
#include "levels/MidiImport.h"
#include "levels/MidiParser.h"
#include "levels/MidiWriter.h"
#include "platform/FileSystem.h"
#include "screens/RunSimulation.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Quaverly::Keyfall;
using Quaverly::Testing::KeyfallTest;

namespace {

const fs::path FIXTURES = fs::path(KEYFALL_TEST_FIXTURES) / "midi";

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 21-track "symphony" at 150 beats a minute: first violins with the tune (double stops on the
// beat, fast sixteenth runs), violas with more notes but lower, the rest of the orchestra, drums
// on channels 7, 8 and 11 (counted from 1) with only kick, snare and hi-hat, and an 8 s rest.
std::vector<uint8_t> Symphony() {
    std::vector<MidiTrackWriter> tracks(21);
    tracks[0].Text(0, 0x03, "Symphony in Test");
    tracks[0].Tempo(0, 400000);
    tracks[0].TimeSignature(0, 4, 2);
    const uint64_t q = 96;                  // ticks per quarter of this file
    const uint64_t restFrom = 32 * q, restTo = restFrom + 20 * q;  // 20 beats: 8 s
    auto playing = [&](uint64_t t) { return t < restFrom || t >= restTo; };
    const int tune[8] = {76, 79, 81, 84, 83, 81, 79, 77};
    for (uint64_t beat = 0; beat < 64; ++beat) {
        const uint64_t t = beat * q;
        if (!playing(t)) continue;
        const int key = tune[beat % 8];
        if (beat % 4 == 0) {  // a double stop, held two beats
            tracks[1].Note(t, 2 * q, 0, static_cast<uint8_t>(key), 100);
            tracks[1].Note(t, 2 * q, 0, static_cast<uint8_t>(key - 4), 90);
        } else if (beat % 4 == 1) {
        } else if (beat % 4 == 2) {  // a run of sixteenths
            for (int k = 0; k < 4; ++k) tracks[1].Note(t + k * q / 4, q / 4, 0, static_cast<uint8_t>(key + k), 95);
        } else {
            tracks[1].Note(t, q, 0, static_cast<uint8_t>(key), 100);
        }
        for (int k = 0; k < 6; ++k) tracks[2].Note(t + k * q / 6, q / 6, 1, static_cast<uint8_t>(60 + (k % 3)), 70);  // violas
        for (size_t i = 3; i < 18; ++i)  // winds, brass, strings: held notes
            if (beat % 4 == 0) tracks[i].Note(t, 4 * q, static_cast<uint8_t>((i - 1) % 6), static_cast<uint8_t>(40 + i), 60);
        tracks[18].Note(t, q / 8, 6, 36, 110);          // kick, channel 7
        tracks[19].Note(t + q / 2, q / 8, 7, 38, 110);  // snare, channel 8
        tracks[20].Note(t, q / 8, 10, 42, 90);          // hi-hat, channel 11
        tracks[20].Note(t + q / 2, q / 8, 10, 42, 90);
    }
    return EncodeMidiFile(1, static_cast<uint16_t>(q), tracks);
}

struct ImportFixture {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string title;
};

std::vector<ImportFixture> Fixtures() {
    return {
        {"blupi-music000.mid", ReadBytes(FIXTURES / "blupi-music000.mid"), "blupi-music000"},
        {"blupi-music004.mid", ReadBytes(FIXTURES / "blupi-music004.mid"), "blupi-music004"},
        {"blupi-music007.mid", ReadBytes(FIXTURES / "blupi-music007.mid"), "blupi-music007"},
        {"my_symphony.mid", Symphony(), "Symphony in Test"},
    };
}

}  // namespace

class ImportTest : public KeyfallTest {};
class ImportTableTest : public KeyfallTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ImportTableTest, MakesAPlayableSongTheBotClears) {
    {
        const ImportFixture f = Fixtures().at(GetParam());
        SCOPED_TRACE(f.name);
        ASSERT_GT(f.bytes.size(), 100u);
        const MidiImportResult imported = ImportMidi(f.bytes, {f.name, std::nullopt});
        ASSERT_TRUE(imported.ok) << imported.error;
        EXPECT_EQ(imported.title, f.title);

        // The tiles the game makes: no tile shorter than our shortest, the densest second
        // playable, pairs where the melody strikes notes together.
        std::string reason;
        auto tiles = PrepareSongTiles(imported.song, 240, &reason);
        ASSERT_TRUE(tiles) << reason;
        size_t pairs = 0, densest = 0;
        float shortest = 1e9f;
        for (size_t i = 0; i < tiles->size(); ++i) {
            const TileData& tile = (*tiles)[i];
            shortest = std::min(shortest, tile.duration);
            if (tile.subType == TileType::Dual) ++pairs;
            size_t within = 0;
            for (size_t j = i; j < tiles->size() && (*tiles)[j].startTime < tile.startTime + 1.0f; ++j) ++within;
            densest = std::max(densest, within);
        }
        EXPECT_GE(shortest, static_cast<float>(MIN_TILE_SECONDS) - 1e-3f);
        EXPECT_LE(densest, static_cast<size_t>(MAX_TILES_PER_SECOND));
        EXPECT_GT(pairs, 0u);

        // No long silence: between any two heard notes at most a second and a beat of nothing.
        MidiData song;
        ASSERT_TRUE(MidiParser::ParseNotesData(imported.song, song));
        auto heard = song.notesData[MidiParser::PlaybackTrack];
        SortNotesByTimeAppear(heard);
        ASSERT_FALSE(heard.empty());
        EXPECT_LT(heard.front()->timeAppear, 0.5f) << "the silence before the first note is dropped";
        float sounding = heard.front()->timeAppear, longest = 0.0f;
        for (const auto& n : heard) {
            longest = std::max(longest, n->timeAppear - sounding);
            sounding = std::max(sounding, n->timeAppear + n->duration);
        }
        EXPECT_LE(longest, static_cast<float>(LONGEST_SILENCE_SECONDS) + 0.8f);

        // The perfect bot plays a minute of it without a loss.
        const fs::path path = Writable("imported.mid");
        ASSERT_TRUE(Quaverly::Utils::FileSystem::WriteFileAtomic(path, imported.song));
        SimOptions options;
        options.song = path.string();
        options.seconds = 60.0;
        const SimResult result = RunSimulation(Platform(), options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.state, "Playing");
        EXPECT_GT(result.tilesConsumed, 60);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ImportTableTest, ::testing::Range<size_t>(0, 4), [](const auto& info) {
    std::string name = Fixtures().at(info.param).name;
    name = name.substr(0, name.find('.'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// The symphony's traps one by one: the first violins (fewer notes than the violas, but higher)
// carry the tune; the drums on channels 7, 8 and 11 are not heard; the 8 s rest is shortened;
// its fast runs merge into one tile a beat.
TEST_F(ImportTest, TheSymphonysMelodyDrumsRestAndRuns) {
    const auto bytes = Symphony();
    const MidiImportResult imported = ImportMidi(bytes, {"my_symphony.mid", std::nullopt});
    ASSERT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(imported.melodyTrack, 1u);
    EXPECT_EQ(imported.tempoDivisor, 2) << "eighths of 0.2 s are merged";
    MidiData song;
    ASSERT_TRUE(MidiParser::ParseNotesData(imported.song, song));
    for (const auto& n : song.notesData[MidiParser::PlaybackTrack]) {
        EXPECT_NE(n->nodeID, 36);
        EXPECT_NE(n->nodeID, 38);
        EXPECT_NE(n->nodeID, 42);
    }
    // Every tile is one of the violins' notes: 42 beats start one (the double stops as pairs).
    std::set<int> violins;
    for (int key : {76, 79, 81, 84, 83, 77})
        for (int k = -4; k <= 3; ++k) violins.insert(key + k);
    size_t tiles = 0;
    for (const auto& n : song.notesData[MidiParser::NoteTrack]) {
        EXPECT_TRUE(violins.count(n->nodeID)) << n->nodeID;
        ++tiles;
    }
    EXPECT_GE(tiles, 42u);

    // Only drums, or nothing: one plain message, no song.
    std::vector<MidiTrackWriter> drums(1);
    for (int b = 0; b < 16; ++b) drums[0].Note(static_cast<uint64_t>(b) * 96, 12, 9, 36, 100);
    const auto noNotes = ImportMidi(EncodeMidiFile(0, 96, drums), {"drums.mid", std::nullopt});
    EXPECT_FALSE(noNotes.ok);
    EXPECT_NE(noNotes.error.find("no notes to play"), std::string::npos) << noNotes.error;
    EXPECT_TRUE(noNotes.song.empty());
    // Titles: the sequence name (an older file's Latin-1 made UTF-8), else the file's name.
    std::vector<MidiTrackWriter> named(1);
    named[0].Text(0, 0x03, std::string("F\xFCr Elise\t"));
    for (int b = 0; b < 8; ++b) named[0].Note(static_cast<uint64_t>(b) * 96, 96, 0, static_cast<uint8_t>(64 + b), 90);
    EXPECT_EQ(ImportMidi(EncodeMidiFile(0, 96, named), {"x.mid", std::nullopt}).title, "F\u00fcr Elise");
    std::vector<MidiTrackWriter> unnamed(1);
    for (int b = 0; b < 8; ++b) unnamed[0].Note(static_cast<uint64_t>(b) * 96, 96, 0, static_cast<uint8_t>(64 + b), 90);
    EXPECT_EQ(ImportMidi(EncodeMidiFile(0, 96, unnamed), {"/some/where/my_own_song.MID", std::nullopt}).title, "my own song");

    const std::vector<uint8_t> notMidi = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(ImportMidi(notMidi, {"x.mid", std::nullopt}).ok);
}
