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
    // Reads a whole file: every chunk and event is checked, and the bytes are kept (a copy)
    // for the events to be walked later. On failure the reason is logged (as a warning) and
    // returned.
    static MidiReadResult Read(std::span<const uint8_t> bytes);
    // The same without the copy: the file refers to `bytes`, which must outlive it (the note
    // extraction reads a file it holds anyway).
    static MidiReadResult ReadInPlace(std::span<const uint8_t> bytes);

    uint16_t Format() const { return format; }
    // The header's division; always ticks per quarter note (SMPTE files are rejected).
    uint16_t TicksPerQuarterNote() const { return division; }
    size_t TrackCount() const { return trackBodies.size(); }
    // Calls visit(const MidiEvent&) for every event of track `track`, in file order. The events
    // are decoded from the bytes again each time, so nothing is stored for them.
    template <class Visit>
    void ForEachEvent(size_t track, Visit&& visit) const;
    // Every track with its events, decoded on first use and then kept.
    const std::vector<MidiTrack>& Tracks() const;

    // Every meta event of that kind, tracks in file order and each track's events in file order.
    std::vector<MidiEvent> GetMetaEvents(MidiMetaKind kind) const;
    // The first of them in that same order, or null.
    const MidiEvent* FirstMetaEvent(MidiMetaKind kind) const;

private:
    MidiFile() = default;
    friend class MidiFileReader;
    struct Range {
        size_t offset = 0;
        size_t length = 0;
    };
    std::span<const uint8_t> Bytes() const { return view.empty() ? std::span<const uint8_t>(owned) : view; }

    uint16_t format = 0;
    uint16_t division = 0;
    std::vector<uint8_t> owned;     // the file, unless read in place
    std::span<const uint8_t> view;  // the file read in place
    std::vector<Range> trackBodies;
    std::vector<MidiEvent> metaEvents;  // tempo, time signature, end of track, in file order
    mutable std::vector<MidiTrack> tracks;
    mutable bool decoded = false;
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

#include "levels/MidiTrackDecoder.h"

namespace Quaverly::Utils {

template <class Visit>
void MidiFile::ForEachEvent(size_t track, Visit&& visit) const {
    struct Sink {
        Visit& visit;
        void Channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
            visit(MidiDecoding::ChannelEvent(tick, status, data1, data2));
        }
        void Meta(const MidiEvent& event) { visit(event); }
    } sink{visit};
    const Range& range = trackBodies.at(track);
    // The reader checked the track: decoding it again cannot fail.
    (void)MidiDecoding::DecodeTrack(Bytes().data() + range.offset, range.length, sink);
}

}  // namespace Quaverly::Utils
