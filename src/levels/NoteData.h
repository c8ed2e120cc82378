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

// Where the notes of a track or of a tile file live: a few large blocks that never move, so a
// note keeps its address for the arena's life. The pointers handed out share the arena's
// ownership (no allocation per note), and the arena lasts as long as any list, tile or the
// piano still holds one of its notes.
class NoteArena {
public:
    // `expected` notes go into the first block; more notes open further blocks.
    static std::shared_ptr<NoteArena> Create(size_t expected = 0);
    // A copy of `note` in the arena.
    static std::shared_ptr<NoteData> Add(const std::shared_ptr<NoteArena>& arena, const NoteData& note);

    size_t Size() const { return count; }

private:
    static constexpr size_t MIN_BLOCK = 1024;
    std::vector<std::unique_ptr<NoteData[]>> blocks;
    size_t lastBlockSize = 0;  // notes the last block holds
    size_t lastBlockUsed = 0;
    size_t count = 0;
};

// Orders a list by ascending timeAppear; notes that start together keep their order, so the
// tiles built from the list are the same on every machine.
void SortNotesByTimeAppear(NoteList& notes);

// JSON keys are the field names; reading never throws.
void to_json(nlohmann::ordered_json& json, const NoteData& note);
void from_json(const nlohmann::ordered_json& json, NoteData& note);

}  // namespace Quaverly::Keyfall
