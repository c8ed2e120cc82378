// The sampled piano on both back-ends, heard through the headless mixer.
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "levels/MidiWriter.h"
#include "platform/Audio.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/headless/HeadlessAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <unistd.h>

namespace Quaverly::Testing {
namespace {

using Keyfall::MidiPlayer;
using Keyfall::NoteData;
using Keyfall::NoteList;
using Utils::AudioBackend;
using Utils::AudioManager;
using Utils::HeadlessAudio;
namespace fs = std::filesystem;

constexpr double FRAME = Utils::HeadlessPlatform::FRAME;
constexpr double SAMPLE_SECONDS = 0.6;

// 88 short decaying tones as Ogg Vorbis in a resources folder of their own, made once per run.
struct SampleFolder {
    fs::path root;
    SampleFolder() {
        root = fs::temp_directory_path() / ("keyfall-piano-" + std::to_string(::getpid()));
        fs::create_directories(root / "Piano");
        for (int key = MidiPlayer::FIRST_KEY; key <= MidiPlayer::LAST_KEY; ++key) {
            Utils::AudioClip clip;
            const double freq = 440.0 * std::pow(2.0, (key - 69) / 12.0);
            const size_t frames = static_cast<size_t>(SAMPLE_SECONDS * Utils::AUDIO_SAMPLE_RATE);
            for (size_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(i) / Utils::AUDIO_SAMPLE_RATE;
                clip.samples.push_back(static_cast<int16_t>(
                    16000.0 * std::cos(2 * std::numbers::pi * freq * t) * std::exp(-3.0 * t)));
            }
            Utils::AudioCodec::EncodeOggFile(clip, (root / "Piano" / (std::to_string(key) + ".ogg")).string(), 0.1f);
        }
    }
    ~SampleFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

const fs::path& Samples() {
    static SampleFolder folder;
    return folder.root;
}

std::shared_ptr<NoteData> Note(float time, int key, int velocity) {
    auto n = std::make_shared<NoteData>();
    n->timeAppear = time;
    n->nodeID = key;
    n->volume = static_cast<float>(velocity) / 127.0f;
    return n;
}

class PianoTest : public KeyfallTest, public ::testing::WithParamInterface<AudioBackend> {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Utils::Resources::SetRoot(Samples());
    }
    void TearDown() override {
        Utils::Resources::ResetRoot();
        KeyfallTest::TearDown();
    }

    // The startup's piano: the preference picks the back-end, then all samples load.
    void StartPiano(AudioBackend backend) {
        Utils::PlayerPrefs::SetInt(AudioManager::AUDIO_TYPE, backend == AudioBackend::EngineSource ? 1 : 0);
        MidiPlayer::Instance().Initialize();
        ASSERT_TRUE(Platform().RunUntil([] { return MidiPlayer::Instance().isInitialized; }, 5.0));
        Audio().ClearEvents();
    }
    static HeadlessAudio& Audio() { return HeadlessAudio::Instance(); }
    static const std::vector<Utils::AudioPlayEvent>& Events() { return Audio().Events(); }
};

TEST_P(PianoTest, TileNotesKeepTheirSpacingDividedByTheSpeedAndSkipKeysWithoutSample) {
    StartPiano(GetParam());
    struct Case {
        float timeRatio, delay;
        std::vector<double> expected;  // seconds after the touch
    };
    const Case cases[] = {
        {1.25f, 0.0f, {0.0, 0.2, 0.4}},
        {2.0f, 0.5f, {0.25, 0.375, 0.5}},  // the second tile of a pair waits half a note
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeRatio);
        Audio().ClearEvents();
        const NoteList notes{Note(1.00f, 60, 100), Note(1.10f, 10, 100), Note(1.25f, 64, 100), Note(1.50f, 67, 100)};
        Platform().RunFrame();
        const double touch = Utils::Engine::Instance().GetClock().Time();
        MidiPlayer::Instance().PlayPianoNotes(notes, c.timeRatio, true, c.delay);
        Platform().RunSeconds(1.0);
        ASSERT_EQ(Events().size(), 3u);
        const int keys[] = {60, 64, 67};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(Events()[i].key, keys[i]);
            EXPECT_EQ(Events()[i].backend, GetParam());
            // The first frame at or after the note's time.
            const double after = Events()[i].time - touch;
            EXPECT_GE(after, c.expected[i] - 1e-6);
            EXPECT_LT(after, c.expected[i] + FRAME - 1e-6);
        }
    }
}

TEST_P(PianoTest, NotesPlayAtVelocityTimesMasterVolume) {
    StartPiano(GetParam());
    EXPECT_FLOAT_EQ(AudioManager::Instance().Volume(), 0.8f);
    MidiPlayer::Instance().PlayPianoNotes({Note(0.0f, 60, 127), Note(0.0f, 62, 64)}, 1.0f, true, 0.0f);
    MidiPlayer::Instance().PlayPianoNote(36, -1.0f);  // the loss note
    MidiPlayer::Instance().PlayPianoNote(200, -1.0f);  // no such key
    ASSERT_EQ(Events().size(), 3u);
    EXPECT_FLOAT_EQ(Events()[0].leftVolume, 0.8f);
    EXPECT_NEAR(Events()[1].leftVolume, 0.4f, 0.005f);
    EXPECT_FLOAT_EQ(Events()[1].rightVolume, Events()[1].leftVolume);
    EXPECT_EQ(Events()[2].key, 36);
    EXPECT_FLOAT_EQ(Events()[2].leftVolume, 0.8f);
}

TEST_P(PianoTest, ANotePlayedInAFrameStartsAtThatFramesFirstSample) {
    StartPiano(GetParam());
    Audio().StartRecording();
    Platform().RunFrames(9);
    Platform().RunFrame();  // the tenth frame of the recording plays the note
    MidiPlayer::Instance().PlayPianoNote(60, -1.0f);
    Platform().RunFrames(5);
    const auto wav = Platform().WritableFolder() / "take.wav";
    ASSERT_TRUE(Audio().WriteWav(wav));

    const auto& mix = Audio().Recording();
    // 800 samples per 1/60 s at 48 kHz; the recording starts with the frame the piano finished
    // loading in (the one that is over when StartRecording runs).
    const size_t frameStart = 10 * 800;
    ASSERT_EQ(mix.size(), 16u * 800 * 2);
    size_t first = 0;
    while (first < mix.size() / 2 && mix[first * 2] == 0.0f) ++first;
    EXPECT_EQ(first, frameStart);
    float peak = 0.0f;
    for (size_t i = frameStart; i < frameStart + 32; ++i) peak = std::max(peak, std::abs(mix[i * 2]));
    EXPECT_GT(peak, 0.05f);

    const auto bytes = Utils::FileSystem::ReadFile(wav);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 44u + 16 * 800 * 4);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes->begin() + 8, bytes->begin() + 12), "WAVE");
}

// Plays a key on each touch, in the engine's touch step, as a hit tile does.
struct TouchKeys : Utils::Component {
    TouchKeys() { Utils::Engine::Instance().AddComponent(this); }
    ~TouchKeys() override { Utils::Engine::Instance().RemoveComponent(this); }
    void OnTouch() override {
        for (const auto& t : Utils::Engine::Instance().GetInput().Touches())
            if (t.phase == Utils::TouchPhase::Began) MidiPlayer::Instance().PlayPianoNote(60, -1.0f);
    }
};

TEST_P(PianoTest, ANoteOfATouchBetweenFramesStartsAtTheTouchNotAtTheFrameBefore) {
    StartPiano(GetParam());
    TouchKeys keys;
    Audio().StartRecording();  // from the first sample of the frame that is over
    Utils::HeadlessPlatform& platform = Platform();
    platform.TouchAtOnce(1, 10, 10, Utils::TouchPhase::Began);
    ASSERT_EQ(Events().size(), 1u) << "played by the touch step";
    MidiPlayer::Instance().PlayPianoNote(72, -1.0f);  // asked for outside a touch: that frame's first sample
    platform.RunFrames(3);
    Audio().Flush();
    ASSERT_EQ(Events().size(), 2u);
    const uint64_t start = Events()[0].mixFrame - 800;  // the recording's first frame
    EXPECT_EQ(Events()[1].mixFrame, start);
    EXPECT_EQ(Events()[0].mixFrame, start + 800) << "the touch came at the end of that frame";
    // In the mix: the key asked for outside the touch sounds from sample 0; the touch's key joins
    // at 800 (the mix there differs from a recording of the first key alone).
    const auto& mix = Audio().Recording();
    ASSERT_GT(mix.size(), 2u * 1000);
    EXPECT_NE(mix[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(BothBackends, PianoTest,
                         ::testing::Values(AudioBackend::NativePool, AudioBackend::EngineSource),
                         [](const auto& info) {
                             return info.param == AudioBackend::NativePool ? "NativePool" : "EngineSource";
                         });

using PianoEngineTest = PianoTest;

TEST_F(PianoEngineTest, ASixthNoteCutsTheVoiceThatPlayedLongest) {
    StartPiano(AudioBackend::EngineSource);
    auto& audio = AudioManager::Instance();
    ASSERT_EQ(audio.sfxPlayers.size(), 5u);
    for (int key : {60, 61, 62, 63, 64}) {
        MidiPlayer::Instance().PlayPianoNote(key, -1.0f);
        Platform().RunFrame();
    }
    auto keyOn = [&](size_t voice) { return audio.sfxPlayers[voice]->Clip()->name; };
    // The first voice falls idle: the next note takes it, so the longest now plays on voice 1.
    audio.sfxPlayers[0]->Stop();
    MidiPlayer::Instance().PlayPianoNote(70, -1.0f);
    EXPECT_EQ(keyOn(0), "Piano/70");
    Platform().RunFrame();
    MidiPlayer::Instance().PlayPianoNote(71, -1.0f);
    EXPECT_EQ(keyOn(1), "Piano/71");
    EXPECT_EQ(keyOn(2), "Piano/62");
    EXPECT_EQ(keyOn(0), "Piano/70");
    for (const auto& voice : audio.sfxPlayers) EXPECT_TRUE(voice->IsPlaying());
    EXPECT_LT(audio.sfxPlayers[1]->Time(), 0.001);
}

TEST_F(PianoEngineTest, BackgroundChordsPlayInOrderAndCycleOnceTheSamplesAreLoaded) {
    Keyfall::MidiTrackWriter track;
    track.Tempo(0, 500000);
    track.Note(0, 240, 0, 60, 100);
    track.Note(0, 240, 0, 64, 100);
    track.Note(480, 240, 0, 62, 100);
    track.Note(960, 240, 0, 65, 100);
    track.Note(960, 240, 0, 69, 100);
    const auto bytes = Keyfall::EncodeMidiFile(1, 480, {track});
    auto& player = MidiPlayer::Instance();
    ASSERT_TRUE(player.LoadSong(bytes));
    ASSERT_EQ(player.queueNoteData.size(), 3u);

    player.PlayNextNote();  // nothing is loaded yet
    EXPECT_TRUE(Events().empty());
    StartPiano(AudioBackend::NativePool);

    const std::vector<std::vector<int>> expected = {{60, 64}, {62}, {65, 69}, {60, 64}};
    for (const auto& chord : expected) {
        Audio().ClearEvents();
        player.PlayNextNote();
        std::vector<int> keys;
        for (const auto& e : Events()) keys.push_back(e.key);
        EXPECT_EQ(keys, chord);
    }
    Audio().ClearEvents();
    AudioManager::Instance().MuteSFX = true;
    player.PlayNextNote();
    EXPECT_TRUE(Events().empty());
    player.PlayPianoNote(60, -1.0f);  // the mute is for background chords only
    EXPECT_EQ(Events().size(), 1u);
}

TEST_F(PianoEngineTest, SwitchingTheBackendReloadsAndStoresTheChoice) {
    StartPiano(AudioBackend::NativePool);
    const auto prefs = Platform().WritableFolder() / Utils::PlayerPrefs::FILE_NAME;
    Utils::PlayerPrefs::DeleteKey(AudioManager::AUDIO_TYPE);

    // The mode already in use: completion at once, nothing stored.
    int completions = 0;
    AudioManager::Instance().SetAudioType(false, Utils::Callback::Bind(this, nullptr, [&] { ++completions; }));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Utils::PlayerPrefs::HasKey(AudioManager::AUDIO_TYPE));
    EXPECT_FALSE(fs::exists(prefs));

    AudioManager::Instance().SetAudioType(true, Utils::Callback::Bind(this, nullptr, [&] { ++completions; }));
    EXPECT_EQ(Utils::PlayerPrefs::GetInt(AudioManager::AUDIO_TYPE), 1);
    EXPECT_TRUE(fs::exists(prefs));
    ASSERT_TRUE(Platform().RunUntil([&] { return completions == 2; }, 5.0));
    EXPECT_EQ(AudioManager::Instance().NativePool(), nullptr);
    EXPECT_EQ(AudioManager::Instance().cachedSound.size(), 88u);
    Audio().ClearEvents();
    MidiPlayer::Instance().PlayPianoNote(60, -1.0f);
    ASSERT_EQ(Events().size(), 1u);
    EXPECT_EQ(Events()[0].backend, AudioBackend::EngineSource);
}

TEST_F(PianoEngineTest, SampleLoadingWaitsForTheFirstShownFrameAndKeepsEachSliceShort) {
    // Samples that take 1.5 ms fit two to a 4 ms slice; a slow device's 10 ms ones, one a frame.
    struct Case {
        double loadSeconds;
        size_t perFrame;
    };
    for (const Case c : {Case{0.0015, 2}, Case{0.01, 1}}) {
        SCOPED_TRACE(c.loadSeconds);
        Utils::SingletonRegistry::ResetAll();
        Utils::HeadlessPlatform platform;
        Audio().SetLoadSeconds(c.loadSeconds);
        int completions = 0;
        auto& player = MidiPlayer::Instance();
        player.SwitchAllSoundAndroidWithType(false, Utils::Callback::Bind(this, nullptr, [&] { ++completions; }));
        // Nothing before the first frame, nor during it (it is not on screen until it ends).
        EXPECT_TRUE(player.IsLoading());
        EXPECT_EQ(player.pianoSoundIndexByID.size(), 0u);
        platform.RunFrame();
        EXPECT_EQ(player.pianoSoundIndexByID.size(), 0u);
        platform.RunFrame();
        EXPECT_EQ(player.pianoSoundIndexByID.size(), c.perFrame);
        platform.RunFrame();
        EXPECT_EQ(player.pianoSoundIndexByID.size(), 2 * c.perFrame);

        // The first keys are loaded, 60 is not yet: a touch hears what there is.
        player.PlayPianoNotes({Note(0.0f, 22, 127), Note(0.0f, 60, 127)}, 1.0f, true, 0.0f);
        ASSERT_EQ(Events().size(), 1u);
        EXPECT_EQ(Events()[0].key, 22);
        player.PlayNextNote();  // background chords wait for the whole piano
        EXPECT_FALSE(player.isInitialized);

        const size_t framesLeft = (88 - 2 * c.perFrame) / c.perFrame;
        platform.RunFrames(static_cast<int>(framesLeft) - 1);
        EXPECT_EQ(completions, 0);
        platform.RunFrame();
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(player.isInitialized);
        EXPECT_EQ(player.pianoSoundIndexByName.at("108"), player.pianoSoundIndexByID.at(108));
        EXPECT_FALSE(player.IsLoading());
        platform.RunFrames(3);
        EXPECT_EQ(completions, 1);
        Utils::SingletonRegistry::ResetAll();
    }
}

}  // namespace
}  // namespace Quaverly::Testing
