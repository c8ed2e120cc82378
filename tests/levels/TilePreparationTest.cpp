#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiParser.h"
#include "levels/MidiTestFile.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Scheduler.h"
#include "support/TestEnvironment.h"

#include <random>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Testing;
using Quaverly::Utils::Scheduler;

namespace {
std::shared_ptr<NoteData> MakeNote(int32_t tick, int32_t ticks, int32_t node = 60) {
    auto n = std::make_shared<NoteData>();
    n->tickAppear = tick;
    n->durationInTick = ticks;
    n->timeAppear = static_cast<float>(tick) / 480.0f;
    n->duration = static_cast<float>(ticks) / 480.0f;
    n->nodeID = node;
    n->volume = 0.5f;
    return n;
}

// A song of `chords` chords (singles, pairs, triples, quadruples, short and long notes) with a
// playback list of notes every 60 ticks, both sorted like a parsed level.
void RandomSong(uint32_t seed, int chords, int32_t firstTick, NoteList& notes, NoteList& playback) {
    std::mt19937 rng(seed);
    int32_t tick = firstTick;
    for (int c = 0; c < chords; ++c) {
        const int size = 1 + int(rng() % 10 < 6 ? 0 : rng() % 4);
        const int32_t length = std::array<int32_t, 5>{120, 240, 240, 480, 960}[rng() % 5];
        for (int k = 0; k < size; ++k) notes.push_back(MakeNote(tick, length, 60 + k));
        for (int32_t p = tick; p < tick + length; p += 60) playback.push_back(MakeNote(p, 60, 48 + int(rng() % 3)));
        if (rng() % 4 == 0) playback.push_back(MakeNote(tick, 30, 36));
        tick += length;
    }
    SortNotesByTimeAppear(notes);
    SortNotesByTimeAppear(playback);
}

struct Range {
    int32_t start, end;
};

class TilePreparationTest : public KeyfallTest {
protected:
    std::shared_ptr<LevelDataModel> Level(NoteList notes, NoteList playback = {}, int32_t tickPerTile = 240) {
        auto level = std::make_shared<LevelDataModel>();
        level->songData.storeID = "song1";
        level->songData.name = "Song";
        level->songData.version = 3;
        level->songData.tickPerTile = tickPerTile;
        level->songData.speedModifier = 1.5f;
        level->noteData = std::move(notes);
        level->playbackData = std::move(playback);
        level->BPM = 120.0f;
        level->tickPerQuarterNote = 480;
        level->denominator = 2;
        return level;
    }

    // Builds with a playback list holding one note at every tick, so a tile's notes show its range.
    std::vector<TileData> Build(NoteList notes, int32_t lastTick = 2000) {
        NoteList playback;
        for (int32_t t = 0; t <= lastTick; t += 10) playback.push_back(MakeNote(t, 10, 40));
        gameplay.SetLevelData(Level(std::move(notes), playback));
        EXPECT_TRUE(gameplay.BuildTilesData());
        return gameplay.listTilesData;
    }

    static Range RangeOf(const TileData& tile) {
        if (tile.notes.empty()) return {-1, -1};
        return {tile.notes.front()->tickAppear, tile.notes.back()->tickAppear + 10};
    }

    KeyfallGamePlay gameplay;
};
}  // namespace

TEST_F(TilePreparationTest, TileLimitsFromTheSong) {
    gameplay.SetLevelData(Level({}, {}, 240));
    EXPECT_EQ(gameplay.minTickPerTile, 210);
    EXPECT_EQ(gameplay.maxTickPerTile, 270);
    EXPECT_EQ(gameplay.ticksPerTile, 240);
    EXPECT_EQ(gameplay.speedModifier, 1.5f);
    gameplay.SetLevelData(Level({}, {}, 100));  // 87.5 -> 87, 112.5 -> 113
    EXPECT_EQ(gameplay.minTickPerTile, 87);
    EXPECT_EQ(gameplay.maxTickPerTile, 113);
    gameplay.SetLevelData(Level({}, {}, 2000000000));  // 1.125 x 2e9 does not fit: held at the limit
    EXPECT_EQ(gameplay.minTickPerTile, 1750000000);
    EXPECT_EQ(gameplay.maxTickPerTile, INT32_MAX);
}

TEST_F(TilePreparationTest, SingleNotesShortAndLongTiles) {
    auto tiles = Build({MakeNote(0, 230), MakeNote(240, 240), MakeNote(480, 600), MakeNote(1080, 150), MakeNote(1230, 240)});
    ASSERT_EQ(tiles.size(), 4u);  // the 150-tick note makes no tile
    struct Expected {
        TileType type;
        Range range;
        int32_t ticks;
    } expected[] = {{TileType::Normal, {0, 240}, 230},
                    {TileType::Normal, {240, 480}, 240},
                    {TileType::LongNote, {480, 1080}, 600},
                    {TileType::Normal, {1230, 1470}, 240}};  // last note: its own length
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i].type, expected[i].type);
        EXPECT_EQ(tiles[i].subType, TileType::Normal);
        EXPECT_EQ(RangeOf(tiles[i]).start, expected[i].range.start);
        EXPECT_EQ(RangeOf(tiles[i]).end, expected[i].range.end);
        EXPECT_EQ(tiles[i].durationInTicks, expected[i].ticks);
        EXPECT_EQ(tiles[i].soundDelay, 0.0f);
        EXPECT_EQ(tiles[i].score, 0);
        EXPECT_EQ(tiles[i].startTimeInTicks, static_cast<float>(expected[i].range.start));
    }
    EXPECT_EQ(tiles[2].startTime, 1.0f);
    EXPECT_EQ(tiles[2].duration, 1.25f);
}

TEST_F(TilePreparationTest, TwoNoteChordsSplitTheFirstNoteByParity) {
    // Chord at positions 4 and 5.
    NoteList even{MakeNote(0, 100), MakeNote(100, 100), MakeNote(200, 100), MakeNote(300, 100),
                  MakeNote(400, 240), MakeNote(400, 480), MakeNote(640, 240)};
    auto tiles = Build(even);
    ASSERT_EQ(tiles.size(), 3u);  // 100-tick notes make no tile
    EXPECT_EQ(tiles[0].subType, TileType::Dual);
    EXPECT_EQ(RangeOf(tiles[0]).start, 400);
    EXPECT_EQ(RangeOf(tiles[0]).end, 520);
    EXPECT_EQ(tiles[0].soundDelay, 0.0f);
    EXPECT_EQ(tiles[1].subType, TileType::Dual);
    EXPECT_EQ(RangeOf(tiles[1]).start, 520);
    EXPECT_EQ(RangeOf(tiles[1]).end, 640);
    EXPECT_EQ(tiles[1].soundDelay, 0.25f);  // half of the first note's 0.5 s
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tiles[i].type, TileType::Normal);
        EXPECT_EQ(tiles[i].durationInTicks, 240);  // both from the chord's first note
        EXPECT_EQ(tiles[i].startTimeInTicks, 400.0f);
    }

    // The same chord at positions 5 and 6: the second-half tile comes first.
    NoteList odd = even;
    odd.insert(odd.begin(), MakeNote(0, 100));
    for (size_t i = 1; i < 5; ++i) odd[i] = MakeNote(static_cast<int32_t>(i) * 80, 100);
    tiles = Build(odd);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(RangeOf(tiles[0]).start, 520);
    EXPECT_EQ(tiles[0].soundDelay, 0.25f);
    EXPECT_EQ(RangeOf(tiles[1]).start, 400);
    EXPECT_EQ(tiles[1].soundDelay, 0.0f);
}

TEST_F(TilePreparationTest, ThreeNoteChordsFourNoteChordsAndTheLastChord) {
    // A three-note chord among the first two tiles makes no tile.
    auto tiles = Build({MakeNote(0, 240, 60), MakeNote(0, 240, 64), MakeNote(0, 240, 67), MakeNote(240, 240)});
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].startTimeInTicks, 240.0f);

    // After two tiles one Big tile, then a four-note chord makes none.
    tiles = Build({MakeNote(0, 240), MakeNote(240, 240), MakeNote(480, 240, 60), MakeNote(480, 240, 64),
                   MakeNote(480, 240, 67), MakeNote(720, 240, 60), MakeNote(720, 240, 62), MakeNote(720, 240, 64),
                   MakeNote(720, 240, 65), MakeNote(960, 240)});
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[2].subType, TileType::Big);
    EXPECT_EQ(RangeOf(tiles[2]).start, 480);
    EXPECT_EQ(RangeOf(tiles[2]).end, 720);
    EXPECT_EQ(tiles[3].startTimeInTicks, 960.0f);

    // A pair at the very end (positions 1 and 2): its own last note is nextNote, so the
    // second-half tile (odd position, first in the list) has the range [360, 240) and gets only
    // the playback note starting exactly at 360.
    tiles = Build({MakeNote(0, 240), MakeNote(240, 240), MakeNote(240, 240, 64)});
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(RangeOf(tiles[0]).end, 240);
    EXPECT_EQ(tiles[1].subType, TileType::Dual);
    ASSERT_EQ(tiles[1].notes.size(), 1u);
    EXPECT_EQ(tiles[1].notes[0]->tickAppear, 360);
    EXPECT_EQ(tiles[1].soundDelay, 0.25f);
    EXPECT_EQ(tiles[2].subType, TileType::Dual);
    EXPECT_EQ(RangeOf(tiles[2]).start, 240);
    EXPECT_EQ(RangeOf(tiles[2]).end, 360);
    EXPECT_EQ(tiles[2].durationInTicks, 240);
}

TEST_F(TilePreparationTest, AttachingPlaybackNotes) {
    NoteList playback{MakeNote(0, 10), MakeNote(100, 10), MakeNote(100, 10), MakeNote(150, 10),
                      MakeNote(200, 10), MakeNote(50, 10), MakeNote(300, 10)};
    struct Case {
        int32_t tick, end, from, result;
        std::vector<size_t> attached;  // positions in the playback list
    } cases[] = {
        {100, 200, 0, 4, {1, 2, 3}},        // [100, 200): stops at the note at 200
        {100, 200, 2, 4, {2, 3}},           // earlier positions are never looked at
        {100, 100, 0, 3, {1, 2}},           // empty range: only notes exactly at the start
        {100, 1000, 5, -1, {6}},            // the 50 at position 5 lies before the start: skipped
        {0, 1000, 4, -1, {4, 5, 6}},
        {120, 130, 0, 3, {}},
        {0, 10, 7, -1, {}},                 // start past the end of the list
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tick << ".." << c.end << " from " << c.from);
        TileData tile;
        EXPECT_EQ(KeyfallGamePlay::AddConcurrentMidiDataByTick(tile, playback, c.tick, c.end, c.from), c.result);
        ASSERT_EQ(tile.notes.size(), c.attached.size());
        for (size_t i = 0; i < c.attached.size(); ++i) EXPECT_EQ(tile.notes[i], playback[c.attached[i]]);
    }
    TileData tile;
    EXPECT_EQ(KeyfallGamePlay::AddConcurrentMidiDataByTick(tile, {}, 0, 100, 0), 0);

    // In a build, the search for the tile at note position k starts at playback position k.
    gameplay.SetLevelData(Level({MakeNote(0, 240), MakeNote(240, 240)},
                                {MakeNote(0, 10), MakeNote(250, 10), MakeNote(240, 10), MakeNote(300, 10)}));
    gameplay.BuildTilesData();
    ASSERT_EQ(gameplay.listTilesData.size(), 2u);
    EXPECT_EQ(gameplay.listTilesData[0].notes.size(), 1u);  // stops at the 250
    ASSERT_EQ(gameplay.listTilesData[1].notes.size(), 3u);  // from position 1: 250, 240, 300
    EXPECT_EQ(gameplay.listTilesData[1].notes[0], gameplay.currentLevelData->playbackData[1]);
}

TEST_F(TilePreparationTest, TilesShareTheLevelsNoteObjects) {
    auto tiles = Build({MakeNote(0, 240)}, 200);
    ASSERT_EQ(tiles.size(), 1u);
    ASSERT_FALSE(tiles[0].notes.empty());
    EXPECT_EQ(tiles[0].notes[0].get(), gameplay.currentLevelData->playbackData[0].get());
}

TEST_F(TilePreparationTest, StepwiseBuildMatchesTheWholeBuildAndCaches) {
    NoteList notes, playback;
    RandomSong(11, 300, 0, notes, playback);

    auto level = Level(notes, playback);
    gameplay.SetLevelData(level);
    ASSERT_TRUE(gameplay.BuildTilesData());
    const std::string whole = SerializeSongTileData({level->songData, gameplay.listTilesData});
    ASSERT_GT(gameplay.listTilesData.size(), 150u);

    for (double budget : {0.0, KeyfallGamePlay::MAX_TILE_BUILD_TIME_PER_FRAME}) {
        SCOPED_TRACE(budget);
        std::filesystem::remove(SaveBinarySongDataSystem::GetSavePath("song1"));
        KeyfallGamePlay stepwise;
        stepwise.tileBuildTimeBudget = budget;
        stepwise.SetLevelData(level);
        std::vector<float> progress;
        int completed = 0;
        stepwise.PrepareTileData([&](float p) { progress.push_back(p); }, [&] { ++completed; }, nullptr);
        int frames = 0;
        while (!completed && frames < 10000) {
            Platform().RunFrame();
            ++frames;
        }
        ASSERT_EQ(completed, 1);
        EXPECT_FALSE(stepwise.IsBuildingTiles());
        EXPECT_EQ(SerializeSongTileData({level->songData, stepwise.listTilesData}), whole);
        if (budget == 0.0) {
            // One chord per frame: a suspension after every chord but the last.
            EXPECT_EQ(progress.size(), 299u);
            EXPECT_EQ(frames, 300);
        } else {
            // The virtual clock stands still inside a frame: all in one slice, done a frame later.
            EXPECT_TRUE(progress.empty());
            EXPECT_EQ(frames, 1);
        }
        for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
        for (float p : progress) EXPECT_TRUE(p > 0.0f && p < 1.0f);

        auto cached = SaveBinarySongDataSystem::LoadTileData("song1");
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->songDataModel.version, 3);
        EXPECT_EQ(cached->BPM, 0.0f);
        EXPECT_EQ(cached->tickPerQuarterNote, 0);
        EXPECT_EQ(cached->denominator, 0);
        EXPECT_EQ(SerializeSongTileData({level->songData, cached->titledata}), whole);
    }
}

// A playback list sorted by tick lets the search jump ahead; the tiles must be those of the
// plain search. One stray note at tick 0 at the end makes the list unsorted without changing
// any tile (the song starts later, so the stray note is always skipped).
TEST_F(TilePreparationTest, PlaybackSearchShortcutChangesNoTile) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        NoteList notes, playback;
        RandomSong(seed, 400, 1000, notes, playback);
        gameplay.SetLevelData(Level(notes, playback));
        gameplay.BuildTilesData();
        const std::string fast = SerializeSongTileData({gameplay.currentLevelData->songData, gameplay.listTilesData});

        NoteList unsorted = playback;
        unsorted.push_back(MakeNote(0, 10, 30));
        gameplay.SetLevelData(Level(notes, unsorted));
        gameplay.BuildTilesData();
        EXPECT_EQ(SerializeSongTileData({gameplay.currentLevelData->songData, gameplay.listTilesData}), fast);
        size_t attached = 0;
        for (const auto& tile : gameplay.listTilesData) attached += tile.notes.size();
        EXPECT_GT(attached, 1000u);
    }
}

TEST_F(TilePreparationTest, RealClockSlicesStillGiveTheSameTiles) {
    Quaverly::Utils::Engine::Instance().GetClock().UseVirtualTime(false);
    NoteList notes, playback;
    for (int32_t c = 0; c < 20000; ++c) {
        notes.push_back(MakeNote(c * 240, 240));
        playback.push_back(MakeNote(c * 240, 120, 48));
        playback.push_back(MakeNote(c * 240 + 120, 120, 52));
    }
    auto level = Level(notes, playback);
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    const auto whole = gameplay.listTilesData;

    KeyfallGamePlay stepwise;
    stepwise.tileBuildTimeBudget = 0.0001;
    stepwise.SetLevelData(level);
    bool done = false;
    int suspensions = 0;
    stepwise.PrepareTileData([&](float) { ++suspensions; }, [&] { done = true; }, nullptr);
    ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 1000.0));
    EXPECT_GT(suspensions, 0);  // 20000 chords take far longer than 0.1 ms
    ASSERT_EQ(stepwise.listTilesData.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
        ASSERT_EQ(stepwise.listTilesData[i].notes, whole[i].notes) << i;
        ASSERT_EQ(stepwise.listTilesData[i].startTimeInTicks, whole[i].startTimeInTicks) << i;
    }
}

TEST_F(TilePreparationTest, CacheOfTheSameVersionIsUsedAndAStaleOneRebuilt) {
    auto level = Level({MakeNote(0, 240), MakeNote(240, 240)});
    SongTileData cached;
    cached.songDataModel = level->songData;
    cached.titledata.resize(5);
    cached.BPM = 99.0f;
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(cached, "song1"));

    gameplay.SetLevelData(level);
    bool done = false;
    gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
    EXPECT_TRUE(done);  // at once, no frame needed
    EXPECT_EQ(gameplay.listTilesData.size(), 5u);
    EXPECT_EQ(level->BPM, 120.0f);  // the level keeps its own timing

    cached.songDataModel.version = 2;  // stale
    ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(cached, "song1"));
    done = false;
    gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
    EXPECT_FALSE(done);
    ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 1.0));
    EXPECT_EQ(gameplay.listTilesData.size(), 2u);
    auto rewritten = SaveBinarySongDataSystem::LoadTileData("song1");
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->songDataModel.version, 3);
    EXPECT_EQ(rewritten->titledata.size(), 2u);
}

TEST_F(TilePreparationTest, EmptyNoteListAndAFailedCacheWriteStillComplete) {
    Quaverly::Utils::FileSystem::SetWriteHook([](const auto&, size_t) { return false; });
    gameplay.SetLevelData(Level({}));
    bool done = false;
    gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
    EXPECT_FALSE(done);  // one frame later
    Platform().RunFrame();
    EXPECT_TRUE(done);
    EXPECT_TRUE(gameplay.listTilesData.empty());
    EXPECT_FALSE(SaveBinarySongDataSystem::IsTileDataExist("song1"));

    Quaverly::Utils::FileSystem::SetWriteHook(nullptr);
    done = false;
    gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
    Platform().RunFrame();
    EXPECT_TRUE(done);
    EXPECT_TRUE(SaveBinarySongDataSystem::IsTileDataExist("song1"));
}

TEST_F(TilePreparationTest, ANewLevelStopsARunningBuild) {
    NoteList notes;
    for (int32_t c = 0; c < 50; ++c) notes.push_back(MakeNote(c * 240, 240));
    gameplay.tileBuildTimeBudget = 0.0;
    gameplay.SetLevelData(Level(notes));
    bool firstDone = false;
    gameplay.PrepareTileData(nullptr, [&] { firstDone = true; }, nullptr);
    Platform().RunFrames(5);
    EXPECT_TRUE(gameplay.IsBuildingTiles());

    gameplay.SetLevelData(Level({MakeNote(0, 240)}));
    EXPECT_FALSE(gameplay.IsBuildingTiles());
    bool secondDone = false;
    gameplay.PrepareTileData(nullptr, [&] { secondDone = true; }, nullptr);
    Platform().RunFrames(60);
    EXPECT_FALSE(firstDone);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(gameplay.listTilesData.size(), 1u);

    // A component destroyed mid-build leaves no task behind to touch it.
    auto doomed = std::make_unique<KeyfallGamePlay>();
    doomed->tileBuildTimeBudget = 0.0;
    auto other = Level(notes);
    other->songData.storeID = "song2";  // no cache yet
    doomed->SetLevelData(other);
    doomed->PrepareTileData(nullptr, nullptr, nullptr);
    Platform().RunFrame();
    EXPECT_TRUE(doomed->IsBuildingTiles());
    doomed.reset();
    Platform().RunFrames(60);
    EXPECT_EQ(Scheduler::Main().TaskCount(), 0u);
}

TEST_F(TilePreparationTest, ShippedTilesOfTheSameVersionOnly) {
    auto level = Level({MakeNote(0, 240)});
    gameplay.SetLevelData(level);
    SongTileData shipped;
    shipped.songDataModel = level->songData;
    shipped.songDataModel.tickPerTile = 120;
    shipped.titledata.resize(7);
    shipped.BPM = 90.0f;
    shipped.tickPerQuarterNote = 96;
    shipped.denominator = 3;

    gameplay.SetTilesData(std::nullopt);
    SongTileData other = shipped;
    other.songDataModel.version = 4;
    gameplay.SetTilesData(other);
    EXPECT_TRUE(gameplay.listTilesData.empty());
    EXPECT_EQ(level->BPM, 120.0f);

    gameplay.SetTilesData(shipped);
    EXPECT_EQ(gameplay.listTilesData.size(), 7u);
    EXPECT_EQ(gameplay.ticksPerTile, 120);
    EXPECT_EQ(gameplay.denominator, 3);
    EXPECT_EQ(level->BPM, 90.0f);
    EXPECT_EQ(level->denominator, 3);
    EXPECT_EQ(level->tickPerQuarterNote, 96);
    EXPECT_EQ(gameplay.minTickPerTile, 210);  // limits are not recomputed
}

TEST_F(TilePreparationTest, NoLevelReportsAnError) {
    std::string error;
    gameplay.PrepareTileData(nullptr, nullptr, [&](const std::string& e) { error = e; });
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(gameplay.BuildTilesData());
}

// From MIDI bytes to tiles, with the sort the main game screen applies.
TEST_F(TilePreparationTest, ParsedSongSortedByStartTime) {
    MidiTestTrack heard, rhythm;
    heard.NoteOn(0, 48).NoteOn(0, 52).NoteOff(480, 52).NoteOff(480, 48).NoteOn(480, 50).NoteOff(960, 50);
    // Note-offs out of start order: the list comes out in end order and needs the sort.
    rhythm.NoteOn(0, 60).NoteOn(240, 62).NoteOff(480, 62).NoteOn(480, 64).NoteOff(490, 60).NoteOff(720, 64);
    MidiData data;
    ASSERT_TRUE(MidiParser::ParseNotesData(BuildMidiFile({heard, rhythm}), data));
    auto level = Level(data.notesData[1], data.notesData[0]);
    EXPECT_EQ(level->noteData[0]->tickAppear, 240);
    SortNotesByTimeAppear(level->noteData);
    SortNotesByTimeAppear(level->playbackData);
    EXPECT_EQ(level->noteData[0]->tickAppear, 0);
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    ASSERT_EQ(gameplay.listTilesData.size(), 3u);
    EXPECT_EQ(gameplay.listTilesData[0].type, TileType::LongNote);  // 490 ticks
    EXPECT_EQ(gameplay.listTilesData[0].notes.size(), 2u);          // the two heard notes at 0
    EXPECT_EQ(gameplay.listTilesData[2].notes.size(), 1u);          // the heard note at 480
}

// A cache file of the right version whose values no tile can have is built again, like an
// unreadable one, and replaced.
TEST_F(TilePreparationTest, ACacheWithImpossibleValuesIsRebuilt) {
    auto level = Level({MakeNote(0, 240), MakeNote(240, 240)});
    for (auto spoil : std::initializer_list<void (*)(TileData&)>{
             [](TileData& t) { t.type = static_cast<TileType>(99); },
             [](TileData& t) { t.startTime = -1.0f; },
             [](TileData& t) { t.durationInTicks = -240; },
             [](TileData& t) { t.notes = {MakeNote(-5, 10)}; },
         }) {
        SongTileData cached;
        cached.songDataModel = level->songData;
        cached.titledata.resize(5);
        spoil(cached.titledata[3]);
        ASSERT_TRUE(SaveBinarySongDataSystem::SaveTileData(cached, "song1"));

        gameplay.SetLevelData(level);
        Quaverly::Utils::LogCapture log;
        bool done = false;
        gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
        EXPECT_FALSE(done);
        ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 1.0));
        EXPECT_EQ(gameplay.listTilesData.size(), 2u);
        EXPECT_TRUE(log.Contains("song1.bytes"));
        auto rewritten = SaveBinarySongDataSystem::LoadTileData("song1");
        ASSERT_TRUE(rewritten);
        EXPECT_EQ(rewritten->titledata.size(), 2u);
    }
}

// On the real clock a long cache file is read over several frames, and a long build writes its
// cache over several frames: the same tiles and the same file as in one go.
TEST_F(TilePreparationTest, LongCacheFilesAreReadAndWrittenOverFrames) {
    Quaverly::Utils::Engine::Instance().GetClock().UseVirtualTime(false);
    NoteList notes, playback;
    RandomSong(7, 20000, 0, notes, playback);
    auto level = Level(notes, playback);
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    const std::string whole = SerializeSongTileData({level->songData, gameplay.listTilesData});

    KeyfallGamePlay stepwise;
    stepwise.tileBuildTimeBudget = 0.0001;
    stepwise.SetLevelData(level);
    std::vector<float> progress;
    bool done = false;
    stepwise.PrepareTileData([&](float p) { progress.push_back(p); }, [&] { done = true; }, nullptr);
    ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 1000.0));
    // The write took frames of its own: reports past the build's share.
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(progress.back(), KeyfallGamePlay::BUILD_SHARE);
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    auto written = Quaverly::Utils::FileSystem::ReadTextFile(SaveBinarySongDataSystem::GetSavePath("song1"));
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, whole);

    KeyfallGamePlay second;
    second.tileBuildTimeBudget = 0.0001;
    second.SetLevelData(level);
    progress.clear();
    done = false;
    second.PrepareTileData([&](float p) { progress.push_back(p); }, [&] { done = true; }, nullptr);
    EXPECT_FALSE(done);
    ASSERT_TRUE(Platform().RunUntil([&] { return done; }, 1000.0));
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    for (float p : progress) EXPECT_TRUE(p >= 0.0f && p < 1.0f);
    EXPECT_EQ(SerializeSongTileData({level->songData, second.listTilesData}), whole);
    // Read from the file, not built: the notes are the file's, not the level's.
    ASSERT_FALSE(second.listTilesData[0].notes.empty());
    EXPECT_NE(second.listTilesData[0].notes[0], level->playbackData[0]);
}
