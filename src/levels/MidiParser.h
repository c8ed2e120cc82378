#pragma once
// Turns the bytes of a song's MIDI file into one note list per track, with times in seconds and
// ticks. Synchronous, and keeps no state between calls.
#include "levels/NoteData.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Quaverly::Utils {
class MidiFile;
}

namespace Quaverly::Keyfall {

// The result of one extraction.
struct MidiData {
    std::string songName;  // not filled by the extractor
    float beatsPerMinute = 0.0f;  // beats of the time-signature denominator per minute
    float deltaTickPerQuarterNote = 0.0f;  // the header's division
    int32_t denominator = 0;  // time-signature denominator as a power of two (2 = quarter notes)
    float delay = 0.0f;  // not filled by the extractor
    std::map<int32_t, NoteList> notesData;  // track index (0-based, file order) -> its notes
};

class MidiParser {
public:
    // The two tracks of a song file.
    static constexpr int32_t PlaybackTrack = 0;
    static constexpr int32_t NoteTrack = 1;

    // Fills levelData's tempo, denominator, division and a fresh notesData from the file:
    // one list per track (also for tracks without notes), or only for the tracks listed in
    // tracksToParse when it is given. Each list holds the notes in the order of their note-offs.
    // A file the MIDI reader rejects leaves notesData empty (the reason is logged) and gives false.
    static bool ParseNotesData(std::span<const uint8_t> midiData, MidiData& levelData,
                               const std::vector<int32_t>* tracksToParse = nullptr);
    // The same from a file already read (tools that report the reader's reason themselves).
    static void ParseNotesData(const Utils::MidiFile& file, MidiData& levelData,
                               const std::vector<int32_t>* tracksToParse = nullptr);

    // 2^denominator x 0.25 x (60000000 / mpqn), the division in unsigned 32-bit integers and
    // the rest in 32-bit float, rounded to the nearest integer (halves to even).
    static float BeatsPerMinute(uint32_t microsecondsPerQuarterNote, int32_t denominator);
};

}  // namespace Quaverly::Keyfall
