#pragma once
// Our software mixer: float stereo at 48 kHz, a set of voices that each play one clip with a
// volume per channel, a rate and a playback position. Mix adds every playing voice into a
// buffer. Safe to call from an audio callback thread while the game thread plays and stops
// voices (one lock around the voice table).
#include "platform/Audio.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace Quaverly::Utils {

class AudioMixer {
public:
    using VoiceId = int;

    explicit AudioMixer(int sampleRate = AUDIO_SAMPLE_RATE) : sampleRate(sampleRate) {}

    int SampleRate() const { return sampleRate; }

    // A new silent voice; ids are never reused.
    VoiceId AddVoice();
    void RemoveVoice(VoiceId voice);
    size_t VoiceCount() const;

    // Starts the clip from its beginning on the voice. loop: 0 once, -1 for ever, n extra times.
    void Play(VoiceId voice, std::shared_ptr<const AudioClip> clip, float left, float right, int loop = 0,
              float rate = 1.0f);
    void Stop(VoiceId voice);
    void SetVolume(VoiceId voice, float left, float right);
    bool IsPlaying(VoiceId voice) const;
    // Seconds into the voice's clip (0 when it is not playing).
    double Time(VoiceId voice) const;
    // Frames of output mixed since the voice last started; voices started earlier have larger values.
    uint64_t StartedAtFrame(VoiceId voice) const;

    // Adds `frames` stereo frames of every playing voice into out (interleaved L R); voices move on.
    void Mix(float* out, size_t frames);
    // Same, into a cleared buffer.
    void Render(float* out, size_t frames);
    // Output frames mixed so far.
    uint64_t FramesMixed() const;

private:
    struct Voice {
        VoiceId id = 0;
        std::shared_ptr<const AudioClip> clip;
        double position = 0.0;  // in clip frames
        float left = 1.0f, right = 1.0f;
        float rate = 1.0f;
        int loopsLeft = 0;
        bool playing = false;
        uint64_t startFrame = 0;
    };
    Voice* Find(VoiceId voice);
    const Voice* Find(VoiceId voice) const;

    int sampleRate;
    mutable std::mutex lock;
    std::vector<Voice> voices;
    VoiceId nextId = 1;
    uint64_t framesMixed = 0;
};

}  // namespace Quaverly::Utils
