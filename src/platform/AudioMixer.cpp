#include "platform/AudioMixer.h"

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
                      float rate) {
    std::lock_guard guard(lock);
    Voice* v = Find(voice);
    if (!v) return;
    v->clip = std::move(clip);
    v->position = 0.0;
    v->left = left;
    v->right = right;
    v->rate = rate > 0.0f && std::isfinite(rate) ? rate : 1.0f;
    v->loopsLeft = loop;
    v->playing = v->clip && v->clip->Frames() > 0;
    v->startFrame = framesMixed;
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
    return v->position / AUDIO_SAMPLE_RATE;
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

void AudioMixer::Render(float* out, size_t frames) {
    std::fill(out, out + frames * AUDIO_CHANNELS, 0.0f);
    Mix(out, frames);
}

void AudioMixer::Mix(float* out, size_t frames) {
    std::lock_guard guard(lock);
    // Clips are decoded at 48 kHz; a device running at another rate steps through them faster or slower.
    const double rateScale = static_cast<double>(AUDIO_SAMPLE_RATE) / sampleRate;
    for (auto& v : voices) {
        if (!v.playing) continue;
        const float* data = v.clip->samples.data();
        const size_t length = v.clip->Frames();
        const double step = v.rate * rateScale;
        for (size_t i = 0; i < frames; ++i) {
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
            const float frac = static_cast<float>(v.position - static_cast<double>(index));
            const size_t next = index + 1 < length ? index + 1 : index;
            const float l = data[index * 2] + (data[next * 2] - data[index * 2]) * frac;
            const float r = data[index * 2 + 1] + (data[next * 2 + 1] - data[index * 2 + 1]) * frac;
            out[i * 2] += l * v.left;
            out[i * 2 + 1] += r * v.right;
            v.position += step;
        }
    }
    framesMixed += frames;
}

}  // namespace Quaverly::Utils
