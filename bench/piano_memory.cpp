// Memory of the loaded piano: the 88 samples as each back-end keeps them (mono 16-bit at the
// output's rate, near-silent tails dropped), against the same files decoded to stereo float at
// 48 kHz, as they were kept before.
// Run: ./build/bench/bench_piano_memory
#include "core/MonoSingleton.h"
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "platform/AudioMixer.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/headless/HeadlessPlatform.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>

using namespace Quaverly;

namespace {

constexpr double MiB = 1024.0 * 1024.0;

// Bytes of one file as stereo float frames at 48 kHz.
double StereoFloatBytes(const std::string& path) {
    OggVorbis_File file;
    if (ov_fopen(path.c_str(), &file) != 0) return 0.0;
    const vorbis_info* info = ov_info(&file, -1);
    const double frames = static_cast<double>(ov_pcm_total(&file, -1)) * 48000.0 / (info ? info->rate : 48000);
    ov_clear(&file);
    return frames * 2 * sizeof(float);
}

// Bytes the back-end keeps once the piano is loaded.
double Loaded(bool engineBackend) {
    Utils::SingletonRegistry::ResetAll();
    Utils::HeadlessPlatform platform;
    Utils::PlayerPrefs::SetInt(Utils::AudioManager::AUDIO_TYPE, engineBackend ? 1 : 0);
    auto& piano = Keyfall::MidiPlayer::Instance();
    piano.Initialize();
    if (!platform.RunUntil([&] { return piano.isInitialized; }, 60.0)) return -1.0;
    auto& audio = Utils::AudioManager::Instance();
    double bytes = 0.0;
    if (engineBackend) {
        for (const auto& clip : audio.cachedSound) bytes += static_cast<double>(clip->MemoryBytes());
    } else if (auto* pool = dynamic_cast<Utils::MixerSoundPool*>(audio.NativePool())) {
        bytes = static_cast<double>(pool->MemoryBytes());
    }
    Utils::SingletonRegistry::ResetAll();
    return bytes;
}

}  // namespace

int main() {
    Utils::Log::SetConsoleEnabled(false);
    double before = 0.0;
    int files = 0;
    for (int key = Keyfall::MidiPlayer::FIRST_KEY; key <= Keyfall::MidiPlayer::LAST_KEY; ++key)
        if (auto file = Utils::Resources::Find("Piano/" + std::to_string(key) + ".ogg")) {
            before += StereoFloatBytes(file->string());
            ++files;
        }
    const double pool = Loaded(false), engine = Loaded(true);
    if (files != 88 || pool < 0 || engine < 0) {
        std::fprintf(stderr, "bench_piano_memory: the 88 samples in resources/Piano did not load\n");
        return 1;
    }
    std::printf("%-40s %12s %16s %8s\n", "piano samples, 88 keys", "kept", "stereo float", "target");
    std::printf("%-40s %8.1f MiB %12.1f MiB %4s MiB\n", "native pool (the default back-end)", pool / MiB, before / MiB, "<= 17");
    std::printf("%-40s %8.1f MiB %12.1f MiB %4s MiB\n", "engine sources", engine / MiB, before / MiB, "<= 17");
    return 0;
}
