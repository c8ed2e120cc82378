#include "gameplay/SongDifficulty.h"

#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"

#include <algorithm>
#include <memory>

namespace Quaverly::Keyfall {

SongDifficulty MeasureDifficulty(const std::vector<TileData>& tiles, float speedModifier) {
    SongDifficulty result;
    if (tiles.empty()) return result;
    float first = tiles.front().startTime, end = 0.0f;
    size_t pairs = 0, held = 0;
    for (const TileData& tile : tiles) {
        first = std::min(first, tile.startTime);
        end = std::max(end, tile.startTime + tile.duration);
        if (tile.subType == TileType::Dual) ++pairs;
        if (tile.type == TileType::LongNote) ++held;
    }
    const float count = static_cast<float>(tiles.size());
    const float seconds = std::max(end - first, 0.001f);
    // A faster song factor scrolls the same tiles past in less time.
    result.touchesPerSecond = count / seconds * (speedModifier > 0.0f ? speedModifier : 1.0f);
    result.pairShare = static_cast<float>(pairs) / count;
    result.longShare = static_cast<float>(held) / count;
    result.effort = result.touchesPerSecond * (1.0f + result.pairShare + result.longShare / 4.0f);
    result.mark = 1;
    for (float bound : DIFFICULTY_MARK_EFFORT)
        if (result.effort >= bound) ++result.mark;
    return result;
}

std::optional<std::vector<TileData>> PrepareSongTiles(const std::vector<uint8_t>& bytes, int32_t tickPerTile,
                                                      std::string* reason) {
    auto fail = [&](std::string why) -> std::optional<std::vector<TileData>> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    if (tickPerTile <= 0) return fail("no ticks per tile");
    auto read = Utils::MidiFile::Read(bytes);
    if (!read) return fail("not a usable MIDI file: " + read.reason);
    MidiData midi;
    MidiParser::ParseNotesData(*read.file, midi);
    if (!midi.notesData.count(MidiParser::NoteTrack)) return fail("has no track 1 (the rhythm line)");

    auto level = std::make_shared<LevelDataModel>();
    level->songData.tickPerTile = tickPerTile;
    level->playbackData = midi.notesData[MidiParser::PlaybackTrack];
    level->noteData = midi.notesData[MidiParser::NoteTrack];
    level->BPM = midi.beatsPerMinute;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);
    level->denominator = midi.denominator;
    SortNotesByTimeAppear(level->noteData);
    SortNotesByTimeAppear(level->playbackData);

    KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    if (gameplay.listTilesData.empty()) return fail("makes no tiles");
    return gameplay.listTilesData;
}

}  // namespace Quaverly::Keyfall
