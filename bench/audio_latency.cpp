// Latency from a touch to its sound. A hit plays its tile's notes from inside the frame that
// processed the touch; the headless mixer renders each frame's audio after the frame, so the
// note's first sample should sit at (or just after, by the sample's own attack) that frame's
// first output sample. The real loop's figure, through an SDL device, is bench_touch_latency's.
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "core/MonoSingleton.h"
#include "platform/Audio.h"
#include "platform/Preferences.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/headless/HeadlessPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace Quaverly;

constexpr int SDL_BUFFER_FRAMES = 128;  // what the SDL platform asks of the device

// Samples from the start of the touch's frame to the first audible sample of the note.
void BM_TouchToFirstSample(benchmark::State& state) {
    const bool engineBackend = state.range(0) != 0;
    Utils::SingletonRegistry::ResetAll();
    Utils::HeadlessPlatform platform;
    Utils::PlayerPrefs::SetInt(Utils::AudioManager::AUDIO_TYPE, engineBackend ? 1 : 0);
    auto& piano = Keyfall::MidiPlayer::Instance();
    piano.Initialize();
    if (!platform.RunUntil([&] { return piano.isInitialized; }, 10.0) || piano.pianoSoundIndexByID[60] < 0) {
        state.SkipWithError("no piano samples in resources/Piano");
        return;
    }
    auto& audio = Utils::HeadlessAudio::Instance();
    auto note = std::make_shared<Keyfall::NoteData>();
    note->nodeID = 60;
    note->volume = 100.0f / 127.0f;
    const Keyfall::NoteList tile{note};

    double samples = 0.0;
    int64_t touches = 0;
    for (auto _ : state) {
        audio.StartRecording();
        platform.RunFrames(2);
        platform.RunFrame();  // the frame that processes the touch
        // Everything before the touch's frame is rendered; that frame's audio starts here.
        const size_t recordedBefore = audio.Recording().size() / 2;
        piano.PlayPianoNotes(tile, 1.0f, true, 0.0f);
        platform.RunFrames(6);
        audio.Flush();
        const auto& mix = audio.Recording();
        if (recordedBefore == 0 || mix[recordedBefore * 2 - 2] != 0.0f) {
            state.SkipWithError("the mix was not silent before the touch");
            break;
        }
        size_t first = recordedBefore;
        while (first < mix.size() / 2 && std::abs(mix[first * 2]) < 1e-4f && std::abs(mix[first * 2 + 1]) < 1e-4f) ++first;
        samples += static_cast<double>(first - recordedBefore);
        ++touches;
        audio.StopRecording();
        platform.RunFrames(180);  // let the note (2 s samples) ring out before the next touch
    }
    const double mean = touches ? samples / touches : 0.0;
    state.counters["mix_samples"] = mean;
    state.counters["mix_ms"] = 1000.0 * mean / Utils::AUDIO_SAMPLE_RATE;
    state.counters["sdl_buffer_ms"] = Utils::Audio::BufferLatencyMs(SDL_BUFFER_FRAMES, Utils::AUDIO_SAMPLE_RATE);
    state.SetLabel(engineBackend ? "engine sources" : "native pool");
    Utils::SingletonRegistry::ResetAll();
}
BENCHMARK(BM_TouchToFirstSample)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

KEYFALL_BENCHMARK_MAIN()
