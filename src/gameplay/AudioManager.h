#pragma once
// Loads and plays samples on one of two back-ends, chosen by the stored preference
// "onbestperforment": the native low-latency pool (0, the default) or engine sound sources (1).
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "platform/Audio.h"
#include "platform/Component.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Utils {

class AudioManager : public Component, public MonoSingleton<AudioManager> {
public:
    static constexpr const char* AUDIO_TYPE = "onbestperforment";

    std::unique_ptr<IAudioSource> bgmPlayer;                 // background music; only its volume is set here
    std::vector<std::unique_ptr<IAudioSource>> sfxPlayers;   // voices of the engine back-end
    int32_t maxSFXStream = 5;                                // voices of either back-end
    bool isInitialized = false;
    std::vector<std::shared_ptr<const AudioClip>> cachedSound;  // engine back-end clips; id = position
    bool bestPerformance = false;                            // true: engine sources; false: native pool
    float m_Volume = 0.7f;                                   // master volume
    bool MuteSFX = false;                                    // mutes the background chords only

    // Reads the preference and sets up the back-end; run by any load or play when needed.
    void Initialize();
    void InitAudioControllWithDevice();
    void MakeAudioSource();

    float Volume() const { return m_Volume; }
    void SetVolume(float volume);

    // Engine back-end: appends the clip to cachedSound and returns its position, or -1.
    int LoadSound(const std::string& soundPath);
    // Native back-end: the pool's sound id for the file, or -1.
    int LoadSoundForAndroid(const std::string& soundPath);
    // Step-by-step loading, for a loader that spreads samples over frames: a decoder for the sample
    // of the back-end in use (`soundPath` as LoadSound or LoadSoundForAndroid would take it), and the
    // decoded clip added to that back-end (the id those would return, or -1).
    std::unique_ptr<ClipDecoder> OpenSound(const std::string& soundPath);
    int AddSound(std::shared_ptr<const AudioClip> clip);
    void UnLoadSoundForAndroidNative();
    void UnLoadSoundForAudioClip();

    // volume -1 = the master volume; otherwise master volume x volume.
    void PlaySound(int id, float volume = -1.0f);
    // Plays on the first idle voice, else cuts the voice furthest into its clip.
    void PlayWithAudioSource(int id, float volume);

    // Switches the back-end and reloads every sample; onCompleted runs when done (at once when
    // the mode is already in use).
    void SetAudioType(bool bestPerformance, Callback onCompleted);

    ISoundPool* NativePool() const { return soundPool.get(); }

    ~AudioManager() override;

private:
    friend class MonoSingleton<AudioManager>;
    AudioManager();
    std::unique_ptr<ISoundPool> soundPool;
};

}  // namespace Quaverly::Utils
