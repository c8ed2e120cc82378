#include "gameplay/KeyfallGamePlay.h"

#include "gameplay/InGameUIController.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "levels/TileFileText.h"
#include "platform/Engine.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quaverly::Keyfall {
using namespace Utils;

namespace {
// Tick sums wrap like the 32-bit integers of the stored tile files instead of overflowing.
int32_t AddTicks(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Float to int32 with out-of-range values held at the limits: a catalog value of some 2e9 ticks
// per tile would otherwise make the conversion undefined.
int32_t ToInt32Saturated(float value) {
    if (!(value > -2147483648.0f)) return std::numeric_limits<int32_t>::min();  // also NaN
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

double RealNow() { return Engine::Instance().GetClock().RealTimeSinceStartup(); }

bool IsSortedByTick(const NoteList& notes) {
    return std::is_sorted(notes.begin(), notes.end(),
                          [](const auto& a, const auto& b) { return a->tickAppear < b->tickAppear; });
}

// Where the playback search from `from` takes its first note. It skips every note that starts
// before tickAppear, so in a list sorted by tick a search for the first note at or after
// tickAppear lands on the same place; this keeps a long song's build linear instead of
// quadratic. Tiles come in rising tick order, so the search starts where the previous one
// ended when that is allowed (everything skipped then was before the previous, smaller tick)
// and gallops forward: a few probes near the last place instead of a search of the whole list.
int32_t FirstCandidate(const NoteList& playback, int32_t tickAppear, size_t from, PlaybackSearchHint& hint) {
    const size_t n = playback.size();
    if (from >= n) return static_cast<int32_t>(from);
    size_t lo = from;
    if (hint.valid && tickAppear >= hint.tick && from >= hint.from && from <= hint.result) lo = hint.result;
    // Invariant: every note in [from, lo) starts before tickAppear; hi is n or starts at or after it.
    size_t hi = n;
    for (size_t step = 1;; step *= 2) {
        const size_t probe = lo + step - 1;
        if (probe >= n) break;
        if (playback[probe]->tickAppear < tickAppear) {
            lo = probe + 1;
        } else {
            hi = probe;
            break;
        }
    }
    auto it = std::lower_bound(playback.begin() + static_cast<std::ptrdiff_t>(lo),
                               playback.begin() + static_cast<std::ptrdiff_t>(hi), tickAppear,
                               [](const std::shared_ptr<NoteData>& note, int32_t tick) { return note->tickAppear < tick; });
    const size_t result = static_cast<size_t>(it - playback.begin());
    hint = {true, from, tickAppear, result};
    return static_cast<int32_t>(result);
}
}  // namespace

KeyfallGamePlay::KeyfallGamePlay() { listTilesData.reserve(TILE_LIST_CAPACITY); }

KeyfallGamePlay::~KeyfallGamePlay() {
    StopTileBuild();
    for (TaskHandle* t : {&speedTask, &loadingTask, &resumeTask, &endlessTask, &recordFadeTask}) StopTask(*t);
    if (InGameUIController::Exists() && InGameUIController::Instance().gameplay == this)
        InGameUIController::Instance().gameplay = nullptr;
}

void KeyfallGamePlay::StopTileBuild() {
    if (tileBuildTask && Engine::Exists()) Scheduler::Main().Stop(tileBuildTask);
    tileBuildTask = {};
}

bool KeyfallGamePlay::IsBuildingTiles() const {
    return tileBuildTask && Engine::Exists() && Scheduler::Main().IsRunning(tileBuildTask);
}

void KeyfallGamePlay::SetLevelData(std::shared_ptr<LevelDataModel> dat) {
    // A build for the previous level would keep writing into the new level's tile list.
    StopTileBuild();
    currentLevelData = std::move(dat);
    if (!currentLevelData) return;
    ticksPerTile = currentLevelData->songData.tickPerTile;
    denominator = currentLevelData->denominator;
    speedModifier = currentLevelData->songData.speedModifier;
    const auto tpt = static_cast<float>(ticksPerTile);
    minTickPerTile = ToInt32Saturated(std::floor((1.0f - tickTolerance) * tpt));
    maxTickPerTile = ToInt32Saturated(std::ceil((tickTolerance + 1.0f) * tpt));
}

void KeyfallGamePlay::SetTilesData(const std::optional<SongTileData>& levelData) {
    if (!levelData || !currentLevelData) return;
    if (levelData->songDataModel.version != currentLevelData->songData.version) return;
    StopTileBuild();
    listTilesData = levelData->titledata;
    ticksPerTile = levelData->songDataModel.tickPerTile;
    currentLevelData->BPM = levelData->BPM;
    denominator = levelData->denominator;
    currentLevelData->denominator = levelData->denominator;
    currentLevelData->tickPerQuarterNote = levelData->tickPerQuarterNote;
}

void KeyfallGamePlay::PrepareTileData(std::function<void(float)> onProgress, std::function<void()> onComplete,
                                      std::function<void(const std::string&)> onError) {
    if (!currentLevelData) {
        Log::Error("Tile preparation without a level");
        if (onError) onError("no level installed");
        return;
    }
    StopTileBuild();
    const double sliceStart = RealNow();
    const SongDataModel& song = currentLevelData->songData;
    std::shared_ptr<TileFileReader> cache;
    if (auto text = SaveBinarySongDataSystem::ReadTileFileText(song.storeID)) {
        cache = std::make_shared<TileFileReader>(std::move(*text));
        // A cache that reads within this frame's budget completes at once.
        while (cache->Step(TILE_FILE_STEP) == TileFileReader::Status::Working && !SliceSpent(sliceStart)) {
        }
        if (cache->State() != TileFileReader::Status::Working && TakeCachedTiles(*cache)) {
            if (onComplete) onComplete();
            return;
        }
        if (cache->State() != TileFileReader::Status::Working) cache.reset();
    }
    tileBuildTask = Scheduler::Main().Start(
        C_PrepareTileData(currentLevelData, std::move(cache), std::move(onProgress), std::move(onComplete)));
}

bool KeyfallGamePlay::SliceSpent(double sliceStart) const {
    // Strictly more than the budget: on a clock that stands still inside a frame, a zero
    // budget still lets the cache file be read or written in one go.
    return RealNow() - sliceStart > tileBuildTimeBudget;
}

bool KeyfallGamePlay::TakeCachedTiles(TileFileReader& reader) {
    const SongDataModel& song = currentLevelData->songData;
    if (reader.State() == TileFileReader::Status::Rejected) {
        SaveBinarySongDataSystem::LogRejectedCache(song.storeID, reader.Reason());
        return false;
    }
    auto cached = reader.Take();
    if (!cached || cached->songDataModel.version != song.version) return false;
    // Only the tiles: the level keeps the timing of its own MIDI file.
    listTilesData = std::move(cached->titledata);
    return true;
}

Task KeyfallGamePlay::C_PrepareTileData(std::shared_ptr<LevelDataModel> level, std::shared_ptr<TileFileReader> cache,
                                        std::function<void(float)> onProgress, std::function<void()> onComplete) {
    // The level is held by the task, so its lists outlive a SetLevelData during the build.
    double sliceStart = RealNow();
    // A cache file given up after part of it was read leaves the bar where it was.
    float reported = 0.0f;
    auto nextFrame = [&](float progress) {
        reported = std::max(reported, progress);
        if (onProgress) onProgress(reported);
        return NextFrame();
    };

    // A long cache file is read over several frames, then used like a short one.
    if (cache) {
        co_await nextFrame(cache->Progress() * BUILD_SHARE);
        sliceStart = RealNow();
        while (cache->Step(TILE_FILE_STEP) == TileFileReader::Status::Working) {
            if (SliceSpent(sliceStart)) {
                co_await nextFrame(cache->Progress() * BUILD_SHARE);
                sliceStart = RealNow();
            }
        }
        if (TakeCachedTiles(*cache)) {
            if (onComplete) onComplete();
            co_return;
        }
        cache.reset();
    }

    const NoteList& noteList = level->noteData;
    const NoteList& playbackList = level->playbackData;
    const auto noteDataCount = static_cast<float>(noteList.size());
    const bool sortedByTick = IsSortedByTick(playbackList);

    listTilesData = {};
    listTilesData.reserve(std::max(TILE_LIST_CAPACITY, noteList.size()));  // a note makes one tile at most
    playbackSearchHint = {};
    // Chords are built until the frame's budget is spent, then the frame loop gets its turn.
    // Where the slices fall changes nothing in the result.
    size_t i = 0;
    while (i < noteList.size()) {
        i = AppendChordTiles(noteList, playbackList, sortedByTick, i);
        if (i < noteList.size() && RealNow() - sliceStart >= tileBuildTimeBudget) {
            co_await nextFrame(static_cast<float>(i) / noteDataCount * BUILD_SHARE);
            sliceStart = RealNow();
        }
    }

    // The cache file: written from the tile list itself (nothing else touches it until
    // onComplete), in steps within the same budget, then stored in one write.
    SongTileData header;
    header.songDataModel = level->songData;
    TileFileWriter writer(header, listTilesData, /*asciiOnly=*/true);
    const auto tileCount = static_cast<float>(std::max<size_t>(listTilesData.size(), 1));
    while (!writer.Step(TILE_FILE_STEP)) {
        if (SliceSpent(sliceStart)) {
            co_await nextFrame(BUILD_SHARE +
                               (1.0f - BUILD_SHARE) * 0.9f * static_cast<float>(writer.TilesWritten()) / tileCount);
            sliceStart = RealNow();
        }
    }
    if (SliceSpent(sliceStart)) {
        co_await nextFrame(BUILD_SHARE + (1.0f - BUILD_SHARE) * 0.9f);
        sliceStart = RealNow();
    }
    // A failed write is logged by the cache; the run goes on with the tiles in memory.
    SaveBinarySongDataSystem::WriteTileFileText(level->songData.storeID, writer.Text());

    co_await NextFrame();
    if (onComplete) onComplete();
}

bool KeyfallGamePlay::BuildTilesData() {
    if (!currentLevelData) return false;
    StopTileBuild();
    std::shared_ptr<LevelDataModel> level = currentLevelData;
    listTilesData = {};
    // A note makes one tile at most.
    listTilesData.reserve(std::max(TILE_LIST_CAPACITY, level->noteData.size()));
    playbackSearchHint = {};
    size_t i = 0;
    const bool sortedByTick = IsSortedByTick(level->playbackData);
    while (i < level->noteData.size()) i = AppendChordTiles(level->noteData, level->playbackData, sortedByTick, i);
    return true;
}

size_t KeyfallGamePlay::AppendChordTiles(const NoteList& noteList, const NoteList& playbackList, bool playbackSortedByTick,
                                         size_t i) {
    const size_t count = noteList.size();
    const size_t currentNoteIndex = i;
    const NoteData& currentNote = *noteList[i];
    const NoteData* nextNote = nullptr;

    // The chord: the notes that start at the same time. nextNote ends up as the first note
    // after it, or, when the chord reaches the end of the list, as its own last note (none for
    // a single note). The shipped tile files were made this way.
    for (;;) {
        ++i;
        if (i >= count) break;
        nextNote = noteList[i].get();
        if (nextNote->timeAppear != currentNote.timeAppear) {
            --i;
            break;
        }
    }
    if (i >= count) i = count - 1;
    const size_t chordSize = i - currentNoteIndex + 1;

    const int32_t tick = currentNote.tickAppear;
    const int32_t half = currentNote.durationInTick / 2;
    const int32_t rangeEnd = nextNote ? nextNote->tickAppear : AddTicks(tick, currentNote.durationInTick);

    for (size_t k = currentNoteIndex; k <= i; ++k) {
        TileData tile;
        tile.type = TileType::Normal;
        tile.startTime = currentNote.timeAppear;
        tile.startTimeInTicks = static_cast<float>(tick);
        tile.soundDelay = 0.0f;

        int32_t start = 0, end = 0;
        if (chordSize == 1) {
            tile.subType = TileType::Normal;
            start = tick;
            end = rangeEnd;
        } else if (chordSize == 2) {
            tile.subType = TileType::Dual;
            if (k % 2 == 0) {
                start = tick;
                end = AddTicks(tick, half);
            } else {
                start = AddTicks(tick, half);
                end = rangeEnd;
                tile.soundDelay = currentNote.duration * 0.5f;
            }
        } else if (chordSize == 3) {
            // Only the first candidate of the chord gets through: afterwards the last tile starts here.
            if (listTilesData.size() < 2 || listTilesData.back().startTimeInTicks == static_cast<float>(tick)) continue;
            tile.subType = TileType::Big;
            start = tick;
            end = rangeEnd;
        } else {
            continue;  // four notes or more: no tile
        }
        if (start < 0 || end < 0) continue;

        // The search starts at the tile's position in the note list, used as a playback-list position.
        AddConcurrentMidiDataByTick(tile, playbackList, start, end,
                                    playbackSortedByTick ? FirstCandidate(playbackList, start, k, playbackSearchHint)
                                                         : static_cast<int32_t>(k));
        tile.durationInTicks = currentNote.durationInTick;
        tile.duration = currentNote.duration;

        if (minTickPerTile <= tile.durationInTicks && tile.durationInTicks <= maxTickPerTile) {
            tile.type = TileType::Normal;
        } else if (tile.durationInTicks > maxTickPerTile) {
            tile.type = TileType::LongNote;  // held
        } else {
            continue;  // too short for a tile
        }
        listTilesData.push_back(std::move(tile));
    }
    return i + 1;
}

int32_t KeyfallGamePlay::AddConcurrentMidiDataByTick(TileData& tile, const NoteList& playbackData, int32_t tickAppear,
                                                     int32_t tickEnd, int32_t startSearchIndex) {
    if (playbackData.empty()) return 0;
    const auto count = static_cast<int32_t>(playbackData.size());
    const int32_t from = std::max(startSearchIndex, 0);
    // Where the search stops and how many notes it takes, first, so that the tile's list is
    // allocated once.
    int32_t stop = -1;
    size_t taken = 0;
    for (int32_t p = from; p < count; ++p) {
        const int32_t t = playbackData[p]->tickAppear;
        if (t == tickAppear) ++taken;
        else if (t < tickAppear) continue;
        else if (t >= tickEnd) {
            stop = p;
            break;
        } else ++taken;
    }
    if (taken == 0) return stop;
    tile.notes.reserve(tile.notes.size() + taken);
    const int32_t end = stop < 0 ? count : stop;
    for (int32_t p = from; p < end; ++p) {
        const std::shared_ptr<NoteData>& n = playbackData[p];
        if (n->tickAppear >= tickAppear) tile.notes.push_back(n);
    }
    return stop;
}

}  // namespace Quaverly::Keyfall
