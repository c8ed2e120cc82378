/*
 * Checks a Standard MIDI File in memory and turns it into a MidiFile, or into an error with a
 * reason. Both public entry points go through MidiFileReader, which walks the chunks with a Cursor
 * and decodes each declared track once, to check it and to collect its meta events. Only the
 * offset and length of each track body are kept, so channel events are decoded again from the
 * bytes when asked for. That second pass ignores decoding errors, so it relies on the check made
 * here and on the bytes staying unchanged.
 */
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
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new error lacks its text.
    return "unknown";
}

namespace {

// A cursor over a byte range that never reads past its end.
struct Cursor {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    // Needs pos <= size, or the unsigned subtraction wraps to a huge count. The methods here keep
    // to that; code that moves pos directly must check first.
    size_t Remaining() const { return size - pos; }
    bool AtEnd() const { return pos >= size; }
    bool ReadByte(uint8_t& out) {
        if (pos >= size) return false;
        out = data[pos++];
        return true;
    }
    // Big-endian, all or nothing: when too few bytes remain, neither pos nor out changes. The
    // bytes 01 E0 give 1 * 256 + 224 = 480. A count above 4 would push the first bytes out of the
    // 32-bit result.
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

using MidiDecoding::Failure;

// Only peeks: the caller steps over the four id bytes itself. The array of 5 is four letters plus
// the terminating zero, so an id of another length does not compile.
bool IsChunk(const Cursor& c, const char (&id)[5]) {
    return c.Remaining() >= 4 && c.data[c.pos] == uint8_t(id[0]) && c.data[c.pos + 1] == uint8_t(id[1]) &&
           c.data[c.pos + 2] == uint8_t(id[2]) && c.data[c.pos + 3] == uint8_t(id[3]);
}

}  // namespace

// Keeps the meta events the game asks for; channel events are only checked.
struct MetaCollector {
    std::vector<MidiEvent>& metas;
    void Channel(uint64_t, uint8_t, uint8_t, uint8_t) {}
    void Meta(const MidiEvent& event) { metas.push_back(event); }
};

// A friend of MidiFile, whose default constructor is private.
class MidiFileReader {
public:
    static MidiReadResult Read(std::span<const uint8_t> bytes, bool inPlace) {
        MidiFile file;
        std::optional<Failure> failure = ReadInto(bytes, file);
        MidiReadResult result;
        if (failure) {
            // Logged before the reason is moved into the result.
            Log::Warning("MIDI file rejected ({}): {}", ToString(failure->error), failure->reason);
            result.error = failure->error;
            result.reason = std::move(failure->reason);
            return result;
        }
        // Bytes() picks the view unless it is empty. A file that gets this far has at least a
        // 14-byte header and an 8-byte track chunk header, so its view is never empty.
        if (inPlace) file.view = bytes;
        else file.owned.assign(bytes.begin(), bytes.end());
        result.file = std::move(file);
        return result;
    }

private:
    // Fills `file` as it goes, so after a failure it may be half filled; Read then drops it.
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
        // These reads cannot fail: at least 6 header bytes are known to remain.
        c.ReadBE(2, format);
        c.ReadBE(2, trackCount);
        c.ReadBE(2, division);
        c.Skip(headerLength - 6);  // later versions of the standard may lengthen the header

        if (format == 2) return Failure{MidiReadError::UnsupportedFormat, "format 2 (independent sequences) is not supported"};
        if (format > 2) return Failure{MidiReadError::UnsupportedFormat, fmt::format("unknown format {}", format)};
        // The top bit of the 16-bit division marks SMPTE timing: 0x01E0 (480 ticks) passes, 0xE728
        // does not.
        if (division & 0x8000) return Failure{MidiReadError::SmpteDivision, "division in SMPTE frames is not supported"};
        if (division == 0) return Failure{MidiReadError::BadHeader, "division is 0 ticks per quarter note"};
        if (trackCount == 0) return Failure{MidiReadError::BadHeader, "the header declares no tracks"};
        if (format == 0 && trackCount != 1)
            return Failure{MidiReadError::BadHeader, fmt::format("format 0 with {} tracks", trackCount)};

        file.format = static_cast<uint16_t>(format);
        file.division = static_cast<uint16_t>(division);

        // Track chunks in order; chunks of other types are skipped, as the standard asks.
        // Whatever follows the last declared track is ignored.
        while (file.trackBodies.size() < trackCount) {
            if (c.AtEnd())
                return Failure{MidiReadError::MissingTracks,
                               fmt::format("the header declares {} tracks, the file holds {}", trackCount, file.trackBodies.size())};
            if (c.Remaining() < 8)
                return Failure{MidiReadError::TruncatedChunk, fmt::format("chunk header cut off at byte {}", c.pos)};
            const bool isTrack = IsChunk(c, "MTrk");
            const size_t chunkStart = c.pos;
            c.pos += 4;
            uint32_t length = 0;
            c.ReadBE(4, length);
            // Compared with what remains, not by adding length to pos, which could wrap where
            // size_t has 32 bits.
            if (c.Remaining() < length)
                return Failure{MidiReadError::TruncatedChunk,
                               fmt::format("chunk at byte {} declares {} bytes, only {} remain", chunkStart, length,
                                           c.Remaining())};
            if (isTrack) {
                MetaCollector sink{file.metaEvents};
                if (auto failure = MidiDecoding::DecodeTrack(c.data + c.pos, length, sink)) {
                    // The body is not yet stored, so the size is this track's index, counted from
                    // 0 over MTrk chunks only.
                    failure->reason = fmt::format("track {}: {}", file.trackBodies.size(), failure->reason);
                    return failure;
                }
                // An offset from the start of the file, not a pointer, so it fits the owned copy
                // and the view alike.
                file.trackBodies.push_back({c.pos, length});
            }
            // Moves by the declared length, wherever in the body the decoder stopped.
            c.pos += length;
        }
        return std::nullopt;
    }
};

MidiReadResult MidiFile::Read(std::span<const uint8_t> bytes) { return MidiFileReader::Read(bytes, false); }

MidiReadResult MidiFile::ReadInPlace(std::span<const uint8_t> bytes) { return MidiFileReader::Read(bytes, true); }

// The first call fills mutable members although the method is const, so threads sharing a file
// must not make that call at the same time.
const std::vector<MidiTrack>& MidiFile::Tracks() const {
    if (!decoded) {
        tracks.assign(trackBodies.size(), {});
        for (size_t t = 0; t < trackBodies.size(); ++t) {
            // A note event takes three bytes or more (delta and two data bytes under running
            // status): one allocation for the whole track.
            tracks[t].events.reserve(trackBodies[t].length / 3 + 1);
            ForEachEvent(t, [&](const MidiEvent& event) { tracks[t].events.push_back(event); });
        }
        // Set last: if an allocation throws above, the next call starts over with fresh tracks.
        decoded = true;
    }
    return tracks;
}

std::vector<MidiEvent> MidiFile::GetMetaEvents(MidiMetaKind kind) const {
    std::vector<MidiEvent> found;
    for (const MidiEvent& event : metaEvents)
        if (event.metaKind == kind && event.channelKind == MidiChannelKind::None) found.push_back(event);
    return found;
}

// The pointer leads into metaEvents, so it must not be used after the MidiFile is gone;
// GetMetaEvents returns copies instead.
const MidiEvent* MidiFile::FirstMetaEvent(MidiMetaKind kind) const {
    for (const MidiEvent& event : metaEvents)
        if (event.metaKind == kind && event.channelKind == MidiChannelKind::None) return &event;
    return nullptr;
}

}  // namespace Quaverly::Utils
