// Song levels: note extraction and tile preparation speed, and how many frames the stepwise
// build of a typical song takes under the per-frame budget.
//   bench_levels                      synthetic songs
//   KEYFALL_BENCH_MIDI=song.mid bench_levels --benchmark_filter=Frames   a real song file
#include "gameplay/KeyfallGamePlay.h"
#include "levels/MidiParser.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessPlatform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

using namespace Quaverly;
using namespace Quaverly::Keyfall;

namespace {
void VariableLength(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v);
    for (int i = n - 1; i >= 0; --i) out.push_back(uint8_t(groups[i] | (i ? 0x80 : 0)));
}

void BigEndian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// A two-track song: the rhythm line has `rhythmNotes` notes (mostly single tiles, some pairs and
// triples, some held notes); the heard track two notes under each rhythm chord.
std::vector<uint8_t> SyntheticSong(int rhythmNotes) {
    std::mt19937 rng(42);
    struct Ev {
        uint32_t tick;
        uint8_t status, note, velocity;
    };
    std::vector<Ev> heard, rhythm;
    uint32_t tick = 0;
    int made = 0;
    while (made < rhythmNotes) {
        const int roll = int(rng() % 20);
        const int size = roll < 15 ? 1 : roll < 18 ? 2 : 3;
        const uint32_t length = (rng() % 8 == 0) ? 960 : 240;
        for (int k = 0; k < size && made < rhythmNotes; ++k, ++made) {
            const uint8_t note = uint8_t(60 + (rng() % 12) + 4 * k);
            rhythm.push_back({tick, 0x90, note, 100});
            rhythm.push_back({tick + length, 0x80, note, 0});
        }
        for (uint8_t note : {uint8_t(48 + rng() % 12), uint8_t(36 + rng() % 12)}) {
            heard.push_back({tick, 0x90, note, 80});
            heard.push_back({tick + length, 0x80, note, 0});
        }
        tick += length;
    }
    auto encode = [](std::vector<Ev> events, bool conductor) {
        std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) { return a.tick < b.tick; });
        std::vector<uint8_t> body;
        if (conductor) body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8});
        uint32_t last = 0;
        for (const Ev& e : events) {
            VariableLength(body, e.tick - last);
            last = e.tick;
            body.insert(body.end(), {e.status, e.note, e.velocity});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk{'M', 'T', 'r', 'k'};
        BigEndian(chunk, uint32_t(body.size()), 4);
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    };
    std::vector<uint8_t> file{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};
    for (const auto& chunk : {encode(heard, true), encode(rhythm, false)}) file.insert(file.end(), chunk.begin(), chunk.end());
    return file;
}

std::shared_ptr<LevelDataModel> LevelFrom(const std::vector<uint8_t>& bytes) {
    MidiData midi;
    if (!MidiParser::ParseNotesData(bytes, midi)) return nullptr;
    auto level = std::make_shared<LevelDataModel>();
    level->songData.storeID = "bench";
    level->songData.version = 1;
    level->songData.tickPerTile = 240;
    level->playbackData = midi.notesData[0];
    level->noteData = midi.notesData[1];
    level->BPM = midi.beatsPerMinute;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);
    level->denominator = midi.denominator;
    SortNotesByTimeAppear(level->noteData);
    SortNotesByTimeAppear(level->playbackData);
    return level;
}

size_t NoteCount(const MidiData& midi) {
    size_t n = 0;
    for (const auto& [track, notes] : midi.notesData) n += notes.size();
    return n;
}

void BM_ExtractNotes(benchmark::State& state) {
    const auto bytes = SyntheticSong(100000);
    size_t notes = 0;
    for (auto _ : state) {
        MidiData midi;
        MidiParser::ParseNotesData(bytes, midi);
        notes = NoteCount(midi);
        benchmark::DoNotOptimize(midi);
    }
    state.counters["notes"] = double(notes);
    state.counters["notes_per_ms"] =
        benchmark::Counter(double(notes) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExtractNotes)->Unit(benchmark::kMillisecond);

void BM_PrepareTiles(benchmark::State& state) {
    auto level = LevelFrom(SyntheticSong(100000));
    KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    for (auto _ : state) {
        gameplay.BuildTilesData();
        benchmark::DoNotOptimize(gameplay.listTilesData.data());
    }
    state.counters["notes"] = double(level->noteData.size());
    state.counters["tiles"] = double(gameplay.listTilesData.size());
    state.counters["notes_per_ms"] = benchmark::Counter(
        double(level->noteData.size()) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PrepareTiles)->Unit(benchmark::kMillisecond);

// The stepwise build on the real clock at 60 frames per second, cache write included. A typical
// song has 600 rhythm notes (about three minutes of tiles at 120 beats per minute); 5000 is a
// very long one.
void BM_TypicalSongFrames(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    std::vector<uint8_t> bytes;
    if (const char* path = std::getenv("KEYFALL_BENCH_MIDI")) bytes = Utils::FileSystem::ReadFile(path).value_or(bytes);
    if (bytes.empty()) bytes = SyntheticSong(static_cast<int>(state.range(0)));
    auto level = LevelFrom(bytes);
    if (!level) {
        state.SkipWithError("the song file cannot be read");
        return;
    }
    Utils::HeadlessPlatform platform;
    Utils::Engine::Instance().GetClock().UseVirtualTime(false);
    size_t chords = 0;
    for (size_t i = 0; i < level->noteData.size(); ++i)
        if (i == 0 || level->noteData[i]->timeAppear != level->noteData[i - 1]->timeAppear) ++chords;
    double frames = 0;
    for (auto _ : state) {
        std::filesystem::remove(platform.WritableFolder() / "bench.bytes");
        KeyfallGamePlay gameplay;
        gameplay.SetLevelData(level);
        bool done = false;
        int count = 0;
        gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
        while (!done) {
            platform.RunFrame();
            ++count;
        }
        frames = count;
    }
    state.counters["notes"] = double(level->noteData.size());
    state.counters["chords"] = double(chords);
    state.counters["frames"] = frames;  // one chord per frame would take chords + 1
    state.counters["budget_ms"] = KeyfallGamePlay::MAX_TILE_BUILD_TIME_PER_FRAME * 1000.0;
}
BENCHMARK(BM_TypicalSongFrames)->Arg(600)->Arg(5000)->Unit(benchmark::kMillisecond);
// What the end of a build costs in its frame: the tile cache write of a typical song.
void BM_SaveTileCache(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    auto level = LevelFrom(SyntheticSong(static_cast<int>(state.range(0))));
    KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    Utils::HeadlessPlatform platform;
    SongTileData data;
    data.songDataModel = level->songData;
    data.titledata = gameplay.listTilesData;
    for (auto _ : state) benchmark::DoNotOptimize(SaveBinarySongDataSystem::SaveTileData(data, "bench"));
    state.counters["tiles"] = double(data.titledata.size());
    state.counters["bytes"] = double(std::filesystem::file_size(SaveBinarySongDataSystem::GetSavePath("bench")));
}
BENCHMARK(BM_SaveTileCache)->Arg(600)->Arg(5000)->Unit(benchmark::kMillisecond);
}  // namespace

BENCHMARK_MAIN();
