#include "levels/MidiFile.h"
#include "levels/MidiTestFile.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

#include <random>

using namespace Quaverly::Utils;
using namespace Quaverly::Testing;

namespace {
class MidiFileTest : public KeyfallTest {
protected:
    // Hundreds of rejections are logged on purpose; captures still see them.
    void SetUp() override {
        KeyfallTest::SetUp();
        Log::SetConsoleEnabled(false);
    }
    void TearDown() override {
        Log::SetConsoleEnabled(true);
        KeyfallTest::TearDown();
    }
};

std::vector<uint8_t> Header(uint32_t length, uint16_t format, uint16_t tracks, uint16_t division) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    AppendBigEndian(out, length, 4);
    AppendBigEndian(out, format, 2);
    AppendBigEndian(out, tracks, 2);
    AppendBigEndian(out, division, 2);
    return out;
}

std::vector<uint8_t> TrackChunk(std::vector<uint8_t> body) {
    std::vector<uint8_t> out{'M', 'T', 'r', 'k'};
    AppendBigEndian(out, uint32_t(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
}  // namespace

TEST_F(MidiFileTest, ReadsEventsWithAbsoluteTicksRunningStatusAndNoteOnZeroAsNoteOff) {
    MidiTestTrack conductor;
    conductor.TrackName(0, "song").Tempo(0, 600000).TimeSignature(0, 3, 3);
    MidiTestTrack notes;
    notes.NoteOn(10, 60, 90, 2)
        .Event(20, {62, 80})                           // running status: another note-on
        .Event(30, {0xF0, 0x03, 0x7E, 0x7F, 0xF7})     // sysex, skipped
        .Event(40, {60, 0})                            // running status survives sysex; velocity 0 = note-off
        .Event(50, {0xB2, 7, 100})                     // control change
        .Event(50, {0xC2, 5})                          // program change: one data byte
        .Event(60, {0x82, 62, 0})
        .Tempo(70, 400000);
    auto bytes = BuildMidiFile({conductor, notes}, 96);
    // An unknown chunk between the tracks is skipped.
    bytes.insert(bytes.begin() + 14, {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2});

    auto result = MidiFile::Read(bytes);
    ASSERT_TRUE(result) << result.reason;
    const MidiFile& file = *result.file;
    EXPECT_EQ(file.Format(), 1);
    EXPECT_EQ(file.TicksPerQuarterNote(), 96);
    ASSERT_EQ(file.Tracks().size(), 2u);

    const auto& c = file.Tracks()[0].events;  // the name is skipped
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].metaKind, MidiMetaKind::Tempo);
    EXPECT_EQ(c[0].parameters[0], 600000u);
    EXPECT_EQ(c[1].metaKind, MidiMetaKind::TimeSignature);
    EXPECT_EQ(c[1].parameters[0], 3u);
    EXPECT_EQ(c[1].parameters[1], 3u);
    EXPECT_EQ(c[1].parameters[2], 24u);
    EXPECT_EQ(c[1].parameters[3], 8u);
    EXPECT_EQ(c[2].metaKind, MidiMetaKind::EndOfTrack);

    const auto& e = file.Tracks()[1].events;
    ASSERT_EQ(e.size(), 8u);
    struct Expected {
        uint64_t tick;
        MidiChannelKind kind;
        uint8_t d1, d2;
    } expected[] = {
        {10, MidiChannelKind::NoteOn, 60, 90},        {20, MidiChannelKind::NoteOn, 62, 80},
        {40, MidiChannelKind::NoteOff, 60, 0},        {50, MidiChannelKind::ControlChange, 7, 100},
        {50, MidiChannelKind::ProgramChange, 5, 0},   {60, MidiChannelKind::NoteOff, 62, 0},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e[i].absoluteTick, expected[i].tick);
        EXPECT_EQ(e[i].channelKind, expected[i].kind);
        EXPECT_EQ(e[i].metaKind, MidiMetaKind::None);
        EXPECT_EQ(e[i].channel, 2);
        EXPECT_EQ(e[i].data1, expected[i].d1);
        EXPECT_EQ(e[i].data2, expected[i].d2);
    }
    EXPECT_EQ(e[6].metaKind, MidiMetaKind::Tempo);
    EXPECT_EQ(e[6].absoluteTick, 70u);

    // Meta query: tracks in file order, then events; the later track's earlier-tick tempo comes after.
    auto tempos = file.GetMetaEvents(MidiMetaKind::Tempo);
    ASSERT_EQ(tempos.size(), 2u);
    EXPECT_EQ(tempos[0].parameters[0], 600000u);
    EXPECT_EQ(tempos[1].parameters[0], 400000u);
    EXPECT_EQ(file.FirstMetaEvent(MidiMetaKind::Tempo)->parameters[0], 600000u);
    EXPECT_EQ(file.GetMetaEvents(MidiMetaKind::EndOfTrack).size(), 2u);
}

TEST_F(MidiFileTest, FormatZeroLongDeltasAndBytesAfterEndOfTrack) {
    MidiTestTrack track;
    track.NoteOn(0x0FFFFFFF, 60).NoteOff(0x0FFFFFFF + 0x0FFFFFFFull, 60).EndOfTrack(0x1FFFFFFFull);
    track.Event(0x1FFFFFFFull, {0x90, 1, 1});  // after the end of the track: not part of it
    auto bytes = BuildMidiFile({track}, 480, 0, false);
    auto result = MidiFile::Read(bytes);
    ASSERT_TRUE(result) << result.reason;
    const auto& e = result.file->Tracks()[0].events;
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].absoluteTick, 0x0FFFFFFFu);
    EXPECT_EQ(e[1].absoluteTick, 0x1FFFFFFEull);
    EXPECT_EQ(e[2].metaKind, MidiMetaKind::EndOfTrack);
    // A header longer than six bytes is accepted; the extra bytes are skipped.
    auto longHeader = Concat(Concat(Header(8, 0, 1, 480), {0xAA, 0xBB}), TrackChunk({0x00, 0x90, 60, 100}));
    auto longResult = MidiFile::Read(longHeader);
    ASSERT_TRUE(longResult) << longResult.reason;
    EXPECT_EQ(longResult.file->Tracks()[0].events.size(), 1u);
}

TEST_F(MidiFileTest, MalformedFilesAreRejectedWithAReason) {
    const auto good = TrackChunk({0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    const auto header = Header(6, 1, 1, 480);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        MidiReadError error;
    } cases[] = {
        {"empty", {}, MidiReadError::MissingHeader},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, MidiReadError::MissingHeader},
        {"header id only", {'M', 'T', 'h', 'd'}, MidiReadError::TruncatedChunk},
        {"header cut off", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, MidiReadError::TruncatedChunk},
        {"header too short", Concat(Header(4, 1, 1, 480), good), MidiReadError::BadHeader},
        {"header length past end", Header(0x7FFFFFFF, 1, 1, 480), MidiReadError::TruncatedChunk},
        {"format 2", Concat(Header(6, 2, 1, 480), good), MidiReadError::UnsupportedFormat},
        {"format 7", Concat(Header(6, 7, 1, 480), good), MidiReadError::UnsupportedFormat},
        {"SMPTE division", Concat(Header(6, 1, 1, 0xE728), good), MidiReadError::SmpteDivision},
        {"zero division", Concat(Header(6, 1, 1, 0), good), MidiReadError::BadHeader},
        {"no tracks declared", Header(6, 1, 0, 480), MidiReadError::BadHeader},
        {"format 0 with two tracks", Concat(Concat(Header(6, 0, 2, 480), good), good), MidiReadError::BadHeader},
        {"missing track", Concat(Header(6, 1, 2, 480), good), MidiReadError::MissingTracks},
        {"chunk header cut off", Concat(header, {'M', 'T', 'r', 'k', 0, 0}), MidiReadError::TruncatedChunk},
        {"track length past end", Concat(header, {'M', 'T', 'r', 'k', 0, 0, 0, 50, 0, 0x90, 60, 100}),
         MidiReadError::TruncatedChunk},
        {"huge track length", Concat(header, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0}), MidiReadError::TruncatedChunk},
        {"delta of five bytes", Concat(header, TrackChunk({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})),
         MidiReadError::BadVariableLength},
        {"delta cut off", Concat(header, TrackChunk({0x00, 0x90, 60, 100, 0x81})), MidiReadError::BadVariableLength},
        {"status cut off", Concat(header, TrackChunk({0x00})), MidiReadError::BadEvent},
        {"note cut off", Concat(header, TrackChunk({0x00, 0x90, 60})), MidiReadError::BadEvent},
        {"program change cut off", Concat(header, TrackChunk({0x00, 0xC0})), MidiReadError::BadEvent},
        {"data byte without status", Concat(header, TrackChunk({0x00, 60, 100})), MidiReadError::BadEvent},
        {"data byte above 127", Concat(header, TrackChunk({0x00, 0x90, 60, 0xC0})), MidiReadError::BadEvent},
        {"system common status", Concat(header, TrackChunk({0x00, 0xF2, 1, 1})), MidiReadError::BadEvent},
        {"meta type cut off", Concat(header, TrackChunk({0x00, 0xFF})), MidiReadError::BadEvent},
        {"meta length bad", Concat(header, TrackChunk({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})),
         MidiReadError::BadVariableLength},
        {"meta past end", Concat(header, TrackChunk({0x00, 0xFF, 0x01, 0x10, 'a'})), MidiReadError::BadEvent},
        {"tempo of two bytes", Concat(header, TrackChunk({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1})), MidiReadError::BadEvent},
        {"tempo of zero", Concat(header, TrackChunk({0x00, 0xFF, 0x51, 0x03, 0, 0, 0})), MidiReadError::BadEvent},
        {"time signature of three bytes", Concat(header, TrackChunk({0x00, 0xFF, 0x58, 0x03, 4, 2, 24})),
         MidiReadError::BadEvent},
        {"sysex past end", Concat(header, TrackChunk({0x00, 0xF0, 0x20, 0x7E})), MidiReadError::BadEvent},
        {"sysex length bad", Concat(header, TrackChunk({0x00, 0xF7, 0x80})), MidiReadError::BadVariableLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto result = MidiFile::Read(c.bytes);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error) << result.reason;
        EXPECT_FALSE(result.reason.empty());
        EXPECT_TRUE(log.Contains(LogLevel::Warning, "MIDI file rejected"));
        EXPECT_TRUE(log.Contains(result.reason));
    }
    // The good pieces themselves read fine.
    EXPECT_TRUE(MidiFile::Read(Concat(header, good)));
}

TEST_F(MidiFileTest, RandomBytesAndEveryTruncationFailCleanly) {
    MidiTestTrack track;
    track.Tempo(0, 500000).NoteOn(0, 60).NoteOff(480, 60).Event(480, {0xF0, 2, 1, 0xF7}).NoteOn(960, 62).NoteOff(1000, 62);
    const auto bytes = BuildMidiFile({track, track});
    ASSERT_TRUE(MidiFile::Read(bytes));
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        EXPECT_FALSE(MidiFile::Read(cut)) << "cut at " << n;
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> noise(rng() % 64);
        for (auto& b : noise) b = uint8_t(rng());
        if (round % 2) noise.insert(noise.begin(), bytes.begin(), bytes.begin() + 22);  // valid header and track id
        MidiFile::Read(noise);  // must not crash or read out of bounds (run under the sanitizers by the fuzzer)
    }
}
