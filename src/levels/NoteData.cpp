#include "levels/NoteData.h"

#include "data/JsonFields.h"

#include <algorithm>

namespace Quaverly::Keyfall {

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
