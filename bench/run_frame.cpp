// Cost of one frame of a run at the song's highest speed with a full field, as a share of a
// 60 Hz frame (16.7 ms): the update alone (input, scrolling, pass checks, recycling, timed tasks),
// and the update plus drawing the field (FieldView) with SDL's software renderer on an offscreen canvas.
// The counter "of_frame" is that share: 0.05 means 5 % of the frame budget.
//
// Run: ./build/bench/bench_run_frame
//
// The drawing case needs the SDL platform library; it is built when the benchmark is linked with
// it and KEYFALL_BENCH_SDL is defined.
#include "core/MonoSingleton.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "screens/RunBot.h"
#include "platform/WebRequest.h"
#include "screens/RunSession.h"
#if defined(KEYFALL_BENCH_SDL)
#include "platform/sdl/OffscreenCanvas.h"
#include "screens/FieldView.h"
#endif

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace Quaverly;
using namespace Quaverly::Keyfall;

namespace {

// A run of the busiest shipped song, played by the perfect bot at the capped speed.
class FastRun {
public:
    explicit FastRun(const char* song) {
        Utils::Log::SetConsoleEnabled(false);
        Utils::SingletonRegistry::ResetAll();
        platform = std::make_unique<Utils::HeadlessPlatform>();
        RunSession::StartServices(false);
        session = std::make_unique<RunSession>();
        // The song file is read on the download thread, in real time, while the virtual clock
        // races: each frame gives it a moment, as the game's frames would.
        ok = session->LoadSong(song) &&
             platform->RunUntil(
                 [&] {
                     if (Utils::WebRequest::ActiveCount() > 0) Utils::WebRequest::WaitForResults(0.05);
                     return session->GetLoadState() != RunSession::LoadState::Loading;
                 },
                 30.0) &&
             session->GetLoadState() == RunSession::LoadState::Ready;
        if (ok) Start();
    }
    ~FastRun() {
        session.reset();
        Utils::SingletonRegistry::ResetAll();
        platform.reset();
    }

    void Start() {
        session->PrepareRun(false);
        bot.Reset();
        platform->RunUntil([&] {
            bot.BeforeFrame(session->Gameplay(), RunSession::Field());
            return session->Gameplay().State() == KeyfallGamePlay::GameState::Playing;
        }, 10.0);
        // Past the first screenful, so that the field is full and recycling.
        for (int i = 0; i < 240; ++i) Frame();
    }

    void Frame() {
        KeyfallGamePlay& run = session->Gameplay();
        run.currentRunSpeed = run.maxRunSpeed;
        bot.BeforeFrame(run, RunSession::Field());
        platform->RunFrame();
    }

    bool Lost() const { return session->Gameplay().State() != KeyfallGamePlay::GameState::Playing; }

    std::unique_ptr<Utils::HeadlessPlatform> platform;
    std::unique_ptr<RunSession> session;
    RunBot bot{BotPlan{}};
    bool ok = false;
};

// Measured time (without the restarts after a rare loss), for the share of a frame.
class FrameClock {
public:
    void Resume() { start = std::chrono::steady_clock::now(); }
    void Pause() { total += std::chrono::steady_clock::now() - start; }
    void Report(benchmark::State& state) const {
        if (state.iterations() == 0) return;
        const double perFrame = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
        state.counters["of_frame"] = perFrame * 60.0;
    }

private:
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration total{};
};

void BM_RunFrameUpdate(benchmark::State& state) {
    FastRun run("S9");
    if (!run.ok) {
        state.SkipWithError("the song did not load");
        return;
    }
    FrameClock clock;
    clock.Resume();
    for (auto _ : state) {
        run.Frame();
        if (run.Lost()) {
            state.PauseTiming();
            clock.Pause();
            run.Start();
            clock.Resume();
            state.ResumeTiming();
        }
    }
    clock.Pause();
    state.counters["tiles_live"] = static_cast<double>(RunSession::Field().listNoteActive.size());
    clock.Report(state);
}
BENCHMARK(BM_RunFrameUpdate)->Unit(benchmark::kMicrosecond);

#if defined(KEYFALL_BENCH_SDL)
void BM_RunFrameUpdateAndDraw(benchmark::State& state) {
    FastRun run("S9");
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Utils::OffscreenCanvas canvas(width, height);
    if (!run.ok || !canvas.Valid()) {
        state.SkipWithError("no song or no canvas");
        return;
    }
    Utils::Drawer& drawer = canvas.GetDrawer();
    FieldView view;
    view.Draw(drawer, *run.session);  // the first frame opens the fonts and makes the shapes
    FrameClock clock;
    clock.Resume();
    for (auto _ : state) {
        run.Frame();
        drawer.Clear(Utils::Color::Hex(0xF4F6FA));
        view.Draw(drawer, *run.session);
        drawer.EndFrame();
        if (run.Lost()) {
            state.PauseTiming();
            clock.Pause();
            run.Start();
            clock.Resume();
            state.ResumeTiming();
        }
    }
    clock.Pause();
    clock.Report(state);
}
BENCHMARK(BM_RunFrameUpdateAndDraw)->Args({450, 800})->Args({720, 1280})->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

KEYFALL_BENCHMARK_MAIN()
