#pragma once
// A small Standard MIDI File writer for the content tools (song compiler, importer).
// Events are collected per track with absolute ticks and encoded in a fixed order, so the
// same song always gives the same bytes (the shipped .mid files are compared against fresh
// builds).
#include <cstdint>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

class MidiTrackWriter {
public:
    void Text(uint64_t tick, uint8_t metaType, std::string_view text);  // 0x01 text, 0x02 copyright, 0x03 track name
    void Tempo(uint64_t tick, uint32_t microsecondsPerQuarter);
    // denominatorExponent: 2 = quarter notes, 3 = eighth notes.
    void TimeSignature(uint64_t tick, uint8_t numerator, uint8_t denominatorExponent);
    // sharps > 0, flats < 0.
    void KeySignature(uint64_t tick, int sharps, bool minor);
    void Program(uint64_t tick, uint8_t channel, uint8_t program);
    void Note(uint64_t tick, uint64_t length, uint8_t channel, uint8_t key, uint8_t velocity);

    size_t NoteCount() const { return noteCount; }
    // The MTrk chunk: delta times, no running status, end of track at the last event's tick.
    std::vector<uint8_t> Encode() const;

private:
    struct Event {
        uint64_t tick;
        int rank;       // order within one tick: meta, program, note-off, note-on, late note-off
        uint64_t seq;   // insertion order breaks the remaining ties
        std::vector<uint8_t> bytes;
    };
    void Add(uint64_t tick, int rank, std::vector<uint8_t> bytes);
    std::vector<Event> events;
    size_t noteCount = 0;
};

// Whole file: "MThd" header (format, track count, ticks per quarter) followed by the tracks.
std::vector<uint8_t> EncodeMidiFile(uint16_t format, uint16_t ticksPerQuarter,
                                    const std::vector<MidiTrackWriter>& tracks);

}  // namespace Quaverly::Keyfall
