#include "levels/MidiFile.h"

#include "platform/Log.h"

#include <spdlog/fmt/fmt.h>

namespace Quaverly::Utils {

const char* ToString(MidiReadError error) {
    switch (error) {
        case MidiReadError::None: return "none";
        case MidiReadError::MissingHeader: return "missing header";
        case MidiReadError::BadHeader: return "bad header";
        case MidiReadError::UnsupportedFormat: return "unsupported format";
        case MidiReadError::SmpteDivision: return "SMPTE division";
        case MidiReadError::TruncatedChunk: return "truncated chunk";
        case MidiReadError::MissingTracks: return "missing tracks";
        case MidiReadError::BadVariableLength: return "bad variable-length number";
        case MidiReadError::BadEvent: return "bad event";
    }
    return "unknown";
}

namespace {

// A cursor over a byte range that never reads past its end.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    size_t Remaining() const { return size - pos; }
    bool AtEnd() const { return pos >= size; }
    bool ReadByte(uint8_t& out) {
        if (pos >= size) return false;
        out = data[pos++];
        return true;
    }
    bool ReadBE(size_t count, uint32_t& out) {
        if (Remaining() < count) return false;
        out = 0;
        for (size_t i = 0; i < count; ++i) out = (out << 8) | data[pos++];
        return true;
    }
    bool Skip(size_t count) {
        if (Remaining() < count) return false;
        pos += count;
        return true;
    }
};

struct Failure {
    MidiReadError error;
    std::string reason;
};

// Up to four bytes, seven bits each; the standard caps the value at 0x0FFFFFFF.
bool ReadVariableLength(Cursor& c, uint32_t& out) {
    // Most deltas are a single byte.
    if (c.pos < c.size && (c.data[c.pos] & 0x80) == 0) {
        out = c.data[c.pos++];
        return true;
    }
    out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (!c.ReadByte(b)) return false;
        out = (out << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) return true;
    }
    return false;
}

bool IsChunk(const Cursor& c, const char (&id)[5]) {
    return c.Remaining() >= 4 && c.data[c.pos] == uint8_t(id[0]) && c.data[c.pos + 1] == uint8_t(id[1]) &&
           c.data[c.pos + 2] == uint8_t(id[2]) && c.data[c.pos + 3] == uint8_t(id[3]);
}

}  // namespace

class MidiFileReader {
public:
    static MidiReadResult Read(std::span<const uint8_t> bytes) {
        MidiFile file;
        std::optional<Failure> failure = ReadInto(bytes, file);
        MidiReadResult result;
        if (failure) {
            Log::Warning("MIDI file rejected ({}): {}", ToString(failure->error), failure->reason);
            result.error = failure->error;
            result.reason = std::move(failure->reason);
            return result;
        }
        result.file = std::move(file);
        return result;
    }

private:
    static std::optional<Failure> ReadInto(std::span<const uint8_t> bytes, MidiFile& file) {
        Cursor c{bytes.data(), bytes.size()};
        if (!IsChunk(c, "MThd")) return Failure{MidiReadError::MissingHeader, "the file does not start with an MThd chunk"};
        c.pos += 4;
        uint32_t headerLength = 0;
        if (!c.ReadBE(4, headerLength)) return Failure{MidiReadError::TruncatedChunk, "the header chunk is cut off"};
        if (headerLength < 6) return Failure{MidiReadError::BadHeader, fmt::format("header length {} is below 6", headerLength)};
        if (c.Remaining() < headerLength)
            return Failure{MidiReadError::TruncatedChunk,
                           fmt::format("header length {} runs past the end of the file", headerLength)};
        uint32_t format = 0, trackCount = 0, division = 0;
        c.ReadBE(2, format);
        c.ReadBE(2, trackCount);
        c.ReadBE(2, division);
        c.Skip(headerLength - 6);  // later versions of the standard may lengthen the header

        if (format == 2) return Failure{MidiReadError::UnsupportedFormat, "format 2 (independent sequences) is not supported"};
        if (format > 2) return Failure{MidiReadError::UnsupportedFormat, fmt::format("unknown format {}", format)};
        if (division & 0x8000) return Failure{MidiReadError::SmpteDivision, "division in SMPTE frames is not supported"};
        if (division == 0) return Failure{MidiReadError::BadHeader, "division is 0 ticks per quarter note"};
        if (trackCount == 0) return Failure{MidiReadError::BadHeader, "the header declares no tracks"};
        if (format == 0 && trackCount != 1)
            return Failure{MidiReadError::BadHeader, fmt::format("format 0 with {} tracks", trackCount)};

        file.format = static_cast<uint16_t>(format);
        file.division = static_cast<uint16_t>(division);

        // Track chunks in order; chunks of other types are skipped, as the standard asks.
        // Whatever follows the last declared track is ignored.
        while (file.tracks.size() < trackCount) {
            if (c.AtEnd())
                return Failure{MidiReadError::MissingTracks,
                               fmt::format("the header declares {} tracks, the file holds {}", trackCount, file.tracks.size())};
            if (c.Remaining() < 8)
                return Failure{MidiReadError::TruncatedChunk, fmt::format("chunk header cut off at byte {}", c.pos)};
            const bool isTrack = IsChunk(c, "MTrk");
            const size_t chunkStart = c.pos;
            c.pos += 4;
            uint32_t length = 0;
            c.ReadBE(4, length);
            if (c.Remaining() < length)
                return Failure{MidiReadError::TruncatedChunk,
                               fmt::format("chunk at byte {} declares {} bytes, only {} remain", chunkStart, length,
                                           c.Remaining())};
            if (isTrack) {
                MidiTrack track;
                // A note event takes three bytes or more (delta, two data bytes under running
                // status), so this is about the event count: one allocation instead of a dozen
                // growing copies for a long track.
                track.events.reserve(length / 3 + 1);
                Cursor body{c.data + c.pos, length};
                if (auto failure = ReadTrack(body, track)) {
                    failure->reason = fmt::format("track {}: {}", file.tracks.size(), failure->reason);
                    return failure;
                }
                file.tracks.push_back(std::move(track));
            }
            c.pos += length;
        }
        return std::nullopt;
    }

    static std::optional<Failure> ReadTrack(Cursor& c, MidiTrack& track) {
        uint64_t tick = 0;
        uint8_t runningStatus = 0;
        while (!c.AtEnd()) {
            const size_t eventStart = c.pos;
            uint32_t delta = 0;
            if (!ReadVariableLength(c, delta))
                return Failure{MidiReadError::BadVariableLength, fmt::format("bad delta time at byte {}", eventStart)};
            tick += delta;

            uint8_t status = 0;
            if (!c.ReadByte(status)) return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};

            if (status == 0xFF) {
                uint8_t type = 0;
                uint32_t length = 0;
                if (!c.ReadByte(type)) return Failure{MidiReadError::BadEvent, fmt::format("meta event cut off at byte {}", eventStart)};
                if (!ReadVariableLength(c, length))
                    return Failure{MidiReadError::BadVariableLength, fmt::format("bad meta length at byte {}", eventStart)};
                if (c.Remaining() < length)
                    return Failure{MidiReadError::BadEvent,
                                   fmt::format("meta event at byte {} declares {} bytes, only {} remain", eventStart, length,
                                               c.Remaining())};
                const uint8_t* payload = c.data + c.pos;
                c.pos += length;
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
                    track.events.push_back(event);
                    return std::nullopt;  // anything after it in the chunk is not part of the track
                } else {
                    continue;  // text, key signature, sequencer data...: not needed
                }
                track.events.push_back(event);
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!ReadVariableLength(c, length))
                    return Failure{MidiReadError::BadVariableLength, fmt::format("bad sysex length at byte {}", eventStart)};
                if (!c.Skip(length))
                    return Failure{MidiReadError::BadEvent, fmt::format("sysex at byte {} runs past the track", eventStart)};
                continue;
            }
            if (status > 0xF0)
                return Failure{MidiReadError::BadEvent, fmt::format("status byte 0x{:02X} at byte {} is not allowed in a file", status, eventStart)};

            uint8_t data1 = 0;
            if (status & 0x80) {
                runningStatus = status;
                if (!c.ReadByte(data1)) return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};
            } else {
                // Running status: this byte is already the first data byte. Meta and sysex events
                // leave it in place; a file never relies on that, and keeping it accepts lax writers.
                if (runningStatus == 0)
                    return Failure{MidiReadError::BadEvent, fmt::format("data byte without a status at byte {}", eventStart)};
                data1 = status;
                status = runningStatus;
            }
            const uint8_t high = status & 0xF0;
            const bool twoDataBytes = high != 0xC0 && high != 0xD0;
            uint8_t data2 = 0;
            if (twoDataBytes && !c.ReadByte(data2))
                return Failure{MidiReadError::BadEvent, fmt::format("event cut off at byte {}", eventStart)};
            if ((data1 | data2) & 0x80)
                return Failure{MidiReadError::BadEvent, fmt::format("data byte above 127 at byte {}", eventStart)};

            MidiEvent event;
            event.absoluteTick = tick;
            event.channel = status & 0x0F;
            event.data1 = data1;
            event.data2 = data2;
            switch (high) {
                case 0x80: event.channelKind = MidiChannelKind::NoteOff; break;
                case 0x90: event.channelKind = data2 == 0 ? MidiChannelKind::NoteOff : MidiChannelKind::NoteOn; break;
                case 0xA0: event.channelKind = MidiChannelKind::PolyphonicPressure; break;
                case 0xB0: event.channelKind = MidiChannelKind::ControlChange; break;
                case 0xC0: event.channelKind = MidiChannelKind::ProgramChange; break;
                case 0xD0: event.channelKind = MidiChannelKind::ChannelPressure; break;
                default: event.channelKind = MidiChannelKind::PitchBend; break;
            }
            track.events.push_back(event);
        }
        // A track that ends without its end-of-track event is accepted as long as no event is cut off.
        return std::nullopt;
    }
};

MidiReadResult MidiFile::Read(std::span<const uint8_t> bytes) { return MidiFileReader::Read(bytes); }

std::vector<MidiEvent> MidiFile::GetMetaEvents(MidiMetaKind kind) const {
    std::vector<MidiEvent> found;
    for (const MidiTrack& track : tracks)
        for (const MidiEvent& event : track.events)
            if (event.metaKind == kind && event.channelKind == MidiChannelKind::None) found.push_back(event);
    return found;
}

const MidiEvent* MidiFile::FirstMetaEvent(MidiMetaKind kind) const {
    for (const MidiTrack& track : tracks)
        for (const MidiEvent& event : track.events)
            if (event.metaKind == kind && event.channelKind == MidiChannelKind::None) return &event;
    return nullptr;
}

}  // namespace Quaverly::Utils
