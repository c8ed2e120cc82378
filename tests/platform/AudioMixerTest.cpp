// The software mixer and the sample codec under both back-ends.
#include "platform/Audio.h"
#include "platform/AudioMixer.h"
#include "platform/FileSystem.h"
#include "platform/headless/HeadlessAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Quaverly::Testing {
namespace {

using Utils::AudioClip;
using Utils::AudioMixer;

constexpr float UNIT = 1000.0f / 32768.0f;  // one step of the ramp

// Mono 16-bit samples 1000, 2000, ... (UNIT, 2 UNIT, ... once mixed).
std::shared_ptr<AudioClip> Ramp(size_t frames) {
    auto clip = std::make_shared<AudioClip>();
    for (size_t i = 0; i < frames; ++i) clip->samples.push_back(static_cast<int16_t>(1000 * (i + 1)));
    return clip;
}

TEST(AudioMixerTest, VoicesAddUpWithTheirVolumesLoopsAndRates) {
    AudioMixer mixer;
    const auto a = mixer.AddVoice();
    const auto b = mixer.AddVoice();
    mixer.Play(a, Ramp(4), 1.0f, 0.5f);
    mixer.Play(b, Ramp(2), 0.25f, 0.25f, /*loop=*/1);
    std::vector<float> out(8 * 2);
    mixer.Render(out.data(), 8);
    // a: 1 2 3 4 then silence; b: 1 2 1 2 (one extra pass) at a quarter; one mono clip, two volumes.
    const float left[] = {1.25f, 2.5f, 3.25f, 4.5f, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i * 2], left[i] * UNIT) << i;
    EXPECT_FLOAT_EQ(out[1], (0.5f + 0.25f) * UNIT);
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_FALSE(mixer.IsPlaying(b));

    // Double rate skips every other frame; the position is the playback time.
    mixer.Play(a, Ramp(8), 1.0f, 1.0f, 0, 2.0f);
    mixer.Render(out.data(), 2);
    EXPECT_FLOAT_EQ(out[0], 1.0f * UNIT);
    EXPECT_FLOAT_EQ(out[2], 3.0f * UNIT);
    EXPECT_DOUBLE_EQ(mixer.Time(a), 4.0 / Utils::AUDIO_SAMPLE_RATE);
    mixer.Stop(a);
    EXPECT_DOUBLE_EQ(mixer.Time(a), 0.0);

    // A clip made at half the output's rate is stepped through at half speed, in between its samples.
    auto slow = Ramp(4);
    slow->sampleRate = Utils::AUDIO_SAMPLE_RATE / 2;
    mixer.Play(a, slow, 1.0f, 1.0f);
    mixer.Render(out.data(), 3);
    EXPECT_FLOAT_EQ(out[0], 1.0f * UNIT);
    EXPECT_FLOAT_EQ(out[2], 1.5f * UNIT);
    EXPECT_FLOAT_EQ(out[4], 2.0f * UNIT);
}

TEST(AudioMixerTest, ASoundStartsAtItsOwnFrameInsideOrAfterTheBufferAndLateOnesAtOnce) {
    AudioMixer mixer;
    mixer.RecordOnsets(true);
    const auto a = mixer.AddVoice();
    const auto b = mixer.AddVoice();
    const auto c = mixer.AddVoice();
    std::vector<float> out(8 * 2);
    mixer.Render(out.data(), 8);              // frames 0..7 are out
    mixer.Play(a, Ramp(2), 1.0f, 1.0f, 0, 1.0f, 11);  // in the next buffer, at its fourth frame
    mixer.Play(b, Ramp(2), 1.0f, 1.0f, 0, 1.0f, 20);  // two buffers on
    mixer.Play(c, Ramp(2), 1.0f, 1.0f, 0, 1.0f, 3);   // already gone by: as soon as possible
    EXPECT_TRUE(mixer.IsPlaying(b));           // waiting counts as playing: its stream is taken
    mixer.Render(out.data(), 8);
    const float expected[] = {1, 2, 0, 1, 2, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i * 2], expected[i] * UNIT) << i;
    mixer.Render(out.data(), 8);               // frames 16..23
    EXPECT_FLOAT_EQ(out[3 * 2], 0.0f);
    EXPECT_FLOAT_EQ(out[4 * 2], 1.0f * UNIT);  // frame 20
    const auto onsets = mixer.TakeOnsets();
    ASSERT_EQ(onsets.size(), 3u);
    EXPECT_EQ(onsets[0].voice, a);
    EXPECT_EQ(onsets[0].frame, 11u);
    EXPECT_EQ(onsets[1].voice, c);
    EXPECT_EQ(onsets[1].frame, 8u);
    EXPECT_EQ(onsets[2].voice, b);
    EXPECT_EQ(onsets[2].frame, 20u);
}

class AudioCodecTest : public KeyfallTest {};

TEST_F(AudioCodecTest, OggRoundTripAndResampling) {
    std::vector<float> sine;
    for (int i = 0; i < 4800; ++i) sine.push_back(0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 440.0 * i / 48000.0)));
    const auto tone = AudioClip::FromFloat(sine, 48000);
    const auto path = Writable("tone.ogg").string();
    ASSERT_TRUE(Utils::AudioCodec::EncodeOggFile(*tone, path));
    const auto decoded = Utils::AudioCodec::DecodeOggFile(path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->Frames(), tone->Frames());
    EXPECT_EQ(decoded->sampleRate, 48000);
    double error = 0.0;
    for (size_t i = 0; i < tone->Frames(); ++i) error = std::max(error, double(std::abs(decoded->At(i) - tone->At(i))));
    EXPECT_LT(error, 0.1);
    // Loaded for a 44.1 kHz device: the same tone at that rate.
    const auto at44 = Utils::AudioCodec::DecodeOggFile(path, 44100);
    ASSERT_TRUE(at44);
    EXPECT_EQ(at44->sampleRate, 44100);
    EXPECT_NEAR(static_cast<double>(at44->Frames()), 4410.0, 2.0);

    ASSERT_TRUE(Utils::FileSystem::WriteTextFileAtomic(Writable("fake.ogg"), "not a sound"));
    EXPECT_EQ(Utils::AudioCodec::DecodeOggFile(Writable("fake.ogg").string()), nullptr);
    EXPECT_EQ(Utils::AudioCodec::DecodeOggFile(Writable("missing.ogg").string()), nullptr);

    // 24 kHz to 48 kHz: twice the frames, and the tone is still the tone (away from the edges,
    // where a band-limited filter rings).
    std::vector<float> low;
    for (int i = 0; i < 2400; ++i) low.push_back(0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 1000.0 * i / 24000.0)));
    const auto up = Utils::AudioCodec::Resample(low, 24000, 48000);
    EXPECT_NEAR(static_cast<double>(up.size()), 4800.0, 2.0);
    double upError = 0.0;
    for (size_t i = 200; i + 200 < up.size(); ++i)
        upError = std::max(upError, std::abs(up[i] - 0.5 * std::sin(2 * 3.14159265 * 1000.0 * static_cast<double>(i) / 48000.0)));
    EXPECT_LT(upError, 0.01);
}

TEST_F(AudioCodecTest, StepByStepDecodingGivesTheWholeClipAndDropsASilentTail) {
    // 0.3 s of tone, then 0.2 s of silence.
    std::vector<float> wave(24000, 0.0f);
    for (int i = 0; i < 14400; ++i) wave[static_cast<size_t>(i)] = 0.4f * static_cast<float>(std::sin(2 * 3.14159265 * 220.0 * i / 48000.0));
    const auto path = Writable("note.ogg").string();
    ASSERT_TRUE(Utils::AudioCodec::EncodeOggFile(*AudioClip::FromFloat(wave, 48000), path));
    auto decoder = Utils::AudioCodec::OpenOggFile(path, 44100, "Piano/57");
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->Take(), nullptr) << "nothing before it is done";
    int steps = 0;
    while (!decoder->Step(0.0)) ++steps;  // one piece at a time
    EXPECT_GE(steps, 3);
    const auto stepped = decoder->Take();
    const auto whole = Utils::AudioCodec::DecodeOggFile(path, 44100);
    ASSERT_TRUE(stepped && whole);
    EXPECT_EQ(stepped->name, "Piano/57");
    EXPECT_EQ(stepped->samples, whole->samples);
    // The tone's 0.3 s stay (at 44.1 kHz), the silence after it goes.
    EXPECT_NEAR(static_cast<double>(stepped->Frames()), 0.3 * 44100, 0.01 * 44100);
    EXPECT_EQ(Utils::AudioCodec::OpenOggFile(Writable("missing.ogg").string()), nullptr);
}

TEST(SoftLimitTest, QuietSamplesPassAndLoudOnesBendBelowFullScale) {
    using Utils::Audio::SoftLimit;
    for (float v : {0.0f, 0.25f, -0.5f, Utils::Audio::SOFT_LIMIT_KNEE, -Utils::Audio::SOFT_LIMIT_KNEE})
        EXPECT_FLOAT_EQ(SoftLimit(v), v) << v;
    EXPECT_EQ(SoftLimit(std::nanf("")), 0.0f);
    // Rising, smooth at the knee (no step between neighbours), never past full scale, odd.
    float last = 0.0f;
    for (int i = 1; i <= 4000; ++i) {
        const float x = static_cast<float>(i) / 1000.0f;
        const float y = SoftLimit(x);
        EXPECT_GE(y, last) << x;
        EXPECT_LT(y - last, 0.0011f) << x;
        EXPECT_LE(y, 1.0f) << x;
        EXPECT_FLOAT_EQ(SoftLimit(-x), -y);
        last = y;
    }
    EXPECT_GT(SoftLimit(1.0f), 0.9f);
    EXPECT_LT(SoftLimit(1.2f), 0.995f);
}

TEST_F(AudioCodecTest, ALoudChordIsLimitedInTheRecordingAndItsWav) {
    auto& audio = Utils::HeadlessAudio::Instance();
    auto& mixer = audio.Mixer();
    auto loud = AudioClip::FromFloat(std::vector<float>(4800, 0.4f), Utils::AUDIO_SAMPLE_RATE);
    audio.StartRecording();
    for (int i = 0; i < 3; ++i) mixer.Play(mixer.AddVoice(), loud, 1.0f, 1.0f);  // 1.2 together
    Platform().RunFrames(3);
    ASSERT_TRUE(audio.WriteWav(Writable("chord.wav")));
    const auto& mix = audio.Recording();
    ASSERT_FALSE(mix.empty());
    // The limiter takes the chord down to the knee at its first sample: nothing is bent or cut.
    const float knee = Utils::Audio::SOFT_LIMIT_KNEE;
    EXPECT_NEAR(mix[0], knee, 1e-6);
    for (float v : mix) ASSERT_LE(std::abs(v), knee + 1e-6f);
    const auto bytes = Utils::FileSystem::ReadFile(Writable("chord.wav"));
    ASSERT_TRUE(bytes && bytes->size() > 48);
    const int16_t first = static_cast<int16_t>((*bytes)[44] | ((*bytes)[45] << 8));
    EXPECT_NEAR(first, 32767 * knee, 1.0);
}

TEST(LimiterTest, QuietPassesUntouchedLoudStaysBelowTheKneeAndTheGainComesBack) {
    using Utils::Audio::Limiter;
    const float knee = Utils::Audio::SOFT_LIMIT_KNEE;
    Limiter limiter(48000);
    std::vector<float> quiet(2 * 4800, 0.5f);
    limiter.Process(quiet.data(), 4800);
    for (float v : quiet) ASSERT_FLOAT_EQ(v, 0.5f);
    // A burst of 3.0 (five full voices) for 0.1 s: never above the knee, the burst's level kept.
    std::vector<float> burst(2 * 4800);
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = (i / 2) % 2 ? 3.0f : -3.0f;
    limiter.Process(burst.data(), 4800);
    for (float v : burst) ASSERT_LE(std::abs(v), knee + 1e-6f);
    EXPECT_NEAR(std::abs(burst.back()), knee, 1e-4);
    // Then quiet again: the gain is back to 1 after the release.
    std::vector<float> after(2 * 24000, 0.1f);
    limiter.Process(after.data(), 24000);
    EXPECT_LT(after[0], 0.1f * 0.3f);
    EXPECT_NEAR(after.back(), 0.1f, 1e-3);
    EXPECT_NEAR(limiter.Gain(), 1.0f, 1e-2);
}

}  // namespace
}  // namespace Quaverly::Testing
