#include "platform/AudioMixer.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Utils {

AudioMixer::Voice* AudioMixer::Find(VoiceId voice) {
    for (auto& v : voices)
        if (v.id == voice) return &v;
    return nullptr;
}

const AudioMixer::Voice* AudioMixer::Find(VoiceId voice) const {
    for (const auto& v : voices)
        if (v.id == voice) return &v;
    return nullptr;
}

AudioMixer::VoiceId AudioMixer::AddVoice() {
    std::lock_guard guard(lock);
    Voice v;
    v.id = nextId++;
    voices.push_back(std::move(v));
    return voices.back().id;
}

void AudioMixer::RemoveVoice(VoiceId voice) {
    std::lock_guard guard(lock);
    voices.erase(std::remove_if(voices.begin(), voices.end(), [&](const Voice& v) { return v.id == voice; }),
                 voices.end());
}

size_t AudioMixer::VoiceCount() const {
    std::lock_guard guard(lock);
    return voices.size();
}

void AudioMixer::Play(VoiceId voice, std::shared_ptr<const AudioClip> clip, float left, float right, int loop,
                      float rate, uint64_t startFrame) {
    std::lock_guard guard(lock);
    Voice* v = Find(voice);
    if (!v) return;
    v->clip = std::move(clip);
    v->position = 0.0;
    v->left = left;
    v->right = right;
    v->rate = rate > 0.0f && std::isfinite(rate) ? rate : 1.0f;
    v->loopsLeft = loop;
    v->playing = v->clip && v->clip->Frames() > 0 && v->clip->sampleRate > 0;
    v->started = false;
    v->startFrame = std::max(startFrame, framesMixed);
}

void AudioMixer::Stop(VoiceId voice) {
    std::lock_guard guard(lock);
    if (Voice* v = Find(voice)) {
        v->playing = false;
        v->position = 0.0;
    }
}

void AudioMixer::SetVolume(VoiceId voice, float left, float right) {
    std::lock_guard guard(lock);
    if (Voice* v = Find(voice)) {
        v->left = left;
        v->right = right;
    }
}

bool AudioMixer::IsPlaying(VoiceId voice) const {
    std::lock_guard guard(lock);
    const Voice* v = Find(voice);
    return v && v->playing;
}

double AudioMixer::Time(VoiceId voice) const {
    std::lock_guard guard(lock);
    const Voice* v = Find(voice);
    if (!v || !v->playing) return 0.0;
    return v->position / v->clip->sampleRate;
}

uint64_t AudioMixer::StartedAtFrame(VoiceId voice) const {
    std::lock_guard guard(lock);
    const Voice* v = Find(voice);
    return v ? v->startFrame : 0;
}

uint64_t AudioMixer::FramesMixed() const {
    std::lock_guard guard(lock);
    return framesMixed;
}

void AudioMixer::RecordOnsets(bool enabled) {
    std::lock_guard guard(lock);
    recordOnsets = enabled;
    onsets.clear();
}

std::vector<AudioMixer::Onset> AudioMixer::TakeOnsets() {
    std::lock_guard guard(lock);
    std::vector<Onset> taken;
    taken.swap(onsets);
    return taken;
}

void AudioMixer::Render(float* out, size_t frames) {
    std::fill(out, out + frames * AUDIO_CHANNELS, 0.0f);
    Mix(out, frames);
}

void AudioMixer::Mix(float* out, size_t frames) {
    std::lock_guard guard(lock);
    for (auto& v : voices) {
        if (!v.playing) continue;
        // A sound due later in (or after) this block starts at its own frame.
        size_t i = 0;
        if (v.startFrame > framesMixed) {
            const uint64_t wait = v.startFrame - framesMixed;
            if (wait >= frames) continue;
            i = static_cast<size_t>(wait);
        }
        if (!v.started) {
            v.started = true;
            if (recordOnsets) onsets.push_back({v.id, framesMixed + i});
        }
        const AudioClip& clip = *v.clip;
        const size_t length = clip.Frames();
        // Clips are made at the output's rate; one made at another rate is stepped through.
        const double step = v.rate * static_cast<double>(clip.sampleRate) / sampleRate;
        for (; i < frames; ++i) {
            if (v.position >= static_cast<double>(length)) {
                if (v.loopsLeft == 0) {
                    v.playing = false;
                    v.position = 0.0;
                    break;
                }
                if (v.loopsLeft > 0) --v.loopsLeft;
                v.position -= static_cast<double>(length);
            }
            const size_t index = static_cast<size_t>(v.position);
            float s = clip.At(index);
            const double frac = v.position - static_cast<double>(index);
            if (frac > 0.0) {
                const size_t next = index + 1 < length ? index + 1 : index;
                s += (clip.At(next) - s) * static_cast<float>(frac);
            }
            out[i * 2] += s * v.left;
            out[i * 2 + 1] += s * v.right;
            v.position += step;
        }
    }
    framesMixed += frames;
}

// ----- the sound pool -----

MixerSoundPool::MixerSoundPool(AudioMixer& m, int maxStreams, Hooks h) : mixer(m), hooks(std::move(h)) {
    for (int i = 0; i < std::max(1, maxStreams); ++i) streams.push_back({mixer.AddVoice()});
}

MixerSoundPool::~MixerSoundPool() { Release(); }

int MixerSoundPool::Load(const std::string& path) {
    if (released) return -1;
    auto clip = hooks.load ? hooks.load(path) : nullptr;
    if (!clip) {
        Log::Warning("Sound pool: cannot load {}", path);
        return -1;
    }
    sounds.push_back(std::move(clip));
    return static_cast<int>(sounds.size());
}

int MixerSoundPool::Add(std::shared_ptr<const AudioClip> clip) {
    if (released || !clip) return -1;
    sounds.push_back(std::move(clip));
    return static_cast<int>(sounds.size());
}

int MixerSoundPool::Play(int soundId, float left, float right, int priority, int loop, float rate) {
    if (released || soundId < 1 || soundId > static_cast<int>(sounds.size())) return 0;
    if (hooks.beforeChange) hooks.beforeChange();
    Stream* chosen = nullptr;
    for (auto& s : streams)
        if (!mixer.IsPlaying(s.voice)) {
            chosen = &s;
            break;
        }
    if (!chosen) {
        for (auto& s : streams) {
            if (s.priority > priority) continue;
            if (!chosen || s.priority < chosen->priority || (s.priority == chosen->priority && s.serial < chosen->serial))
                chosen = &s;
        }
    }
    if (!chosen) return 0;
    const auto& clip = sounds[static_cast<size_t>(soundId - 1)];
    mixer.Play(chosen->voice, clip, left, right, loop, rate, hooks.startFrame ? hooks.startFrame() : 0);
    chosen->priority = priority;
    chosen->serial = ++serial;
    chosen->streamId = nextStreamId++;
    if (hooks.played) hooks.played(*clip, left, right);
    return chosen->streamId;
}

void MixerSoundPool::Stop(int streamId) {
    if (streamId == 0) return;
    for (auto& s : streams)
        if (s.streamId == streamId) {
            if (hooks.beforeChange) hooks.beforeChange();
            mixer.Stop(s.voice);
        }
}

void MixerSoundPool::Release() {
    if (released) return;
    released = true;
    for (auto& s : streams) mixer.RemoveVoice(s.voice);
    streams.clear();
    sounds.clear();
}

size_t MixerSoundPool::MemoryBytes() const {
    size_t bytes = 0;
    for (const auto& s : sounds) bytes += s->MemoryBytes();
    return bytes;
}

}  // namespace Quaverly::Utils
