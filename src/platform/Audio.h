#pragma once
// Sound output as the game sees it. Two kinds of players exist side by side:
//  - a native low-latency sound pool (load a file, play it on one of N streams), and
//  - engine sound sources (a clip loaded by resource path, played by a source that reports
//    whether it is playing and how far into the clip it is).
// The SDL platform installs its implementation; everywhere else (tests, tools) the headless
// one is used, which mixes in software and records what was played.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils {

inline constexpr int AUDIO_SAMPLE_RATE = 48000;
inline constexpr int AUDIO_CHANNELS = 2;

// Decoded sound, kept small: one channel of 16-bit samples at the output's rate (resampled once
// at load), so the mixer only scales each sample into both output channels. 88 piano keys of
// about 2 s take some 15 MiB this way, under a quarter of stereo float.
struct AudioClip {
    std::string name;              // the resource path it was loaded from
    int sampleRate = AUDIO_SAMPLE_RATE;
    std::vector<int16_t> samples;  // mono
    size_t Frames() const { return samples.size(); }
    double Length() const { return sampleRate > 0 ? static_cast<double>(Frames()) / sampleRate : 0.0; }
    size_t MemoryBytes() const { return samples.capacity() * sizeof(int16_t) + sizeof(AudioClip); }
    // Mono float in [-1, 1] (clipped) at `rate`.
    static std::shared_ptr<AudioClip> FromFloat(const std::vector<float>& mono, int rate);
    float At(size_t frame) const { return static_cast<float>(samples[frame]) * (1.0f / 32768.0f); }
};

// Decodes an Ogg Vorbis file into a clip a little at a time, so that loading a sample can be
// spread over frames without any frame waiting for a whole sample.
class ClipDecoder {
public:
    virtual ~ClipDecoder() = default;
    // Decodes for about `seconds` (at least one piece); true once the clip is complete or failed.
    virtual bool Step(double seconds) = 0;
    // The finished clip (nullptr when decoding failed or is not done).
    virtual std::shared_ptr<AudioClip> Take() = 0;
};

namespace AudioCodec {
// A step-by-step decoder of the file to a mono clip at `rate`; nullptr when the file cannot be
// opened as Ogg Vorbis (the reason is logged).
// The clip is named `name` (its resource path).
std::unique_ptr<ClipDecoder> OpenOggFile(const std::string& path, int rate = AUDIO_SAMPLE_RATE,
                                         const std::string& name = {});
// Decodes an Ogg Vorbis file (any rate, mono or stereo: channels are averaged) to a mono clip at
// `rate`; nullptr when the file is missing or not Ogg Vorbis (the reason is logged).
std::shared_ptr<AudioClip> DecodeOggFile(const std::string& path, int rate = AUDIO_SAMPLE_RATE);
// Band-limited (windowed sinc) resampling of mono float samples.
std::vector<float> Resample(const std::vector<float>& mono, int fromRate, int toRate);
// Encodes a clip as mono Ogg Vorbis (quality 0..1), for tools and tests that make samples.
bool EncodeOggFile(const AudioClip& clip, const std::string& path, float quality = 0.4f);
// 16-bit PCM WAV bytes of interleaved stereo float at 48 kHz (samples clipped to [-1, 1]).
std::vector<uint8_t> EncodeWav(const std::vector<float>& stereo);
}  // namespace AudioCodec

// The native sound pool.
class ISoundPool {
public:
    virtual ~ISoundPool() = default;
    // Loads a sound file given as a resource path ("Piano/60.ogg"). Sound id (>= 1), or -1.
    virtual int Load(const std::string& path) = 0;
    // Plays a loaded sound on a free stream (or the oldest one of no higher priority).
    // loop: 0 = once, -1 = for ever, n = n extra times; rate 1 = normal. Stream id (>= 1), or 0.
    virtual int Play(int soundId, float leftVolume, float rightVolume, int priority, int loop, float rate) = 0;
    virtual void Stop(int streamId) = 0;
    // Stops everything and unloads every sound; the pool plays nothing afterwards.
    virtual void Release() = 0;
    // A sound decoded already (see IAudio::OpenClip), added as Load adds one. Sound id (>= 1), or -1.
    virtual int Add(std::shared_ptr<const AudioClip> clip) = 0;
};

// One engine sound source (a voice).
class IAudioSource {
public:
    virtual ~IAudioSource() = default;
    virtual void SetClip(std::shared_ptr<const AudioClip> clip) = 0;
    virtual std::shared_ptr<const AudioClip> Clip() const = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float Volume() const = 0;
    // Plays the clip from its start (again, if it was playing).
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    // Seconds played into the current clip.
    virtual double Time() const = 0;

    // Source settings the game sets once; our mixer has no 3D or effects stage, so they are kept as given.
    bool playOnAwake = true;
    float dopplerLevel = 1.0f;
    bool bypassEffects = false;
    bool bypassListenerEffects = false;
    bool bypassReverbZones = false;
};

enum class AudioBackend { NativePool, EngineSource };

class IAudio {
public:
    virtual ~IAudio() = default;
    virtual std::unique_ptr<ISoundPool> CreateSoundPool(int maxStreams) = 0;
    // A clip by resource path with or without extension ("Piano/60"); nullptr when none.
    virtual std::shared_ptr<const AudioClip> LoadClip(std::string_view resourcePath) = 0;
    virtual std::unique_ptr<IAudioSource> CreateSource() = 0;
    // A clip by resource path (as LoadClip), decoded step by step at the output's rate; nullptr when none.
    virtual std::unique_ptr<ClipDecoder> OpenClip(std::string_view resourcePath) = 0;
    // What the output device gives (the headless one reports 48000 Hz and no device buffer).
    virtual int OutputSampleRate() const { return AUDIO_SAMPLE_RATE; }
    virtual int OutputBufferFrames() const { return 0; }
    // Seconds from the moment a sound is asked for (a touch's time) to its first sample in the
    // output stream; the same for every sound, so that every touch is heard equally late.
    virtual double OutputDelaySeconds() const { return 0.0; }
};

namespace Audio {
// The installed implementation, else the headless one.
IAudio& Current();
// The SDL platform installs its audio here; nullptr goes back to the headless one.
void Install(std::unique_ptr<IAudio> audio);
// Added output latency of a device buffer, in milliseconds.
double BufferLatencyMs(int bufferFrames, int sampleRate);
// The last stage of every output (the device's and a recording's): samples up to
// SOFT_LIMIT_KNEE pass unchanged, louder ones (full chords) bend smoothly towards 1 instead of
// being cut flat. Not finite: 0.
inline constexpr float SOFT_LIMIT_KNEE = 0.8f;
float SoftLimit(float sample);

// The stage before SoftLimit on every output: it rides the gain of loud passages (a dense song's
// chords stacked on ringing notes) so that no sample passes SOFT_LIMIT_KNEE and nothing is bent
// or cut. The gain falls at once to what the loudest sample of a frame needs and comes back to 1
// over about LIMITER_RELEASE_SECONDS; quiet passages pass untouched.
inline constexpr double LIMITER_RELEASE_SECONDS = 0.25;
class Limiter {
public:
    explicit Limiter(int sampleRate);
    // Interleaved stereo, in place.
    void Process(float* stereo, size_t frames);
    float Gain() const { return gain; }

private:
    float gain = 1.0f;
    float recovery;  // share of the way back to 1 made per frame
};
}  // namespace Audio

}  // namespace Quaverly::Utils
