#pragma once
// One note of a song, and the note lists that carry a song's tracks through the game.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace Quaverly::Keyfall {

// Filled once by the extractor and never changed afterwards; the level, its tiles and the
// piano share the same objects.
struct NoteData {
    float timeAppear = 0.0f;     // start in seconds from the start of the song
    int32_t nodeID = 0;          // MIDI note number (60 = middle C)
    float duration = 0.0f;       // seconds; 0 when the note has no length in ticks
    int32_t durationInTick = 0;  // note-off tick minus note-on tick, never negative
    int32_t tickAppear = 0;      // start in ticks from the start of its track
    float volume = 0.0f;         // note-on velocity / 127
};

using NoteList = std::vector<std::shared_ptr<NoteData>>;

// Orders a list by ascending timeAppear; notes that start together keep their order, so the
// tiles built from the list are the same on every machine.
void SortNotesByTimeAppear(NoteList& notes);

// JSON keys are the field names; reading never throws.
void to_json(nlohmann::ordered_json& json, const NoteData& note);
void from_json(const nlohmann::ordered_json& json, NoteData& note);

}  // namespace Quaverly::Keyfall
