#include "platform/sdl/SdlAudio.h"

#include "platform/Audio.h"
#include "platform/AudioMixer.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace Quaverly::Utils {
namespace {

constexpr int REQUESTED_RATE = AUDIO_SAMPLE_RATE;
// The longest a touch's timestamp may lie in the past and still set its sound's place: an older
// one (the game was stalled) plays as soon as it can.
constexpr double MAX_TOUCH_AGE = 0.25;
// A callback this much later than the stream's clock foresaw: the stream slipped.
constexpr double SLIP_SECONDS = 0.0015;
// How much of a callback's surprise the clock takes on.
constexpr double FOLLOW = 0.5;

// Where the output stream is: which frame the device takes at which moment. Learnt from the
// callbacks (their times and how many frames they took), since a device's clock (or SDL's dummy
// driver's) need not run at its nominal rate.
class StreamClock {
public:
    void Reset(int nominal) {
        std::lock_guard guard(lock);
        rate = nominal;
        valid = false;
    }
    // A callback at `time` starts with output frame `frame`.
    void Callback(double time, uint64_t frame) {
        std::lock_guard guard(lock);
        if (!valid) {
            anchorTime = windowTime = time;
            anchorFrame = windowFrame = frame;
            valid = true;
            return;
        }
        const double predicted = anchorTime + static_cast<double>(frame - anchorFrame) / rate;
        const double error = time - predicted;
        // A driver that does not catch up (SDL's dummy one sleeps between callbacks) wanders: the
        // latest callbacks foretell the next ones best, so the clock takes on half of each
        // surprise. A callback much later than foreseen means the stream slipped: follow it at
        // once, or every sound placed meanwhile comes late.
        anchorTime = error > SLIP_SECONDS ? time : predicted + FOLLOW * error;
        anchorFrame = frame;
        if (time - windowTime >= 0.5) {
            const double measured = static_cast<double>(frame - windowFrame) / (time - windowTime);
            if (measured > 0) rate = windowed ? 0.7 * rate + 0.3 * measured : measured;
            windowed = true;
            windowTime = time;
            windowFrame = frame;
        }
    }
    // The output frame the device takes at `time`; 0 (at once) before the first callback.
    uint64_t FrameAt(double time) const {
        std::lock_guard guard(lock);
        if (!valid) return 0;
        const double frame = static_cast<double>(anchorFrame) + (time - anchorTime) * rate;
        return frame <= 0 ? 0 : static_cast<uint64_t>(std::llround(frame));
    }
    double Rate() const {
        std::lock_guard guard(lock);
        return rate;
    }

private:
    mutable std::mutex lock;
    bool valid = false;
    bool windowed = false;
    double rate = REQUESTED_RATE;
    double anchorTime = 0, windowTime = 0;
    uint64_t anchorFrame = 0, windowFrame = 0;
};

struct DeviceState {
    SDL_AudioDeviceID device = 0;
    int rate = REQUESTED_RATE;
    int bufferFrames = SdlAudio::REQUESTED_BUFFER_FRAMES;
    double delay = 0.0;
    AudioMixer mixer;
    Audio::Limiter limiter;
    StreamClock clock;
    std::mutex onsetLock;
    bool recordOnsets = false;
    std::vector<double> onsetTimes;

    explicit DeviceState(int r) : rate(r), mixer(r), limiter(r) {}

    // The output frame for a sound asked for now: the touch's time (or now) plus the fixed delay.
    uint64_t StartFrame() const {
        const double now = SdlAudio::SteadySeconds();
        double at = now;
        if (Engine::Exists()) {
            const Engine& engine = Engine::Instance();
            const double touch = engine.GetInput().CurrentTouchTime();
            if (touch >= 0.0) {
                const double age = engine.GetClock().RealTimeSinceStartup() - touch;
                at -= std::clamp(age, 0.0, MAX_TOUCH_AGE);
            }
        }
        return clock.FrameAt(at + delay);
    }
};

// Runs on SDL's audio thread.
void Callback(void* user, Uint8* stream, int len) {
    auto* state = static_cast<DeviceState*>(user);
    const double now = SdlAudio::SteadySeconds();
    const size_t frames = static_cast<size_t>(len) / (sizeof(float) * 2);
    float* out = reinterpret_cast<float*>(stream);
    const uint64_t first = state->mixer.FramesMixed();
    state->clock.Callback(now, first);
    state->mixer.Render(out, frames);
    // The final stages, as a recording has them.
    state->limiter.Process(out, frames);
    for (size_t i = 0; i < frames * 2; ++i) out[i] = Audio::SoftLimit(out[i]);
    std::lock_guard guard(state->onsetLock);
    if (!state->recordOnsets) return;
    const double rate = state->clock.Rate();
    for (const auto& onset : state->mixer.TakeOnsets())
        state->onsetTimes.push_back(now + static_cast<double>(onset.frame - first) / rate);
}

std::shared_ptr<const AudioClip> LoadResource(const DeviceState& state, std::string_view resourcePath) {
    auto file = Resources::Find(resourcePath);
    if (!file) return nullptr;
    auto clip = AudioCodec::DecodeOggFile(file->string(), state.rate);
    if (clip) clip->name = std::string(resourcePath);
    return clip;
}

class SdlSource : public IAudioSource {
public:
    explicit SdlSource(std::shared_ptr<DeviceState> s) : state(std::move(s)), voice(state->mixer.AddVoice()) {}
    ~SdlSource() override { state->mixer.RemoveVoice(voice); }

    void SetClip(std::shared_ptr<const AudioClip> c) override { clip = std::move(c); }
    std::shared_ptr<const AudioClip> Clip() const override { return clip; }
    void SetVolume(float v) override {
        volume = v;
        state->mixer.SetVolume(voice, v, v);
    }
    float Volume() const override { return volume; }
    void Play() override {
        if (clip) state->mixer.Play(voice, clip, volume, volume, 0, 1.0f, state->StartFrame());
    }
    void Stop() override { state->mixer.Stop(voice); }
    bool IsPlaying() const override { return state->mixer.IsPlaying(voice); }
    double Time() const override { return state->mixer.Time(voice); }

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
        MixerSoundPool::Hooks hooks;
        auto keep = state;
        hooks.load = [keep](const std::string& path) { return LoadResource(*keep, path); };
        hooks.startFrame = [keep] { return keep->StartFrame(); };
        struct Pool : MixerSoundPool {
            Pool(std::shared_ptr<DeviceState> s, int n, Hooks h)
                : MixerSoundPool(s->mixer, n, std::move(h)), state(std::move(s)) {}
            ~Pool() override { Release(); }
            std::shared_ptr<DeviceState> state;
        };
        return std::make_unique<Pool>(state, maxStreams, std::move(hooks));
    }
    std::shared_ptr<const AudioClip> LoadClip(std::string_view resourcePath) override {
        return LoadResource(*state, resourcePath);
    }
    std::unique_ptr<IAudioSource> CreateSource() override { return std::make_unique<SdlSource>(state); }
    std::unique_ptr<ClipDecoder> OpenClip(std::string_view resourcePath) override {
        auto file = Resources::Find(resourcePath);
        if (!file) return nullptr;
        return AudioCodec::OpenOggFile(file->string(), state->rate, std::string(resourcePath));
    }
    int OutputSampleRate() const override { return state->rate; }
    int OutputBufferFrames() const override { return state->bufferFrames; }
    double OutputDelaySeconds() const override { return state->delay; }

private:
    std::shared_ptr<DeviceState> state;
};

std::shared_ptr<DeviceState>& Current() {
    static std::shared_ptr<DeviceState> state;
    return state;
}

// Opens the default output; samplesMayChange: take the device's own buffer size.
SDL_AudioDeviceID OpenDevice(int frames, bool samplesMayChange, SDL_AudioSpec& obtained, DeviceState* user) {
    SDL_AudioSpec want{};
    want.freq = REQUESTED_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(frames);
    want.callback = Callback;
    want.userdata = user;
    int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE;
    if (samplesMayChange) allowed |= SDL_AUDIO_ALLOW_SAMPLES_CHANGE;
    return SDL_OpenAudioDevice(nullptr, 0, &want, &obtained, allowed);
}

}  // namespace

double SdlAudio::SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool SdlAudio::Open() {
    if (Current()) return true;
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning("No audio: {}", SDL_GetError());
        return false;
    }
    // The callback's user data must exist before the device opens; the rate is set once known.
    auto state = std::make_shared<DeviceState>(REQUESTED_RATE);
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID device = OpenDevice(REQUESTED_BUFFER_FRAMES, true, obtained, state.get());
    if (device != 0 && obtained.samples > FALLBACK_BUFFER_FRAMES) {
        // The device's own buffers are long: ask for the fallback and let SDL re-buffer to it.
        SDL_CloseAudioDevice(device);
        device = OpenDevice(FALLBACK_BUFFER_FRAMES, false, obtained, state.get());
    }
    if (device == 0) {
        Log::Warning("Cannot open the audio device: {}", SDL_GetError());
        return false;
    }
    if (obtained.freq != REQUESTED_RATE) {
        // Nothing plays yet: the mixer can be made again for the device's rate.
        state = std::make_shared<DeviceState>(obtained.freq);
        SDL_CloseAudioDevice(device);
        SDL_AudioSpec again{};
        device = OpenDevice(obtained.samples, false, again, state.get());
        if (device == 0) {
            Log::Warning("Cannot open the audio device: {}", SDL_GetError());
            return false;
        }
    }
    state->device = device;
    state->bufferFrames = obtained.samples;
    state->clock.Reset(state->rate);
    state->delay = Audio::BufferLatencyMs(state->bufferFrames, state->rate) / 1000.0 + SdlAudio::DELAY_MARGIN_SECONDS;
    Log::Info("Audio: {} Hz, {} frames per buffer ({:.1f} ms; {} asked), a touch is heard {:.1f} ms after it",
              state->rate, state->bufferFrames, Audio::BufferLatencyMs(state->bufferFrames, state->rate),
              REQUESTED_BUFFER_FRAMES, state->delay * 1000.0);
    Current() = state;
    Audio::Install(std::make_unique<SdlAudioDevice>(state));
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void SdlAudio::Close() {
    auto state = Current();
    if (!state) return;
    SDL_CloseAudioDevice(state->device);  // waits for a callback under way
    Audio::Install(nullptr);
    Current().reset();
}

void SdlAudio::RecordOnsets(bool enabled) {
    auto state = Current();
    if (!state) return;
    state->mixer.RecordOnsets(enabled);
    std::lock_guard guard(state->onsetLock);
    state->recordOnsets = enabled;
    state->onsetTimes.clear();
}

std::vector<double> SdlAudio::TakeOnsetTimes() {
    auto state = Current();
    if (!state) return {};
    std::lock_guard guard(state->onsetLock);
    std::vector<double> taken;
    taken.swap(state->onsetTimes);
    return taken;
}

}  // namespace Quaverly::Utils
