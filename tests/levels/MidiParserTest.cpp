#include "levels/MidiParser.h"
#include "levels/MidiTestFile.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

#include <cmath>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Testing;

namespace {
class MidiParserTest : public KeyfallTest {
protected:
    MidiData Parse(const std::vector<uint8_t>& bytes, const std::vector<int32_t>* tracks = nullptr) {
        MidiData data;
        EXPECT_TRUE(MidiParser::ParseNotesData(bytes, data, tracks));
        return data;
    }
};
}  // namespace

TEST_F(MidiParserTest, WorkedExample) {
    MidiTestTrack track;
    track.Tempo(0, 500000).NoteOn(960, 60, 100).NoteOff(1440, 60);
    MidiData data = Parse(BuildMidiFile({track}, 480, 0));
    EXPECT_EQ(data.beatsPerMinute, 120.0f);
    EXPECT_EQ(data.denominator, 2);
    EXPECT_EQ(data.deltaTickPerQuarterNote, 480.0f);
    ASSERT_EQ(data.notesData.size(), 1u);
    ASSERT_EQ(data.notesData[0].size(), 1u);
    const NoteData& n = *data.notesData[0][0];
    EXPECT_EQ(n.nodeID, 60);
    EXPECT_EQ(n.tickAppear, 960);
    EXPECT_EQ(n.durationInTick, 480);
    EXPECT_EQ(n.timeAppear, 1.0f);
    EXPECT_EQ(n.duration, 0.5f);
    EXPECT_EQ(n.volume, 100.0f / 127.0f);
}

TEST_F(MidiParserTest, PairingFollowsFileOrderWithTheStackRule) {
    MidiTestTrack track;
    track.NoteOn(0, 64).NoteOn(100, 64).NoteOff(200, 64).NoteOff(300, 64)  // overlapping: last in, first out
        .NoteOn(400, 70).NoteOff(400, 70)                                  // same tick: zero length
        .NoteOn(500, 72, 90).NoteOn(600, 72, 0)                            // velocity 0 ends it
        .NoteOn(700, 74, 80, 0).NoteOff(800, 74, 9)                        // channels share the stacks
        .NoteOff(850, 76)                                                  // nothing pending: ignored
        .NoteOn(900, 77).NoteOn(1000, 77).NoteOff(1000, 77)                // on before off at one tick: the new
        .NoteOff(1100, 77)                                                 // one is zero length, the old stays
        .NoteOn(1200, 79);                                                 // never ends: no note
    MidiData data = Parse(BuildMidiFile({track}));
    const NoteList& notes = data.notesData[0];
    struct Expected {
        int32_t node, tick, ticks;
    } expected[] = {{64, 100, 100}, {64, 0, 300}, {70, 400, 0}, {72, 500, 100}, {74, 700, 100}, {77, 1000, 0}, {77, 900, 200}};
    ASSERT_EQ(notes.size(), std::size(expected));
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes[i]->nodeID, expected[i].node);
        EXPECT_EQ(notes[i]->tickAppear, expected[i].tick);
        EXPECT_EQ(notes[i]->durationInTick, expected[i].ticks);
        if (expected[i].ticks == 0) EXPECT_EQ(notes[i]->duration, 0.0f);
        else EXPECT_GT(notes[i]->duration, 0.0f);
    }
    EXPECT_EQ(notes[3]->volume, 90.0f / 127.0f);
}

TEST_F(MidiParserTest, TempoAndTimeSignatureRules) {
    struct Case {
        const char* name;
        std::vector<MidiTestTrack> tracks;
        float bpm;
        int32_t denominator;
        float secondsPerTick;  // checked on a note at tick 480
    };
    std::vector<Case> cases;
    {
        MidiTestTrack t;
        t.TimeSignature(0, 6, 3).NoteOn(480, 60).NoteOff(960, 60);
        cases.push_back({"no tempo, eighth-note signature", {t}, 120.0f, 3, 0.5f / 480.0f});
    }
    {
        MidiTestTrack t;
        t.Tempo(0, 500000).TimeSignature(0, 6, 3).NoteOn(480, 60).NoteOff(960, 60);
        cases.push_back({"eighth-note beats count double", {t}, 240.0f, 3, 0.5f / 480.0f});
    }
    {
        MidiTestTrack t;
        t.Tempo(0, 600000).NoteOn(480, 60).Tempo(500, 300000).NoteOff(960, 60);
        cases.push_back({"later tempo ignored", {t}, 100.0f, 2, 0.6f / 480.0f});
    }
    {
        MidiTestTrack a, b;
        a.Tempo(100, 400000).TimeSignature(100, 3, 2).NoteOn(480, 60).NoteOff(960, 60);
        b.Tempo(0, 1000000).TimeSignature(0, 2, 1);
        cases.push_back({"first in file order, not earliest tick", {a, b}, 150.0f, 2, 0.4f / 480.0f});
    }
    {
        MidiTestTrack t;  // 60000000 / 495867 = 121 (integer division); 2 x 0.25 x 121 = 60.5 -> 60
        t.Tempo(0, 495867).TimeSignature(0, 2, 1).NoteOn(480, 60).NoteOff(960, 60);
        cases.push_back({"half rounds to even (down)", {t}, 60.0f, 1, (495867.0f / 1000000.0f) / 480.0f});
    }
    {
        MidiTestTrack t;  // 60000000 / 487804 = 123; 61.5 -> 62
        t.Tempo(0, 487804).TimeSignature(0, 2, 1).NoteOn(480, 60).NoteOff(960, 60);
        cases.push_back({"half rounds to even (up)", {t}, 62.0f, 1, (487804.0f / 1000000.0f) / 480.0f});
    }
    {
        MidiTestTrack t;  // 60000000 / 700000 = 85 (remainder dropped before the float product)
        t.Tempo(0, 700000).NoteOn(480, 60).NoteOff(960, 60);
        cases.push_back({"integer division first", {t}, 85.0f, 2, 0.7f / 480.0f});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MidiData data = Parse(BuildMidiFile(c.tracks));
        EXPECT_EQ(data.beatsPerMinute, c.bpm);
        EXPECT_EQ(data.denominator, c.denominator);
        ASSERT_EQ(data.notesData[0].size(), 1u);
        EXPECT_EQ(data.notesData[0][0]->timeAppear, c.secondsPerTick * 480.0f);
        EXPECT_EQ(data.notesData[0][0]->duration, c.secondsPerTick * 480.0f);
    }
}

TEST_F(MidiParserTest, TracksAndTheirSelection) {
    MidiTestTrack heard, rhythm, empty;
    heard.NoteOn(0, 48).NoteOff(10, 48);
    rhythm.NoteOn(0, 60).NoteOff(20, 60).NoteOn(20, 62).NoteOff(30, 62);
    empty.TrackName(0, "lyrics");
    const auto bytes = BuildMidiFile({heard, rhythm, empty});

    MidiData all = Parse(bytes);
    ASSERT_EQ(all.notesData.size(), 3u);
    EXPECT_EQ(all.notesData[0].size(), 1u);
    EXPECT_EQ(all.notesData[1].size(), 2u);
    EXPECT_TRUE(all.notesData[2].empty());

    std::vector<int32_t> only{MidiParser::NoteTrack};
    MidiData one = Parse(bytes, &only);
    ASSERT_EQ(one.notesData.size(), 1u);
    EXPECT_EQ(one.notesData.count(1), 1u);
}

TEST_F(MidiParserTest, FarTicksKeepTheirLow32BitsAndSaturatingLengths) {
    MidiTestTrack t;
    const uint64_t start = (1ull << 32) + 5;
    uint64_t tick = 0;
    while (tick + 0x0FFFFFFF < start) t.Event(tick += 0x0FFFFFFF, {0xFF, 0x01, 0x00});  // text events to get far
    t.NoteOn(start, 60).NoteOff(start + 7, 60);
    t.NoteOn(start + 10, 61);
    tick = start + 10;
    while (tick < start + 10 + (3ull << 30)) t.Event(tick += 0x0FFFFFFF, {0xFF, 0x01, 0x00});
    t.NoteOff(tick, 61);
    MidiData data = Parse(BuildMidiFile({t}));
    ASSERT_EQ(data.notesData[0].size(), 2u);
    EXPECT_EQ(data.notesData[0][0]->tickAppear, 5);
    EXPECT_EQ(data.notesData[0][0]->durationInTick, 7);
    EXPECT_EQ(data.notesData[0][1]->durationInTick, INT32_MAX);  // longer than 2^31 ticks
}

TEST_F(MidiParserTest, RejectedFileLeavesNoTrackLists) {
    Quaverly::Utils::LogCapture log;
    MidiData data;
    data.notesData[0] = {std::make_shared<NoteData>()};
    const std::vector<uint8_t> garbage{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x81, 0x00};
    EXPECT_FALSE(MidiParser::ParseNotesData(garbage, data));
    EXPECT_TRUE(data.notesData.empty());
    EXPECT_TRUE(log.Contains("SMPTE"));
}

// A track's notes are kept side by side in one store, in list order, and a note still held
// elsewhere (a tile, the piano) keeps that store alive after the lists are gone.
TEST_F(MidiParserTest, NotesOfATrackShareOneStore) {
    MidiTestTrack track;
    for (uint32_t i = 0; i < 3000; ++i) track.NoteOn(i * 10, 60 + i % 12).NoteOff(i * 10 + 5, 60 + i % 12);
    std::shared_ptr<NoteData> kept;
    {
        MidiData data = Parse(BuildMidiFile({track}));
        const NoteList& notes = data.notesData[0];
        ASSERT_EQ(notes.size(), 3000u);
        for (size_t i = 1; i < notes.size(); ++i) ASSERT_EQ(notes[i].get(), notes[i - 1].get() + 1) << i;
        kept = notes[2999];
    }
    EXPECT_EQ(kept->tickAppear, 29990);
    EXPECT_EQ(kept->durationInTick, 5);

    // Beyond the first block the store grows by blocks that never move.
    auto arena = NoteArena::Create(2);
    std::vector<std::shared_ptr<NoteData>> added;
    for (int32_t i = 0; i < 5000; ++i) added.push_back(NoteArena::Add(arena, NoteData{0.0f, i % 128, 0.0f, 0, i, 0.0f}));
    arena.reset();
    for (int32_t i = 0; i < 5000; ++i) ASSERT_EQ(added[i]->tickAppear, i);
}
