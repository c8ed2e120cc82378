#pragma once
// The event decoder of one track chunk, shared by the reader's check of a whole file and by
// whoever walks a checked file's events (the note extraction, the event lists). A sink gets
// each event as it is decoded, so nothing is stored unless the sink keeps it:
//   void Channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2);
//   void Meta(const MidiEvent& event);  // tempo, time signature, end of track
#include "levels/MidiFile.h"

#include <spdlog/fmt/fmt.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Quaverly::Utils::MidiDecoding {

struct Failure {
    MidiReadError error;
    std::string reason;
};

// Up to four bytes, seven bits each; the standard caps the value at 0x0FFFFFFF.
inline bool ReadVariableLength(const uint8_t* data, size_t size, size_t& pos, uint32_t& out) {
    if (pos < size && (data[pos] & 0x80) == 0) {  // most deltas are one byte
        out = data[pos++];
        return true;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= size) return false;
        const uint8_t b = data[pos++];
        out = (out << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

inline MidiChannelKind ChannelKind(uint8_t status, uint8_t velocity) {
    switch (status & 0xF0) {
        case 0x80: return MidiChannelKind::NoteOff;
        case 0x90: return velocity == 0 ? MidiChannelKind::NoteOff : MidiChannelKind::NoteOn;
        case 0xA0: return MidiChannelKind::PolyphonicPressure;
        case 0xB0: return MidiChannelKind::ControlChange;
        case 0xC0: return MidiChannelKind::ProgramChange;
        case 0xD0: return MidiChannelKind::ChannelPressure;
        default: return MidiChannelKind::PitchBend;
    }
}

// Decodes the events of one track body; the failure of the first bad event, if any. Sysex and
// meta events other than tempo, time signature and end of track are skipped; decoding stops at
// the end-of-track event (anything after it in the chunk is not part of the track).
template <class Sink>
std::optional<Failure> DecodeTrack(const uint8_t* data, size_t size, Sink& sink) {
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    size_t pos = 0;
    while (pos < size) {
        const size_t eventStart = pos;
        uint32_t delta = 0;
        if (!ReadVariableLength(data, size, pos, delta))
            return Failure{MidiReadError::BadVariableLength, fmt::format("bad delta time at byte {}", eventStart)};
        tick += delta;
        if (pos >= size) return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};
        uint8_t status = data[pos++];

        if (status < 0xF0) {
            // The common case: a channel event, often under running status.
            uint8_t data1 = 0;
            if (status & 0x80) {
                runningStatus = status;
                if (pos >= size) return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};
                data1 = data[pos++];
            } else {
                // Running status: this byte is already the first data byte. Meta and sysex events
                // leave it in place; a file never relies on that, and keeping it accepts lax writers.
                if (runningStatus == 0)
                    return Failure{MidiReadError::BadEvent, fmt::format("data byte without a status at byte {}", eventStart)};
                data1 = status;
                status = runningStatus;
            }
            const uint8_t high = status & 0xF0;
            uint8_t data2 = 0;
            if (high != 0xC0 && high != 0xD0) {
                if (pos >= size) return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};
                data2 = data[pos++];
            }
            if ((data1 | data2) & 0x80)
                return Failure{MidiReadError::BadEvent, fmt::format("data byte above 127 at byte {}", eventStart)};
            sink.Channel(tick, status, data1, data2);
            continue;
        }

        if (status == 0xFF) {
            if (pos >= size) return Failure{MidiReadError::BadEvent, fmt::format("meta event cut off at byte {}", eventStart)};
            const uint8_t type = data[pos++];
            uint32_t length = 0;
            if (!ReadVariableLength(data, size, pos, length))
                return Failure{MidiReadError::BadVariableLength, fmt::format("bad meta length at byte {}", eventStart)};
            if (size - pos < length)
                return Failure{MidiReadError::BadEvent,
                               fmt::format("meta event at byte {} declares {} bytes, only {} remain", eventStart, length,
                                           size - pos)};
            const uint8_t* payload = data + pos;
            pos += length;
            MidiEvent event;
            event.absoluteTick = tick;
            if (type == 0x51) {
                if (length != 3)
                    return Failure{MidiReadError::BadEvent, fmt::format("tempo event with {} bytes at byte {}", length, eventStart)};
                event.metaKind = MidiMetaKind::Tempo;
                event.parameters[0] = (uint32_t(payload[0]) << 16) | (uint32_t(payload[1]) << 8) | payload[2];
                if (event.parameters[0] == 0)
                    return Failure{MidiReadError::BadEvent, fmt::format("tempo of 0 microseconds at byte {}", eventStart)};
            } else if (type == 0x58) {
                if (length != 4)
                    return Failure{MidiReadError::BadEvent,
                                   fmt::format("time signature with {} bytes at byte {}", length, eventStart)};
                event.metaKind = MidiMetaKind::TimeSignature;
                for (int i = 0; i < 4; ++i) event.parameters[i] = payload[i];
            } else if (type == 0x2F) {
                event.metaKind = MidiMetaKind::EndOfTrack;
                sink.Meta(event);
                return std::nullopt;
            } else {
                continue;  // text, key signature, sequencer data...: not needed
            }
            sink.Meta(event);
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            uint32_t length = 0;
            if (!ReadVariableLength(data, size, pos, length))
                return Failure{MidiReadError::BadVariableLength, fmt::format("bad sysex length at byte {}", eventStart)};
            if (size - pos < length)
                return Failure{MidiReadError::BadEvent, fmt::format("sysex at byte {} runs past the track", eventStart)};
            pos += length;
            continue;
        }
        return Failure{MidiReadError::BadEvent,
                       fmt::format("status byte 0x{:02X} at byte {} is not allowed in a file", status, eventStart)};
    }
    // A track that ends without its end-of-track event is accepted as long as no event is cut off.
    return std::nullopt;
}

// Builds the event a list holds from what the decoder delivers.
inline MidiEvent ChannelEvent(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
    MidiEvent event;
    event.absoluteTick = tick;
    event.channelKind = ChannelKind(status, data2);
    event.channel = status & 0x0F;
    event.data1 = data1;
    event.data2 = data2;
    return event;
}

}  // namespace Quaverly::Utils::MidiDecoding
