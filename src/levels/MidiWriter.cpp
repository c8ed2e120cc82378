#include "levels/MidiWriter.h"

#include <algorithm>

namespace Quaverly::Keyfall {

namespace {
enum Rank { RANK_META = 0, RANK_PROGRAM = 1, RANK_NOTE_OFF = 2, RANK_NOTE_ON = 3, RANK_LATE_OFF = 4 };

void PutVarLen(std::vector<uint8_t>& out, uint64_t value) {
    // MIDI variable-length numbers carry at most 28 bits.
    value &= 0x0FFFFFFF;
    uint8_t buffer[4];
    int count = 0;
    do {
        buffer[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 0) {
        --count;
        out.push_back(static_cast<uint8_t>(buffer[count] | (count > 0 ? 0x80 : 0)));
    }
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutBig16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
}  // namespace

void MidiTrackWriter::Add(uint64_t tick, int rank, std::vector<uint8_t> bytes) {
    events.push_back(Event{tick, rank, events.size(), std::move(bytes)});
}

void MidiTrackWriter::Text(uint64_t tick, uint8_t metaType, std::string_view text) {
    std::vector<uint8_t> bytes{0xFF, metaType};
    PutVarLen(bytes, text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    Add(tick, RANK_META, std::move(bytes));
}

void MidiTrackWriter::Tempo(uint64_t tick, uint32_t mpqn) {
    Add(tick, RANK_META,
        {0xFF, 0x51, 0x03, static_cast<uint8_t>(mpqn >> 16), static_cast<uint8_t>(mpqn >> 8),
         static_cast<uint8_t>(mpqn)});
}

void MidiTrackWriter::TimeSignature(uint64_t tick, uint8_t numerator, uint8_t denominatorExponent) {
    // 24 MIDI clocks per metronome click and 8 thirty-seconds per quarter: the usual values.
    Add(tick, RANK_META, {0xFF, 0x58, 0x04, numerator, denominatorExponent, 24, 8});
}

void MidiTrackWriter::KeySignature(uint64_t tick, int sharps, bool minor) {
    Add(tick, RANK_META,
        {0xFF, 0x59, 0x02, static_cast<uint8_t>(static_cast<int8_t>(sharps)), static_cast<uint8_t>(minor ? 1 : 0)});
}

void MidiTrackWriter::Program(uint64_t tick, uint8_t channel, uint8_t program) {
    Add(tick, RANK_PROGRAM, {static_cast<uint8_t>(0xC0 | (channel & 0x0F)), static_cast<uint8_t>(program & 0x7F)});
}

void MidiTrackWriter::Note(uint64_t tick, uint64_t length, uint8_t channel, uint8_t key, uint8_t velocity) {
    channel &= 0x0F;
    key &= 0x7F;
    velocity = std::clamp<uint8_t>(velocity, 1, 127);  // velocity 0 would read as a note-off
    Add(tick, RANK_NOTE_ON, {static_cast<uint8_t>(0x90 | channel), key, velocity});
    // A zero-length note must still end after it starts, or a reader would pair the off with
    // an earlier note of the same pitch.
    Add(tick + length, length == 0 ? RANK_LATE_OFF : RANK_NOTE_OFF,
        {static_cast<uint8_t>(0x80 | channel), key, 0});
    ++noteCount;
}

std::vector<uint8_t> MidiTrackWriter::Encode() const {
    std::vector<const Event*> order;
    order.reserve(events.size());
    for (const Event& e : events) order.push_back(&e);
    std::sort(order.begin(), order.end(), [](const Event* a, const Event* b) {
        if (a->tick != b->tick) return a->tick < b->tick;
        if (a->rank != b->rank) return a->rank < b->rank;
        return a->seq < b->seq;
    });

    std::vector<uint8_t> body;
    uint64_t last = 0;
    for (const Event* e : order) {
        PutVarLen(body, e->tick - last);
        last = e->tick;
        body.insert(body.end(), e->bytes.begin(), e->bytes.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});

    std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
    PutBig32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

std::vector<uint8_t> EncodeMidiFile(uint16_t format, uint16_t ticksPerQuarter,
                                    const std::vector<MidiTrackWriter>& tracks) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    PutBig16(out, format);
    PutBig16(out, static_cast<uint16_t>(tracks.size()));
    PutBig16(out, ticksPerQuarter & 0x7FFF);
    for (const MidiTrackWriter& track : tracks) {
        std::vector<uint8_t> chunk = track.Encode();
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

}  // namespace Quaverly::Keyfall
