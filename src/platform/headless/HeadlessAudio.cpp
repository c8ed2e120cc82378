/*
 * Renders the game's sound into memory in step with the engine clock, logging the sounds started
 * and keeping the samples while a recording is on. The sources, the pools and HeadlessAudio share
 * one State, which counts the sample frames rendered since the mix began. A source's playback
 * calls first Sync, which renders up to the start of the current frame, so a change takes effect
 * there and not earlier. Flush goes on to the frame's end, and WriteWav relies on it before it
 * saves the recording.
 */
#include "platform/headless/HeadlessAudio.h"

#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace Quaverly::Utils {

struct HeadlessAudio::State {
    AudioMixer mixer;
    Audio::Limiter limiter{AUDIO_SAMPLE_RATE};
    std::vector<AudioPlayEvent> events;
    std::vector<float> recording;
    std::vector<float> scratch;
    bool recording_on = false;
    double origin = 0.0;  // game time at which the mix started
    uint64_t rendered = 0;
    double loadSeconds = 0.0;

    State() { origin = Engine::Instance().GetClock().Time() - Engine::Instance().GetClock().DeltaTime(); }

    // Computed from the whole time since origin, so rounding errors do not add up over frames;
    // times before origin give 0.
    uint64_t FramesAt(double time) const {
        const double t = std::max(0.0, time - origin);
        return static_cast<uint64_t>(std::llround(t * AUDIO_SAMPLE_RATE));
    }

    // target counts from the start of the mix, and one at or below rendered does nothing. A gap of
    // 10000 is rendered as 4096, 4096 and 1808 sample frames.
    void RenderTo(uint64_t target) {
        constexpr uint64_t CHUNK = 4096;
        while (rendered < target) {
            const size_t n = static_cast<size_t>(std::min(CHUNK, target - rendered));
            scratch.resize(n * AUDIO_CHANNELS);
            mixer.Render(scratch.data(), n);
            // What a device would play: the same final stages as the SDL output.
            limiter.Process(scratch.data(), n);
            if (recording_on) {
                for (float& v : scratch) v = Audio::SoftLimit(v);
                recording.insert(recording.end(), scratch.begin(), scratch.end());
            }
            rendered += n;
        }
    }

    // Renders every finished frame, so that what starts now starts at the current frame's first sample.
    void Sync() {
        const Clock& clock = Engine::Instance().GetClock();
        RenderTo(FramesAt(clock.Time() - clock.DeltaTime()));
    }

    // Where a sound asked for now starts: at the current frame's first sample, or, asked for by a
    // touch handled between frames, at the touch's moment (the end of the last frame).
    uint64_t StartFrame() const {
        // 0 means no particular place: Record takes the larger of this and rendered. At 48000
        // samples a second, a 1/60 s frame ending 1 s after origin has been rendered to 47200 by
        // Sync, while a touch starts its sound at 48000.
        const Engine& engine = Engine::Instance();
        if (engine.InTouchStep()) return FramesAt(engine.GetClock().Time());
        return 0;
    }

    void Record(const AudioClip& clip, float left, float right, AudioBackend backend) {
        const Clock& clock = Engine::Instance().GetClock();
        AudioPlayEvent e;
        e.time = clock.Time();
        e.frame = clock.FrameCount();
        // Relies on a Sync just before. After a Flush rendered can lie past StartFrame, and
        // samples already rendered cannot be changed, so the later of the two is logged.
        e.mixFrame = std::max<uint64_t>(rendered, StartFrame());
        e.sample = clip.name;
        e.key = KeyOf(e.sample);
        e.leftVolume = left;
        e.rightVolume = right;
        e.backend = backend;
        events.push_back(std::move(e));
    }

    // The key is the file name without folder and extension when it is all digits: "sounds/42.ogg"
    // gives 42, "kick.ogg" gives -1. At most six digits keep the value within an int.
    static int KeyOf(const std::string& sample) {
        std::string stem = std::filesystem::path(sample).stem().string();
        if (stem.empty() || stem.size() > 6) return -1;
        for (char c : stem)
            if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
        return std::stoi(stem);
    }
};

namespace {

std::shared_ptr<AudioClip> DecodeResource(const HeadlessAudio::State& state, std::string_view resourcePath) {
    auto& clock = Engine::Instance().GetClock();
    // The load time is charged before the lookup, so a missing resource costs the same. A clock
    // that is not virtual is left alone.
    if (state.loadSeconds > 0.0 && clock.IsVirtual()) clock.AdvanceRealTime(state.loadSeconds);
    auto file = Resources::Find(resourcePath);
    if (!file) return nullptr;
    auto clip = AudioCodec::DecodeOggFile(file->string());
    if (clip) clip->name = std::string(resourcePath);
    return clip;
}

// On the virtual clock a sample's load costs what SetLoadSeconds says, all at its start; the
// decoding itself then finishes in one step, so a test's frames do not depend on the machine.
class WholeDecoder : public ClipDecoder {
public:
    explicit WholeDecoder(std::unique_ptr<ClipDecoder> d) : inner(std::move(d)) {}
    bool Step(double) override {
        while (!inner->Step(1.0)) {
        }
        return true;
    }
    std::shared_ptr<AudioClip> Take() override { return inner->Take(); }

private:
    std::unique_ptr<ClipDecoder> inner;
};

class HeadlessSource : public IAudioSource {
public:
    // The member state is declared before voice and so is set first; voice goes through
    // this->state because the parameter has been moved from.
    explicit HeadlessSource(std::shared_ptr<HeadlessAudio::State> state)
        : state(std::move(state)), voice(this->state->mixer.AddVoice()) {}
    ~HeadlessSource() override { state->mixer.RemoveVoice(voice); }

    void SetClip(std::shared_ptr<const AudioClip> c) override { clip = std::move(c); }
    std::shared_ptr<const AudioClip> Clip() const override { return clip; }
    void SetVolume(float v) override {
        volume = v;
        // Earlier frames are rendered first and so keep the old volume.
        state->Sync();
        state->mixer.SetVolume(voice, v, v);
    }
    float Volume() const override { return volume; }
    void Play() override {
        if (!clip) return;
        // Sync has to come first: without it the sound would begin where the last rendering
        // stopped, and Record would log that place.
        state->Sync();
        state->mixer.Play(voice, clip, volume, volume, 0, 1.0f, state->StartFrame());
        state->Record(*clip, volume, volume, AudioBackend::EngineSource);
    }
    void Stop() override {
        state->Sync();
        state->mixer.Stop(voice);
    }
    bool IsPlaying() const override {
        state->Sync();
        return state->mixer.IsPlaying(voice);
    }
    double Time() const override {
        state->Sync();
        return state->mixer.Time(voice);
    }

private:
    std::shared_ptr<HeadlessAudio::State> state;
    AudioMixer::VoiceId voice;
    std::shared_ptr<const AudioClip> clip;
    float volume = 1.0f;
};

}  // namespace

HeadlessAudio::HeadlessAudio() : state(std::make_shared<State>()) {}
HeadlessAudio::~HeadlessAudio() = default;

HeadlessAudio& HeadlessAudio::Instance() {
    static std::unique_ptr<HeadlessAudio> current;
    // Engine::Reset drops every component: the engine is new, and so is its sound.
    if (!current || !current->IsAddedToEngine()) {
        // A reference taken before an engine reset dangles after this; sources and pools made
        // earlier still hold their own State.
        current.reset(new HeadlessAudio());
        Engine::Instance().AddComponent(current.get());
    }
    return *current;
}

std::unique_ptr<ISoundPool> HeadlessAudio::CreateSoundPool(int maxStreams) {
    MixerSoundPool::Hooks hooks;
    // The pool keeps the state (and so the mixer) alive as long as it exists.
    auto keep = state;
    hooks.load = [keep](const std::string& path) -> std::shared_ptr<const AudioClip> { return DecodeResource(*keep, path); };
    hooks.beforeChange = [keep] { keep->Sync(); };
    hooks.startFrame = [keep] { return keep->StartFrame(); };
    hooks.played = [keep](const AudioClip& clip, float left, float right) {
        keep->Record(clip, left, right, AudioBackend::NativePool);
    };
    struct Pool : MixerSoundPool {
        Pool(std::shared_ptr<State> s, int n, Hooks h) : MixerSoundPool(s->mixer, n, std::move(h)), state(std::move(s)) {}
        // Release runs here, while the member state still holds the mixer; the base destructor
        // runs after that member is gone.
        ~Pool() override { Release(); }
        std::shared_ptr<State> state;
    };
    return std::make_unique<Pool>(state, maxStreams, std::move(hooks));
}

std::shared_ptr<const AudioClip> HeadlessAudio::LoadClip(std::string_view resourcePath) {
    return DecodeResource(*state, resourcePath);
}

std::unique_ptr<ClipDecoder> HeadlessAudio::OpenClip(std::string_view resourcePath) {
    auto& clock = Engine::Instance().GetClock();
    if (state->loadSeconds > 0.0 && clock.IsVirtual()) clock.AdvanceRealTime(state->loadSeconds);
    auto file = Resources::Find(resourcePath);
    if (!file) return nullptr;
    auto decoder = AudioCodec::OpenOggFile(file->string(), AUDIO_SAMPLE_RATE, std::string(resourcePath));
    if (!decoder) return nullptr;
    return std::make_unique<WholeDecoder>(std::move(decoder));
}

std::unique_ptr<IAudioSource> HeadlessAudio::CreateSource() { return std::make_unique<HeadlessSource>(state); }

const std::vector<AudioPlayEvent>& HeadlessAudio::Events() const { return state->events; }
void HeadlessAudio::ClearEvents() { state->events.clear(); }

void HeadlessAudio::StartRecording() {
    state->Sync();
    state->recording.clear();
    state->recording_on = true;
}
void HeadlessAudio::StopRecording() {
    // Renders up to the current frame while the flag is still on, so nothing before it is lost.
    state->Sync();
    state->recording_on = false;
}
bool HeadlessAudio::IsRecording() const { return state->recording_on; }
const std::vector<float>& HeadlessAudio::Recording() const { return state->recording; }

// Sync then renders nothing until the clock passes this point, and a sound started in the same
// frame begins only after it.
void HeadlessAudio::Flush() { state->RenderTo(state->FramesAt(Engine::Instance().GetClock().Time())); }

bool HeadlessAudio::WriteWav(const std::filesystem::path& path) {
    Flush();
    const auto bytes = AudioCodec::EncodeWav(state->recording);
    return FileSystem::WriteFileAtomic(path, bytes);
}

uint64_t HeadlessAudio::FramesRendered() const { return state->rendered; }
AudioMixer& HeadlessAudio::Mixer() { return state->mixer; }

void HeadlessAudio::SetLoadSeconds(double seconds) { state->loadSeconds = seconds; }

// Keeps the mix moving in frames where no sound call happens.
void HeadlessAudio::Update() { state->Sync(); }

}  // namespace Quaverly::Utils
