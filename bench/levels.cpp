// Song levels: each benchmark is one row of the loading budget, ours beside the target.
//   bench_levels --benchmark_filter=LoadSong        worst frame while a song loads (first start, cache hit)
//   bench_levels --benchmark_filter=TileCache       tile cache write and read of a 1,000-chord song
//   bench_levels --benchmark_filter=Midi            MIDI reader in memory (checks and copies), and the
//                                                   whole way from bytes to notes, 1 / 10 / 100 MB
//   bench_levels --benchmark_filter='Notes|Tiles'   notes per millisecond: extraction, tiles rebuilt
//                                                   warm, one cold build as a load does
//   KEYFALL_BENCH_MIDI=song.mid bench_levels --benchmark_filter=LoadSong   a real song file
//   KEYFALL_BENCH_FRAMES=1 bench_levels --benchmark_filter=LoadSong        every frame's work on stderr
#include "core/MonoSingleton.h"
#include "core/Settings.h"
#include "gameplay/KeyfallGamePlay.h"
#include "levels/LevelLoader.h"
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "levels/TileFileText.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"
#include "platform/headless/HeadlessPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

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

// A two-track song: the rhythm line has `chords` chords (mostly single tiles, some pairs and
// triples, some held notes); the heard track two notes under each rhythm chord.
std::vector<uint8_t> SyntheticSong(int chords) {
    std::mt19937 rng(42);
    struct Ev {
        uint32_t tick;
        uint8_t status, note, velocity;
    };
    std::vector<Ev> heard, rhythm;
    uint32_t tick = 0;
    int made = 0;
    while (made < chords) {
        const int roll = int(rng() % 20);
        const int size = roll < 15 ? 1 : roll < 18 ? 2 : 3;
        const uint32_t length = (rng() % 8 == 0) ? 960 : 240;
        ++made;
        for (int k = 0; k < size; ++k) {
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

// A song of about `bytes` bytes.
std::vector<uint8_t> SongOfSize(size_t bytes) {
    const size_t sample = SyntheticSong(10000).size();
    return SyntheticSong(static_cast<int>(static_cast<double>(bytes) / static_cast<double>(sample) * 10000.0));
}

std::vector<uint8_t> BenchSong(int chords) {
    std::vector<uint8_t> bytes;
    if (const char* path = std::getenv("KEYFALL_BENCH_MIDI")) bytes = Utils::FileSystem::ReadFile(path).value_or(bytes);
    if (bytes.empty()) bytes = SyntheticSong(chords);
    return bytes;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double TARGET_FRAME_MS = 8.0;

// A catalog song loaded as the game loads it, on the real clock at 60 frames per second: the
// level loader fetches the file (file:// address, through the asset downloader and its
// cache), the notes are sorted and the tiles prepared (from the tile cache when it holds the
// song). Every frame's work is timed, the frame that receives the file and the one in which
// the build finishes included. Arg 1 runs with the tile cache in place (a second start).
void BM_LoadSong(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    const bool cacheHit = state.range(1) != 0;
    const auto bytes = BenchSong(static_cast<int>(state.range(0)));
    Utils::HeadlessPlatform platform;
    Utils::Engine::Instance().GetClock().UseVirtualTime(false);
    // The song lies in a content folder of its own, named as the catalog names its songs: the
    // game reads song files only from inside its content base.
    const auto content = platform.WritableFolder() / "content";
    std::filesystem::create_directories(content);
    Utils::FileSystem::WriteFileAtomic(content / "bench-song.mid", bytes);
    Utils::GameSettings::Instance().contentBaseURL = Utils::WebRequest::FileUrl(content);

    SongDataModel song;
    song.storeID = "bench";
    song.version = 1;
    song.tickPerTile = 240;
    song.songURL = "bench-song.mid";

    double worst = 0.0, frames = 0.0, tiles = 0.0;
    bool failed = false, downloaded = false;
    auto loadOnce = [&](bool timed) {
        auto loader = std::make_unique<LevelLoader>();
        KeyfallGamePlay gameplay;
        bool done = false;
        struct Handler {
            KeyfallGamePlay* gameplay;
            bool* done;
            bool* failed;
            void OnParsed(bool ok, std::shared_ptr<LevelDataModel> level) {
                if (!ok) {
                    *failed = *done = true;
                    return;
                }
                // What the main game screen does with the level.
                SortNotesByTimeAppear(level->playbackData);
                SortNotesByTimeAppear(level->noteData);
                gameplay->SetLevelData(level);
                gameplay->PrepareTileData(nullptr, [this] { *done = true; }, nullptr);
            }
            void OnError(const std::string&) { *failed = *done = true; }
        } handler{&gameplay, &done, &failed};
        loader->OnSongParsed.Add({&handler, &Handler::OnParsed});
        loader->OnDownloadSongError.Add({&handler, &Handler::OnError});
        double start = Now();
        double frameWorst = 0.0;
        loader->DownLoadAndCacheSongData(song);
        int count = 0;
        double next = start + 1.0 / 60.0;
        frameWorst = Now() - start;
        while (!done && count < 100000) {
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(next))));
            next += 1.0 / 60.0;
            const double t0 = Now();
            platform.RunFrame();
            frameWorst = std::max(frameWorst, Now() - t0);
            if (std::getenv("KEYFALL_BENCH_FRAMES")) std::fprintf(stderr, "frame %d: %.2f ms\n", count, (Now() - t0) * 1000.0);
            ++count;
        }
        if (timed) {
            worst = std::max(worst, frameWorst);
            frames = count;
            tiles = static_cast<double>(gameplay.listTilesData.size());
        }
    };
    for (auto _ : state) {
        state.PauseTiming();
        // The song is downloaded already (the downloader's own first save is not part of
        // the tile preparation), and the tile cache is there only for a second start.
        if (!downloaded) loadOnce(false);
        downloaded = true;
        std::filesystem::remove(SaveBinarySongDataSystem::GetSavePath("bench"));
        if (cacheHit) loadOnce(false);  // the first start writes the cache
        state.ResumeTiming();
        loadOnce(true);
    }
    if (failed) state.SkipWithError("the song did not load");
    state.counters["worst_frame_ms"] = worst * 1000.0;
    state.counters["target_ms"] = TARGET_FRAME_MS;
    state.counters["frames"] = frames;
    state.counters["tiles"] = tiles;
    Utils::SingletonRegistry::ResetAll();
}
BENCHMARK(BM_LoadSong)
    ->ArgNames({"chords", "cache_hit"})
    ->Args({5000, 0})
    ->Args({5000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The tile cache of a 1,000-chord song: the whole file written (SaveTileData) and read back
// (LoadTileData), file system included.
SongTileData TilesOf(int chords) {
    auto level = LevelFrom(SyntheticSong(chords));
    KeyfallGamePlay gameplay;
    gameplay.SetLevelData(level);
    gameplay.BuildTilesData();
    SongTileData data;
    data.songDataModel = level->songData;
    data.titledata = gameplay.listTilesData;
    return data;
}

void BM_TileCacheWrite(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    Utils::HeadlessPlatform platform;
    const SongTileData data = TilesOf(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(SaveBinarySongDataSystem::SaveTileData(data, "bench"));
    const auto bytes = double(std::filesystem::file_size(SaveBinarySongDataSystem::GetSavePath("bench")));
    // The part that is ours alone: the text, without the file system's create, write and rename.
    const double t0 = Now();
    for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(TileFileWriter::Write(data, true));
    state.counters["text_only_ms"] = (Now() - t0) / 50.0 * 1000.0;
    state.counters["tiles"] = double(data.titledata.size());
    state.counters["bytes"] = bytes;
    state.counters["MB_per_s"] = benchmark::Counter(bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["target_ms"] = 1.0;
}
BENCHMARK(BM_TileCacheWrite)->ArgName("chords")->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TileCacheRead(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    Utils::HeadlessPlatform platform;
    SaveBinarySongDataSystem::SaveTileData(TilesOf(static_cast<int>(state.range(0))), "bench");
    size_t tiles = 0;
    for (auto _ : state) {
        auto loaded = SaveBinarySongDataSystem::LoadTileData("bench");
        tiles = loaded ? loaded->titledata.size() : 0;
        benchmark::DoNotOptimize(loaded);
    }
    if (tiles == 0) state.SkipWithError("the cache was not read");
    const auto text = *SaveBinarySongDataSystem::ReadTileFileText("bench");
    const double t0 = Now();
    for (int i = 0; i < 50; ++i) benchmark::DoNotOptimize(TileFileReader::Read(text));
    state.counters["text_only_ms"] = (Now() - t0) / 50.0 * 1000.0;
    const auto bytes = double(std::filesystem::file_size(SaveBinarySongDataSystem::GetSavePath("bench")));
    state.counters["tiles"] = double(tiles);
    state.counters["MB_per_s"] = benchmark::Counter(bytes * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["target_ms"] = 1.0;
}
BENCHMARK(BM_TileCacheRead)->ArgName("chords")->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The MIDI reader on a file in memory: it checks the file's structure and copies its tracks;
// no note is made yet (BM_MidiBytesToNotes is the whole way).
void BM_MidiReadCheckCopy(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    const auto bytes = SongOfSize(static_cast<size_t>(state.range(0)) * 1000000);
    for (auto _ : state) {
        auto read = Utils::MidiFile::Read(bytes);
        if (!read) state.SkipWithError("the file was rejected");
        benchmark::DoNotOptimize(read);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["MB_per_s"] =
        benchmark::Counter(double(bytes.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["target_MB_per_s"] = 400.0;
}
BENCHMARK(BM_MidiReadCheckCopy)->ArgName("MB")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole way from a file's bytes to the two note lists, as a song is loaded.
void BM_MidiBytesToNotes(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    const auto bytes = SongOfSize(static_cast<size_t>(state.range(0)) * 1000000);
    size_t notes = 0;
    for (auto _ : state) {
        MidiData midi;
        if (!MidiParser::ParseNotesData(bytes, midi)) state.SkipWithError("the file was rejected");
        notes = NoteCount(midi);
        benchmark::DoNotOptimize(midi);
    }
    state.counters["MB"] = double(bytes.size()) / 1e6;
    state.counters["notes"] = double(notes);
    state.counters["MB_per_s"] =
        benchmark::Counter(double(bytes.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MidiBytesToNotes)->ArgName("MB")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NotesExtract(benchmark::State& state) {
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
    state.counters["target_per_ms"] = 10000.0;
}
BENCHMARK(BM_NotesExtract)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rebuilding the tiles of one game-play object again and again: its buffers are warm.
void BM_TilesRebuildWarm(benchmark::State& state) {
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
    state.counters["target_per_ms"] = 10000.0;
}
BENCHMARK(BM_TilesRebuildWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

// One build in a fresh game-play object, as the game builds a song's tiles once per load.
void BM_TilesBuildCold(benchmark::State& state) {
    auto level = LevelFrom(SyntheticSong(100000));
    size_t tiles = 0;
    for (auto _ : state) {
        KeyfallGamePlay gameplay;
        gameplay.SetLevelData(level);
        gameplay.BuildTilesData();
        tiles = gameplay.listTilesData.size();
        benchmark::DoNotOptimize(gameplay.listTilesData.data());
    }
    state.counters["notes"] = double(level->noteData.size());
    state.counters["tiles"] = double(tiles);
    state.counters["notes_per_ms"] = benchmark::Counter(
        double(level->noteData.size()) * double(state.iterations()) / 1000.0, benchmark::Counter::kIsRate);
    state.counters["target_per_ms"] = 10000.0;
}
BENCHMARK(BM_TilesBuildCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stepwise build alone on the real clock, cache write included: how many frames it takes
// (the frame in which it starts and the one in which it finishes both count) and the worst one.
// A typical song has 600 rhythm notes (about three minutes of tiles at 120 beats per minute);
// 5000 is a very long one.
void BM_TileBuildFrames(benchmark::State& state) {
    Utils::Log::SetConsoleEnabled(false);
    auto level = LevelFrom(BenchSong(static_cast<int>(state.range(0))));
    if (!level) {
        state.SkipWithError("the song file cannot be read");
        return;
    }
    Utils::HeadlessPlatform platform;
    Utils::Engine::Instance().GetClock().UseVirtualTime(false);
    size_t chords = 0;
    for (size_t i = 0; i < level->noteData.size(); ++i)
        if (i == 0 || level->noteData[i]->timeAppear != level->noteData[i - 1]->timeAppear) ++chords;
    double frames = 0, worst = 0;
    for (auto _ : state) {
        std::filesystem::remove(platform.WritableFolder() / "bench.bytes");
        KeyfallGamePlay gameplay;
        gameplay.SetLevelData(level);
        bool done = false;
        double t0 = Now();
        gameplay.PrepareTileData(nullptr, [&] { done = true; }, nullptr);
        double frameWorst = Now() - t0;
        int count = 1;  // the frame that starts the build
        while (!done) {
            t0 = Now();
            platform.RunFrame();
            frameWorst = std::max(frameWorst, Now() - t0);
            ++count;
        }
        frames = count;
        worst = std::max(worst, frameWorst);
    }
    state.counters["notes"] = double(level->noteData.size());
    state.counters["chords"] = double(chords);
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worst * 1000.0;
    state.counters["budget_ms"] = KeyfallGamePlay::MAX_TILE_BUILD_TIME_PER_FRAME * 1000.0;
}
BENCHMARK(BM_TileBuildFrames)->ArgName("chords")->Arg(600)->Arg(5000)->Unit(benchmark::kMillisecond);
}  // namespace

KEYFALL_BENCHMARK_MAIN()
