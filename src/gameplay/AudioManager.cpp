#include "gameplay/AudioManager.h"

#include "gameplay/MidiPlayer.h"
#include "platform/Log.h"
#include "platform/Preferences.h"

namespace Quaverly::Utils {

namespace {
constexpr size_t CACHED_SOUND_ROOM = 100;
}

AudioManager::AudioManager() = default;

AudioManager::~AudioManager() {
    // Voices and the pool go before the audio device they play on.
    sfxPlayers.clear();
    bgmPlayer.reset();
    if (soundPool) soundPool->Release();
    soundPool.reset();
}

void AudioManager::Initialize() {
    if (!bgmPlayer) bgmPlayer = Audio::Current().CreateSource();
    bestPerformance = PlayerPrefs::GetInt(AUDIO_TYPE, 0) != 0;
    InitAudioControllWithDevice();
}

void AudioManager::InitAudioControllWithDevice() {
    if (bestPerformance) {
        MakeAudioSource();
    } else {
        if (soundPool) soundPool->Release();
        soundPool = Audio::Current().CreateSoundPool(maxSFXStream);
    }
    if (cachedSound.capacity() < CACHED_SOUND_ROOM) cachedSound.reserve(CACHED_SOUND_ROOM);
    isInitialized = true;
    // Voices made now take the master volume as well.
    SetVolume(m_Volume);
}

void AudioManager::MakeAudioSource() {
    if (!sfxPlayers.empty() && sfxPlayers.size() > static_cast<size_t>(maxSFXStream)) return;
    sfxPlayers.clear();
    sfxPlayers.resize(static_cast<size_t>(std::max(0, maxSFXStream)));
    for (auto& player : sfxPlayers) {
        player = Audio::Current().CreateSource();
        player->playOnAwake = false;
        player->dopplerLevel = 0.0f;
        player->bypassEffects = true;
        player->bypassListenerEffects = true;
        player->bypassReverbZones = true;
    }
}

void AudioManager::SetVolume(float volume) {
    m_Volume = volume;
    if (!isInitialized) return;
    if (bgmPlayer) bgmPlayer->SetVolume(volume);
    for (auto& player : sfxPlayers)
        if (player) player->SetVolume(volume);
}

int AudioManager::LoadSound(const std::string& soundPath) {
    if (!isInitialized) Initialize();
    auto clip = Audio::Current().LoadClip(soundPath);
    if (!clip) return -1;
    cachedSound.push_back(std::move(clip));
    return static_cast<int>(cachedSound.size()) - 1;
}

int AudioManager::LoadSoundForAndroid(const std::string& soundPath) {
    if (!isInitialized) Initialize();
    if (!soundPool) return -1;
    return soundPool->Load(soundPath);
}

std::unique_ptr<ClipDecoder> AudioManager::OpenSound(const std::string& soundPath) {
    if (!isInitialized) Initialize();
    return Audio::Current().OpenClip(soundPath);
}

int AudioManager::AddSound(std::shared_ptr<const AudioClip> clip) {
    if (!isInitialized) Initialize();
    if (!clip) return -1;
    if (bestPerformance) {
        cachedSound.push_back(std::move(clip));
        return static_cast<int>(cachedSound.size()) - 1;
    }
    return soundPool ? soundPool->Add(std::move(clip)) : -1;
}

void AudioManager::UnLoadSoundForAndroidNative() {
    if (soundPool) soundPool->Release();
    soundPool.reset();
}

void AudioManager::UnLoadSoundForAudioClip() {
    sfxPlayers.clear();
    cachedSound.clear();
}

void AudioManager::PlaySound(int id, float volume) {
    if (!isInitialized) Initialize();
    const float effective = volume == -1.0f ? m_Volume : m_Volume * volume;
    if (bestPerformance) {
        PlayWithAudioSource(id, effective);
    } else if (soundPool) {
        soundPool->Play(id, effective, effective, 1, 0, 1.0f);
    }
}

void AudioManager::PlayWithAudioSource(int id, float volume) {
    if (!isInitialized) Initialize();
    if (id < 0 || id >= static_cast<int>(cachedSound.size())) return;
    IAudioSource* chosen = nullptr;
    for (auto& player : sfxPlayers)
        if (player && !player->IsPlaying()) {
            chosen = player.get();
            break;
        }
    if (!chosen) {
        // Every voice is busy: cut the one furthest into its clip (it has the least left to say).
        double longest = -1.0;
        for (auto& player : sfxPlayers) {
            if (!player) continue;
            const double t = player->Time();
            if (t > longest) {
                longest = t;
                chosen = player.get();
            }
        }
        if (!chosen) return;
        chosen->Stop();
    }
    chosen->SetClip(cachedSound[static_cast<size_t>(id)]);
    chosen->SetVolume(volume);
    chosen->Play();
}

void AudioManager::SetAudioType(bool performance, Callback onCompleted) {
    if (!isInitialized) Initialize();
    if (performance == bestPerformance) {
        onCompleted();
        return;
    }
    bestPerformance = performance;
    Keyfall::MidiPlayer::Instance().SwitchAllSoundAndroidWithType(performance, onCompleted);
    PlayerPrefs::SetInt(AUDIO_TYPE, performance ? 1 : 0);
    if (!PlayerPrefs::Save()) Log::Warning("Could not save the sound mode preference");
}

}  // namespace Quaverly::Utils
