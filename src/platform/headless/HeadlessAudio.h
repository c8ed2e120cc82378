#pragma once
// Sound for tests and tools: both back-ends (the native pool and the engine sources) play
// through one software mixer whose output follows the frame loop (each frame of delta seconds
// renders delta seconds of sound), every play call is recorded, and the mix can be kept and
// written as a 16-bit WAV file.
//
// A sound started during a frame starts at the first sample of that frame's audio: a frame's
// audio is rendered once the frame is over (at the next frame, or on Flush). A sound started by a
// touch handled between frames (the engine's touch step) starts at the touch's moment: the first
// sample after the frame that is over.
//
// One instance lives per engine: a new headless platform (Engine::Reset) gets a fresh one.
#include "platform/Audio.h"
#include "platform/AudioMixer.h"
#include "platform/Component.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Utils {

struct AudioPlayEvent {
    double time = 0.0;          // game time of the frame that played it
    uint64_t frame = 0;         // engine frame count
    uint64_t mixFrame = 0;      // first output frame (48 kHz) of the sound in the mix
    std::string sample;         // resource path it was loaded from ("Piano/60.ogg", "Piano/60")
    int key = -1;               // the file name's number (the piano key), or -1
    float leftVolume = 0.0f;
    float rightVolume = 0.0f;
    AudioBackend backend = AudioBackend::NativePool;
};

class HeadlessAudio : public IAudio, public Component {
public:
    struct State;

    // The headless audio of the current engine, made on first use.
    static HeadlessAudio& Instance();

    std::unique_ptr<ISoundPool> CreateSoundPool(int maxStreams) override;
    std::shared_ptr<const AudioClip> LoadClip(std::string_view resourcePath) override;
    std::unique_ptr<IAudioSource> CreateSource() override;
    std::unique_ptr<ClipDecoder> OpenClip(std::string_view resourcePath) override;

    const std::vector<AudioPlayEvent>& Events() const;
    void ClearEvents();

    // Keeps the mix from now on (frames already rendered are not kept).
    void StartRecording();
    void StopRecording();
    bool IsRecording() const;
    // Interleaved stereo float at 48 kHz, everything rendered while recording.
    const std::vector<float>& Recording() const;
    // Renders the audio up to the end of the current frame.
    void Flush();
    // The recording as 16-bit stereo PCM at 48 kHz (flushes first); false when the write fails.
    bool WriteWav(const std::filesystem::path& path);
    // Output frames rendered so far.
    uint64_t FramesRendered() const;
    AudioMixer& Mixer();
    // Virtual clock: each sample load (pool or clip) takes this much real time, as on a slow device.
    void SetLoadSeconds(double seconds);

    void Update() override;
    ~HeadlessAudio() override;

private:
    HeadlessAudio();
    std::shared_ptr<State> state;
};

}  // namespace Quaverly::Utils
