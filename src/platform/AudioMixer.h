#pragma once
// Our software mixer: mono 16-bit clips mixed into float stereo at the output's rate, a set of
// voices that each play one clip with a volume per channel, a rate and a playback position.
// Mix adds every playing voice into a buffer. A voice may be told to start at a given output
// frame, so that a sound lands in the stream a fixed time after the touch that asked for it
// rather than wherever the next device buffer happens to begin. Safe to call from an audio
// callback thread while the game thread plays and stops voices (one lock around the voice table).
#include "platform/Audio.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Quaverly::Utils {

class AudioMixer {
public:
    using VoiceId = int;
    // A voice's first sample in the output: which voice, at which output frame.
    struct Onset {
        VoiceId voice = 0;
        uint64_t frame = 0;
    };

    explicit AudioMixer(int sampleRate = AUDIO_SAMPLE_RATE) : sampleRate(sampleRate) {}

    int SampleRate() const { return sampleRate; }

    // A new silent voice; ids are never reused.
    VoiceId AddVoice();
    void RemoveVoice(VoiceId voice);
    size_t VoiceCount() const;

    // Starts the clip from its beginning on the voice. loop: 0 once, -1 for ever, n extra times.
    // startFrame: the output frame of its first sample; one already mixed means at once.
    void Play(VoiceId voice, std::shared_ptr<const AudioClip> clip, float left, float right, int loop = 0,
              float rate = 1.0f, uint64_t startFrame = 0);
    void Stop(VoiceId voice);
    void SetVolume(VoiceId voice, float left, float right);
    // Playing, or waiting for its start frame.
    bool IsPlaying(VoiceId voice) const;
    // Seconds into the voice's clip (0 when it is not playing).
    double Time(VoiceId voice) const;
    // The output frame at which the voice's current sound starts (or started).
    uint64_t StartedAtFrame(VoiceId voice) const;

    // Adds `frames` stereo frames of every playing voice into out (interleaved L R); voices move on.
    void Mix(float* out, size_t frames);
    // Same, into a cleared buffer.
    void Render(float* out, size_t frames);
    // Output frames mixed so far.
    uint64_t FramesMixed() const;

    // Diagnostics: keep the onset of every sound mixed from now on (benchmarks read them).
    void RecordOnsets(bool enabled);
    std::vector<Onset> TakeOnsets();

private:
    struct Voice {
        VoiceId id = 0;
        std::shared_ptr<const AudioClip> clip;
        double position = 0.0;  // in clip frames
        float left = 1.0f, right = 1.0f;
        float rate = 1.0f;
        int loopsLeft = 0;
        bool playing = false;
        bool started = false;  // its first sample is mixed
        uint64_t startFrame = 0;
    };
    Voice* Find(VoiceId voice);
    const Voice* Find(VoiceId voice) const;

    int sampleRate;
    mutable std::mutex lock;
    std::vector<Voice> voices;
    VoiceId nextId = 1;
    uint64_t framesMixed = 0;
    bool recordOnsets = false;
    std::vector<Onset> onsets;
};

// The native sound pool on our mixer: N streams, a free one for each new sound, else the
// lowest priority one (the oldest among equals), never one above the new sound's priority.
class MixerSoundPool : public ISoundPool {
public:
    struct Hooks {
        // A sound file by resource path, at the mixer's rate; nullptr when it cannot be read.
        std::function<std::shared_ptr<const AudioClip>(const std::string& path)> load;
        // The output frame at which a sound asked for now starts (default: at once).
        std::function<uint64_t()> startFrame;
        // Before the mixer's voices change (the headless mix renders what came before).
        std::function<void()> beforeChange;
        // After a sound started.
        std::function<void(const AudioClip& clip, float left, float right)> played;
    };

    MixerSoundPool(AudioMixer& mixer, int maxStreams, Hooks hooks);
    ~MixerSoundPool() override;

    int Load(const std::string& path) override;
    int Play(int soundId, float leftVolume, float rightVolume, int priority, int loop, float rate) override;
    void Stop(int streamId) override;
    void Release() override;
    int Add(std::shared_ptr<const AudioClip> clip) override;
    // Bytes held by the loaded sounds.
    size_t MemoryBytes() const;

private:
    struct Stream {
        AudioMixer::VoiceId voice = 0;
        int priority = 0;
        uint64_t serial = 0;
        int streamId = 0;
    };
    AudioMixer& mixer;
    Hooks hooks;
    std::vector<Stream> streams;
    std::vector<std::shared_ptr<const AudioClip>> sounds;
    uint64_t serial = 0;
    int nextStreamId = 1;
    bool released = false;
};

}  // namespace Quaverly::Utils
