// From a touch to its note's first sample in the device's stream, through the real SDL loop:
// 1,000 synthetic touches (SDL events pushed from another thread at random moments) each play a
// piano key on the default back-end; the time of each note's first sample in the stream (when its
// buffer was handed to the device, plus its place in that buffer) is compared with the moment
// the touch was pushed. Runs under SDL_VIDEODRIVER=dummy and SDL_AUDIODRIVER=dummy unless they
// are set; each frame also spends 2.5 ms drawing, about what the note field costs, so that
// touches also land while the loop is busy.
// Run: ./build/bench/bench_touch_latency [--touches N]
#include "core/MonoSingleton.h"
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Audio.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/sdl/SdlAudio.h"
#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using namespace Quaverly;
using Utils::SdlAudio::SteadySeconds;

namespace {

constexpr double DRAW_SECONDS = 0.0025;

// Plays a key for every touch that begins, in the engine's touch step as a tile's hit would.
class Keyboard : public Utils::Component {
public:
    Keyboard() { Utils::Engine::Instance().AddComponent(this); }
    ~Keyboard() override { Utils::Engine::Instance().RemoveComponent(this); }
    void OnTouch() override {
        for (const auto& touch : Utils::Engine::Instance().GetInput().Touches())
            if (touch.phase == Utils::TouchPhase::Began) {
                const auto& engine = Utils::Engine::Instance();
                const double now = SteadySeconds();
                handled.push_back(now);
                stamped.push_back(now - (engine.GetClock().RealTimeSinceStartup() - touch.time));
                Keyfall::MidiPlayer::Instance().PlayPianoNote(48 + static_cast<int>(played % 24), 0.8f);
                ++played;
            }
    }
    // It stands for a run's field, which draws every frame.
    double NextFrameDue(double now) const override { return now; }
    size_t played = 0;
    std::vector<double> handled;  // when the touch step ran
    std::vector<double> stamped;  // the time the game gave the touch
};

void Push(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 200;
    e.button.y = 400;
    SDL_PushEvent(&e);
}

}  // namespace

int main(int argc, char** argv) {
    int count = 1000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--touches") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Utils::Log::SetConsoleEnabled(false);
    const auto folder = Utils::FileSystem::UseTemporaryWritableFolder();

    std::unique_ptr<Keyboard> keyboard;
    std::atomic<bool> ready{false}, finished{false};
    std::vector<double> pushed;
    std::thread injector;
    int bufferFrames = 0, rate = 0;
    double delayMs = 0;

    Utils::SdlOptions options;
    options.showFps = false;
    options.onStart = [&] {
        Keyfall::MidiPlayer::Instance().Initialize();
        keyboard = std::make_unique<Keyboard>();
        auto& audio = Utils::Audio::Current();
        bufferFrames = audio.OutputBufferFrames();
        rate = audio.OutputSampleRate();
        delayMs = audio.OutputDelaySeconds() * 1000.0;
    };
    options.beforeFrame = [&] {
        if (!ready && Keyfall::MidiPlayer::Instance().isInitialized) {
            Utils::SdlAudio::RecordOnsets(true);
            ready = true;
            injector = std::thread([&] {
                std::mt19937 random(12345);
                std::uniform_real_distribution<double> gap(0.012, 0.040);
                pushed.reserve(static_cast<size_t>(count));
                for (int i = 0; i < count; ++i) {
                    std::this_thread::sleep_for(std::chrono::duration<double>(gap(random)));
                    pushed.push_back(SteadySeconds());
                    Push(SDL_MOUSEBUTTONDOWN);
                    std::this_thread::sleep_for(std::chrono::milliseconds(4));
                    Push(SDL_MOUSEBUTTONUP);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last notes reach the stream
                finished = true;
            });
        }
        if (finished) Utils::Engine::Instance().RequestQuit();
    };
    std::vector<double> onsets;
    std::vector<double> handled, stamped;
    options.onStop = [&] {
        onsets = Utils::SdlAudio::TakeOnsetTimes();
        handled = keyboard->handled;
        stamped = keyboard->stamped;
        keyboard.reset();
    };
    const int code = Utils::SdlPlatform::Run(options, [](Utils::Drawer&, int, int) {
        const double until = SteadySeconds() + DRAW_SECONDS;
        while (SteadySeconds() < until) {
        }
    });
    if (injector.joinable()) injector.join();
    Utils::SingletonRegistry::ResetAll();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (code != 0 || pushed.size() != static_cast<size_t>(count) || onsets.size() != pushed.size()) {
        std::fprintf(stderr, "bench_touch_latency: %zu touches, %zu notes in the stream (exit %d)\n", pushed.size(),
                     onsets.size(), code);
        return 1;
    }
    std::vector<double> ms;
    for (size_t i = 0; i < pushed.size(); ++i) ms.push_back((onsets[i] - pushed[i]) * 1000.0);
    std::sort(ms.begin(), ms.end());
    std::printf("device: %d Hz, %d frames per buffer (%.1f ms); fixed delay %.1f ms\n", rate, bufferFrames,
                Utils::Audio::BufferLatencyMs(bufferFrames, rate), delayMs);
    std::printf("%-36s %10s %10s %10s %10s\n", "touch -> first sample in the stream", "min", "median", "max", "spread");
    std::printf("%-36s %7.2f ms %7.2f ms %7.2f ms %7.2f ms\n", (std::to_string(ms.size()) + " touches").c_str(), ms.front(),
                ms[ms.size() / 2], ms.back(), ms.back() - ms.front());
    std::printf("%-36s %10s %10s %10s %10s\n", "target", "", "", "<= 12 ms", "<= 2 ms");
    // Where the time goes: the touch waiting for the loop, and the game's estimate of its time.
    std::vector<double> wait, stampError;
    for (size_t i = 0; i < pushed.size() && i < handled.size(); ++i) {
        wait.push_back((handled[i] - pushed[i]) * 1000.0);
        stampError.push_back((stamped[i] - pushed[i]) * 1000.0);
    }
    std::sort(wait.begin(), wait.end());
    std::sort(stampError.begin(), stampError.end());
    if (!wait.empty())
        std::printf("touch handled after: median %.2f ms, max %.2f ms; its time as the game saw it: %+.2f .. %+.2f ms\n",
                    wait[wait.size() / 2], wait.back(), stampError.front(), stampError.back());
    int late = 0;
    double lateHandledMax = 0;
    for (size_t i = 0; i < pushed.size() && i < handled.size(); ++i) {
        const double off = (onsets[i] - stamped[i]) * 1000.0 - delayMs;
        if (off > 0.5) {
            ++late;
            lateHandledMax = std::max(lateHandledMax, (handled[i] - pushed[i]) * 1000.0);
            if (std::getenv("KEYFALL_BENCH_VERBOSE"))
                std::printf("late by %.2f ms: handled after %.2f ms\n", off, (handled[i] - pushed[i]) * 1000.0);
        }
    }
    std::printf("sounds later than their place: %d (handled at most %.2f ms after their touch)\n", late, lateHandledMax);
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))]; };
    std::printf("percentiles 1 / 10 / 90 / 99: %.2f / %.2f / %.2f / %.2f ms\n", at(0.01), at(0.10), at(0.90), at(0.99));
    return 0;
}
