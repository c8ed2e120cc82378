#include "levels/NoteData.h"

#include "data/JsonFields.h"

#include <algorithm>

namespace Quaverly::Keyfall {

std::shared_ptr<NoteArena> NoteArena::Create(size_t expected) {
    auto arena = std::make_shared<NoteArena>();
    if (expected > 0) {
        arena->blocks.push_back(std::make_unique<NoteData[]>(expected));
        arena->lastBlockSize = expected;
    }
    return arena;
}

std::shared_ptr<NoteData> NoteArena::Add(const std::shared_ptr<NoteArena>& arena, const NoteData& note) {
    NoteArena& a = *arena;
    if (a.lastBlockUsed == a.lastBlockSize) {
        const size_t size = std::max(MIN_BLOCK, a.count);  // blocks double, as a vector would
        a.blocks.push_back(std::make_unique<NoteData[]>(size));
        a.lastBlockSize = size;
        a.lastBlockUsed = 0;
    }
    NoteData* slot = &a.blocks.back()[a.lastBlockUsed++];
    *slot = note;
    ++a.count;
    return std::shared_ptr<NoteData>(arena, slot);
}

void SortNotesByTimeAppear(NoteList& notes) {
    std::stable_sort(notes.begin(), notes.end(),
                     [](const std::shared_ptr<NoteData>& a, const std::shared_ptr<NoteData>& b) {
                         return a->timeAppear < b->timeAppear;
                     });
}

#define KEYFALL_NOTE_FIELDS(F) F(timeAppear) F(nodeID) F(duration) F(durationInTick) F(tickAppear) F(volume)

void to_json(nlohmann::ordered_json& json, const NoteData& note) {
    json = nlohmann::ordered_json::object();
#define F(field) JsonFields::Write(json, #field, note.field);
    KEYFALL_NOTE_FIELDS(F)
#undef F
}

void from_json(const nlohmann::ordered_json& json, NoteData& note) {
    note = NoteData{};
#define F(field) JsonFields::Read(json, #field, note.field);
    KEYFALL_NOTE_FIELDS(F)
#undef F
}

#undef KEYFALL_NOTE_FIELDS

}  // namespace Quaverly::Keyfall
