#pragma once
// A small, strict Standard MIDI File reader (formats 0 and 1, division in ticks per quarter note).
//
// Song files come from servers and from players, so every length is checked against the buffer:
// a malformed file gives a failure result with a reason (also logged), never a crash or an
// out-of-bounds read. Sysex and meta events other than tempo, time signature and end of track
// are skipped; channel events are kept with their absolute tick (the running sum of deltas).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Quaverly::Utils {

// The kind of a channel event; None for meta events.
enum class MidiChannelKind : uint8_t {
    None,
    NoteOff,  // also a note-on with velocity 0
    NoteOn,
    PolyphonicPressure,
    ControlChange,
    ProgramChange,
    ChannelPressure,
    PitchBend,
};

// The kind of a meta event; None for channel events.
enum class MidiMetaKind : uint8_t {
    None,
    Tempo,          // parameters[0]: microseconds per quarter note
    TimeSignature,  // parameters: numerator, denominator exponent, clocks per click, 32nds per quarter
    EndOfTrack,
};

struct MidiEvent {
    uint64_t absoluteTick = 0;
    MidiChannelKind channelKind = MidiChannelKind::None;
    MidiMetaKind metaKind = MidiMetaKind::None;
    uint8_t channel = 0;  // 0-15, channel events only
    uint8_t data1 = 0;    // note number for note events
    uint8_t data2 = 0;    // velocity for note events
    uint32_t parameters[4] = {0, 0, 0, 0};

    bool IsMeta() const { return metaKind != MidiMetaKind::None; }
};

struct MidiTrack {
    std::vector<MidiEvent> events;  // in file order
};

enum class MidiReadError {
    None,
    MissingHeader,       // no "MThd" chunk at the start
    BadHeader,           // header too short, zero division, track count not fitting the format
    UnsupportedFormat,   // format 2 (independent sequences)
    SmpteDivision,       // division in SMPTE frames: not supported
    TruncatedChunk,      // a chunk header or a track's declared length runs past the end
    MissingTracks,       // fewer track chunks than the header declares
    BadVariableLength,   // a variable-length number longer than four bytes or cut off
    BadEvent,            // an event cut off, a data byte without a status, a bad meta length...
};

struct MidiReadResult;

class MidiFile {
public:
    // Reads a whole file. On failure the reason is logged (as a warning) and returned.
    static MidiReadResult Read(std::span<const uint8_t> bytes);

    uint16_t Format() const { return format; }
    // The header's division; always ticks per quarter note (SMPTE files are rejected).
    uint16_t TicksPerQuarterNote() const { return division; }
    const std::vector<MidiTrack>& Tracks() const { return tracks; }

    // Every meta event of that kind, tracks in file order and each track's events in file order.
    std::vector<MidiEvent> GetMetaEvents(MidiMetaKind kind) const;
    // The first of them in that same order, or null.
    const MidiEvent* FirstMetaEvent(MidiMetaKind kind) const;

private:
    MidiFile() = default;
    friend class MidiFileReader;
    uint16_t format = 0;
    uint16_t division = 0;
    std::vector<MidiTrack> tracks;
};

struct MidiReadResult {
    std::optional<MidiFile> file;  // set on success
    MidiReadError error = MidiReadError::None;
    std::string reason;  // empty on success

    explicit operator bool() const;
};

inline MidiReadResult::operator bool() const { return file.has_value(); }

const char* ToString(MidiReadError error);

}  // namespace Quaverly::Utils
