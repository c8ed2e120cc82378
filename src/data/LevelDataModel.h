#pragma once
// A song level as a run uses it: the catalog song, its two note lists and its timing. The notes
// themselves are the level reader's (levels/NoteData.h); the session keeps levels here.
#include "data/SongDataModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

struct NoteData;
// The same list levels/NoteData.h names.
using NoteList = std::vector<std::shared_ptr<NoteData>>;

struct LevelDataModel {
    SongDataModel songData;     // the catalog song this level belongs to
    std::string sourceFile;     // the song file it was read from, for a song played by its path
    NoteList playbackData;      // track 0: the notes that are heard
    NoteList noteData;          // track 1: the rhythm line that makes the tiles
    float BPM = 0.0f;           // beats of the time-signature denominator per minute
    int32_t tickPerQuarterNote = 0;
    int32_t denominator = 0;    // time-signature denominator as a power of two
};

}  // namespace Quaverly::Keyfall
