#pragma once
// Builds Standard MIDI File bytes for tests: tracks of events given at absolute ticks.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Quaverly::Testing {

class MidiTestTrack {
public:
    // Events must come in tick order; each call writes the delta from the previous event.
    MidiTestTrack& NoteOn(uint64_t tick, uint8_t note, uint8_t velocity = 100, uint8_t channel = 0) {
        return Event(tick, {uint8_t(0x90 | channel), note, velocity});
    }
    MidiTestTrack& NoteOff(uint64_t tick, uint8_t note, uint8_t channel = 0) {
        return Event(tick, {uint8_t(0x80 | channel), note, 64});
    }
    MidiTestTrack& Tempo(uint64_t tick, uint32_t mpqn) {
        return Event(tick, {0xFF, 0x51, 0x03, uint8_t(mpqn >> 16), uint8_t(mpqn >> 8), uint8_t(mpqn)});
    }
    MidiTestTrack& TimeSignature(uint64_t tick, uint8_t numerator, uint8_t exponent) {
        return Event(tick, {0xFF, 0x58, 0x04, numerator, exponent, 24, 8});
    }
    MidiTestTrack& TrackName(uint64_t tick, const std::string& name) {
        std::vector<uint8_t> bytes{0xFF, 0x03, uint8_t(name.size())};
        bytes.insert(bytes.end(), name.begin(), name.end());
        return Event(tick, bytes);
    }
    // Any bytes after the delta (running-status data, sysex, broken events).
    MidiTestTrack& Event(uint64_t tick, std::vector<uint8_t> bytes) {
        WriteVariableLength(tick - lastTick);
        lastTick = tick;
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    MidiTestTrack& EndOfTrack(uint64_t tick) { return Event(tick, {0xFF, 0x2F, 0x00}); }
    const std::vector<uint8_t>& Bytes() const { return data; }

private:
    void WriteVariableLength(uint64_t value) {
        uint8_t groups[10];
        int n = 0;
        do {
            groups[n++] = value & 0x7F;
            value >>= 7;
        } while (value && n < 10);
        for (int i = n - 1; i >= 0; --i) data.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
    }
    std::vector<uint8_t> data;
    uint64_t lastTick = 0;
};

inline void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// A whole file; `endTracks` appends an end-of-track event to every track.
inline std::vector<uint8_t> BuildMidiFile(const std::vector<MidiTestTrack>& tracks, uint16_t division = 480,
                                          uint16_t format = 1, bool endTracks = true) {
    std::vector<uint8_t> out{'M', 'T', 'h', 'd'};
    AppendBigEndian(out, 6, 4);
    AppendBigEndian(out, format, 2);
    AppendBigEndian(out, uint32_t(tracks.size()), 2);
    AppendBigEndian(out, division, 2);
    for (const auto& track : tracks) {
        std::vector<uint8_t> body = track.Bytes();
        if (endTracks) body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        AppendBigEndian(out, uint32_t(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace Quaverly::Testing
