#include "platform/sdl/SdlAudio.h"

#include "platform/Audio.h"
#include "platform/AudioMixer.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace Quaverly::Utils {
namespace {

constexpr int REQUESTED_RATE = AUDIO_SAMPLE_RATE;
constexpr int REQUESTED_BUFFER_FRAMES = 256;
constexpr size_t POSTMIX_CHUNK_FRAMES = 1024;

struct DeviceState {
    bool open = false;
    int rate = REQUESTED_RATE;
    int bufferFrames = REQUESTED_BUFFER_FRAMES;
    Uint16 format = AUDIO_F32SYS;
    int channels = 2;
    std::unique_ptr<AudioMixer> mixer;
    std::vector<float> scratch = std::vector<float>(POSTMIX_CHUNK_FRAMES * 2);
};

// Runs on SDL's audio thread, inside SDL_mixer's lock: adds our voices to SDL_mixer's mix.
void PostMix(void* user, Uint8* stream, int len) {
    auto* state = static_cast<DeviceState*>(user);
    if (!state || !state->mixer || state->channels <= 0) return;
    const bool isFloat = state->format == AUDIO_F32SYS;
    const bool isS16 = state->format == AUDIO_S16SYS;
    if (!isFloat && !isS16) return;
    const size_t bytesPerSample = isFloat ? 4 : 2;
    const size_t channels = static_cast<size_t>(state->channels);
    size_t frames = static_cast<size_t>(len) / (bytesPerSample * channels);
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(POSTMIX_CHUNK_FRAMES, frames - done);
        state->mixer->Render(state->scratch.data(), n);
        for (size_t i = 0; i < n; ++i) {
            for (size_t c = 0; c < channels; ++c) {
                const float v = state->scratch[i * 2 + std::min<size_t>(c, 1)];
                const size_t at = (done + i) * channels + c;
                // Both back-ends together through the final limiter, as a recording is.
                if (isFloat) {
                    float* out = reinterpret_cast<float*>(stream);
                    out[at] = Audio::SoftLimit(out[at] + v);
                } else {
                    Sint16* out = reinterpret_cast<Sint16*>(stream);
                    const float mixed = Audio::SoftLimit(out[at] / 32768.0f + v);
                    out[at] = static_cast<Sint16>(std::lround(std::clamp(mixed, -1.0f, 1.0f) * 32767.0f));
                }
            }
        }
        done += n;
    }
}

class SdlSoundPool : public ISoundPool {
public:
    SdlSoundPool(std::shared_ptr<DeviceState> state, int maxStreams) : state(std::move(state)) {
        channels = std::max(1, maxStreams);
        Mix_AllocateChannels(channels);
        streams.resize(static_cast<size_t>(channels));
    }
    ~SdlSoundPool() override { Release(); }

    int Load(const std::string& path) override {
        if (released || !state->open) return -1;
        auto file = Resources::Find(path);
        Mix_Chunk* chunk = file ? Mix_LoadWAV(file->string().c_str()) : nullptr;
        if (!chunk) {
            Log::Warning("Sound pool: cannot load {}: {}", path, file ? Mix_GetError() : "no such resource");
            return -1;
        }
        chunks.push_back(chunk);
        return static_cast<int>(chunks.size());
    }

    // SDL_mixer has no per-channel rate: sounds play at their normal rate (the game asks for no other).
    int Play(int soundId, float left, float right, int priority, int loop, float /*rate*/) override {
        if (released || !state->open || soundId < 1 || soundId > static_cast<int>(chunks.size())) return 0;
        Mix_Chunk* chunk = chunks[static_cast<size_t>(soundId - 1)];
        int channel = Mix_PlayChannel(-1, chunk, loop);
        if (channel < 0) {
            // Every stream is busy: the lowest priority gives way, the oldest among equals, and
            // never one above the new sound's priority.
            int victim = -1;
            for (int c = 0; c < channels; ++c) {
                const Stream& s = streams[static_cast<size_t>(c)];
                if (s.priority > priority) continue;
                if (victim < 0 || s.priority < streams[static_cast<size_t>(victim)].priority ||
                    (s.priority == streams[static_cast<size_t>(victim)].priority &&
                     s.serial < streams[static_cast<size_t>(victim)].serial))
                    victim = c;
            }
            if (victim < 0) return 0;
            Mix_HaltChannel(victim);
            channel = Mix_PlayChannel(victim, chunk, loop);
            if (channel < 0) return 0;
        }
        if (channel < channels) streams[static_cast<size_t>(channel)] = {priority, ++serial};
        const float loudest = std::max(left, right);
        Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(loudest, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
        if (loudest > 0.0f && left != right)
            Mix_SetPanning(channel, static_cast<Uint8>(std::lround(255.0f * left / loudest)),
                           static_cast<Uint8>(std::lround(255.0f * right / loudest)));
        else
            Mix_SetPanning(channel, 255, 255);
        return channel + 1;
    }

    void Stop(int streamId) override {
        if (!released && state->open && streamId >= 1 && streamId <= channels) Mix_HaltChannel(streamId - 1);
    }

    void Release() override {
        if (released) return;
        released = true;
        if (state->open) Mix_HaltChannel(-1);
        for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
        chunks.clear();
    }

private:
    std::shared_ptr<DeviceState> state;
    struct Stream {
        int priority = 0;
        uint64_t serial = 0;
    };
    std::vector<Mix_Chunk*> chunks;
    std::vector<Stream> streams;
    uint64_t serial = 0;
    int channels = 0;
    bool released = false;
};

class SdlSource : public IAudioSource {
public:
    explicit SdlSource(std::shared_ptr<DeviceState> s) : state(std::move(s)), voice(state->mixer->AddVoice()) {}
    ~SdlSource() override { state->mixer->RemoveVoice(voice); }

    void SetClip(std::shared_ptr<const AudioClip> c) override { clip = std::move(c); }
    std::shared_ptr<const AudioClip> Clip() const override { return clip; }
    void SetVolume(float v) override {
        volume = v;
        state->mixer->SetVolume(voice, v, v);
    }
    float Volume() const override { return volume; }
    void Play() override {
        if (clip) state->mixer->Play(voice, clip, volume, volume);
    }
    void Stop() override { state->mixer->Stop(voice); }
    bool IsPlaying() const override { return state->mixer->IsPlaying(voice); }
    double Time() const override { return state->mixer->Time(voice); }

private:
    std::shared_ptr<DeviceState> state;
    AudioMixer::VoiceId voice;
    std::shared_ptr<const AudioClip> clip;
    float volume = 1.0f;
};

class SdlAudioDevice : public IAudio {
public:
    explicit SdlAudioDevice(std::shared_ptr<DeviceState> s) : state(std::move(s)) {}
    std::unique_ptr<ISoundPool> CreateSoundPool(int maxStreams) override {
        return std::make_unique<SdlSoundPool>(state, maxStreams);
    }
    std::shared_ptr<const AudioClip> LoadClip(std::string_view resourcePath) override {
        auto file = Resources::Find(resourcePath);
        if (!file) return nullptr;
        auto clip = AudioCodec::DecodeOggFile(file->string());
        if (clip) clip->name = std::string(resourcePath);
        return clip;
    }
    std::unique_ptr<IAudioSource> CreateSource() override { return std::make_unique<SdlSource>(state); }
    int OutputSampleRate() const override { return state->rate; }
    int OutputBufferFrames() const override { return state->bufferFrames; }

private:
    std::shared_ptr<DeviceState> state;
};

std::shared_ptr<DeviceState>& Current() {
    static std::shared_ptr<DeviceState> state;
    return state;
}

}  // namespace

bool SdlAudio::Open() {
    if (Current()) return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning("No audio: {}", SDL_GetError());
        return false;
    }
    if ((Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0) Log::Warning("No Ogg support in SDL_mixer: {}", Mix_GetError());
    // The buffer size is kept as asked (SDL re-buffers when the device wants another), so the
    // latency stays known; the rate may change and our mixer follows it.
    if (Mix_OpenAudioDevice(REQUESTED_RATE, AUDIO_F32SYS, 2, REQUESTED_BUFFER_FRAMES, nullptr,
                            SDL_AUDIO_ALLOW_FREQUENCY_CHANGE) != 0) {
        Log::Warning("Cannot open the audio device: {}", Mix_GetError());
        return false;
    }
    auto state = std::make_shared<DeviceState>();
    Uint16 format = 0;
    int rate = 0, channels = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    state->rate = rate > 0 ? rate : REQUESTED_RATE;
    state->format = format;
    state->channels = channels;
    state->bufferFrames = REQUESTED_BUFFER_FRAMES;
    state->mixer = std::make_unique<AudioMixer>(state->rate);
    state->open = true;
    Log::Info("Audio: {} Hz, {} channels, {} frames per buffer ({:.1f} ms)", state->rate, channels,
              state->bufferFrames, Audio::BufferLatencyMs(state->bufferFrames, state->rate));
    Mix_SetPostMix(PostMix, state.get());
    Current() = state;
    Audio::Install(std::make_unique<SdlAudioDevice>(state));
    return true;
}

void SdlAudio::Close() {
    auto state = Current();
    if (!state) return;
    Mix_SetPostMix(nullptr, nullptr);  // waits for a callback under way
    Mix_HaltChannel(-1);
    state->open = false;
    Audio::Install(nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    Current().reset();
}

}  // namespace Quaverly::Utils
