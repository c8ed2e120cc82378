#include "levels/MidiParser.h"

#include "levels/MidiFile.h"
#include "platform/Log.h"

#include <cmath>
#include <limits>
#include <algorithm>
#include <array>

namespace Quaverly::Keyfall {
namespace {
constexpr uint32_t DEFAULT_MPQN = 500000;  // 120 quarter notes per minute
constexpr int32_t DEFAULT_DENOMINATOR = 2;
constexpr float DEFAULT_BPM = 120.0f;
constexpr size_t TRACK_NOTE_CAPACITY = 100;

// Float to int32 truncating toward zero; a value beyond the range saturates rather than being
// undefined (only a crafted file gets there: ticks past 2^31).
int32_t TruncateToInt32(float value) {
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
}  // namespace

float MidiParser::BeatsPerMinute(uint32_t microsecondsPerQuarterNote, int32_t denominator) {
    if (microsecondsPerQuarterNote == 0) return DEFAULT_BPM;  // the reader rejects a zero tempo
    const uint32_t quarterNotesPerMinute = 60000000u / microsecondsPerQuarterNote;
    const float beats = std::ldexp(1.0f, denominator) * 0.25f * static_cast<float>(quarterNotesPerMinute);
    return std::nearbyint(beats);  // the default rounding mode sends halves to the even neighbour
}

bool MidiParser::ParseNotesData(std::span<const uint8_t> midiData, MidiData& levelData,
                                const std::vector<int32_t>* tracksToParse) {
    // The bytes outlive the extraction: no copy of the file.
    Utils::MidiReadResult read = Utils::MidiFile::ReadInPlace(midiData);
    if (!read) {
        levelData.notesData.clear();
        return false;
    }
    ParseNotesData(*read.file, levelData, tracksToParse);
    return true;
}

void MidiParser::ParseNotesData(const Utils::MidiFile& file, MidiData& levelData,
                                const std::vector<int32_t>* tracksToParse) {
    using Utils::MidiChannelKind;
    using Utils::MidiMetaKind;

    int32_t denominator = DEFAULT_DENOMINATOR;
    if (const auto* signature = file.FirstMetaEvent(MidiMetaKind::TimeSignature))
        denominator = static_cast<int32_t>(signature->parameters[1]);

    uint32_t mpqn = DEFAULT_MPQN;
    float bpm = DEFAULT_BPM;
    if (const auto* tempo = file.FirstMetaEvent(MidiMetaKind::Tempo)) {
        mpqn = tempo->parameters[0];
        bpm = BeatsPerMinute(mpqn, denominator);
    }

    const uint16_t division = file.TicksPerQuarterNote();
    levelData.beatsPerMinute = bpm;
    levelData.denominator = denominator;
    levelData.deltaTickPerQuarterNote = static_cast<float>(division);
    levelData.notesData = {};

    // One tempo for the whole song: tempo changes after the first are not followed.
    const float secondsPerTick = (static_cast<float>(mpqn) / 1000000.0f) / static_cast<float>(division);

    for (size_t t = 0; t < file.TrackCount(); ++t) {
        const auto index = static_cast<int32_t>(t);
        if (tracksToParse) {
            bool wanted = false;
            for (int32_t w : *tracksToParse) wanted = wanted || w == index;
            if (!wanted) continue;
        }
        // The events are decoded straight from the file's bytes, twice: once to count the
        // note-offs (each makes at most one note, so the note store and the list are sized
        // once), once to pair them.
        size_t noteOffs = 0;
        file.ForEachEvent(t, [&](const Utils::MidiEvent& event) {
            noteOffs += event.channelKind == MidiChannelKind::NoteOff;
        });
        auto arena = NoteArena::Create(noteOffs);
        NoteList notes;
        notes.reserve(std::max(TRACK_NOTE_CAPACITY, noteOffs));
        // Pending note-ons per note number (0-127, the reader rejects larger data bytes),
        // newest last. Channels share the stacks.
        struct Pending {
            uint64_t tick;
            uint8_t velocity;
        };
        std::array<std::vector<Pending>, 128> pending;
        file.ForEachEvent(t, [&](const Utils::MidiEvent& event) {
            if (event.channelKind == MidiChannelKind::NoteOn) {
                pending[event.data1 & 0x7F].push_back({event.absoluteTick, event.data2});
            } else if (event.channelKind == MidiChannelKind::NoteOff) {
                auto& stack = pending[event.data1 & 0x7F];
                if (stack.empty()) return;  // nothing to end: ignored
                const Pending on = stack.back();
                stack.pop_back();
                const uint64_t ticks = event.absoluteTick - on.tick;
                const float tickSpan = static_cast<float>(ticks);
                NoteData note;
                note.nodeID = event.data1;
                note.tickAppear = static_cast<int32_t>(static_cast<uint32_t>(on.tick));
                note.durationInTick = TruncateToInt32(tickSpan);
                note.duration = ticks > 0 ? secondsPerTick * tickSpan : 0.0f;
                note.timeAppear = secondsPerTick * static_cast<float>(on.tick);
                note.volume = static_cast<float>(on.velocity) / 127.0f;
                notes.push_back(NoteArena::Add(arena, note));
            }
        });
        // Note-ons still pending here never ended: they make no note.
        levelData.notesData.emplace(index, std::move(notes));
    }
}

}  // namespace Quaverly::Keyfall
