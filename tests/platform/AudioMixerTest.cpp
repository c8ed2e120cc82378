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

std::shared_ptr<AudioClip> Ramp(size_t frames) {
    auto clip = std::make_shared<AudioClip>();
    for (size_t i = 0; i < frames; ++i) {
        clip->samples.push_back(static_cast<float>(i + 1));
        clip->samples.push_back(-static_cast<float>(i + 1));
    }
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
    // a: 1 2 3 4 then silence; b: 1 2 1 2 (one extra pass) at a quarter.
    const float left[] = {1.25f, 2.5f, 3.25f, 4.5f, 0, 0, 0, 0};
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i * 2], left[i]) << i;
    EXPECT_FLOAT_EQ(out[1], -1.0f * 0.5f - 0.25f);
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_FALSE(mixer.IsPlaying(b));

    // Double rate skips every other frame; the position is the playback time.
    mixer.Play(a, Ramp(8), 1.0f, 1.0f, 0, 2.0f);
    mixer.Render(out.data(), 2);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 3.0f);
    EXPECT_DOUBLE_EQ(mixer.Time(a), 4.0 / Utils::AUDIO_SAMPLE_RATE);
    mixer.Stop(a);
    EXPECT_DOUBLE_EQ(mixer.Time(a), 0.0);
}

class AudioCodecTest : public KeyfallTest {};

TEST_F(AudioCodecTest, OggRoundTripAndResampling) {
    AudioClip tone;
    for (int i = 0; i < 4800; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2 * 3.14159265 * 440.0 * i / 48000.0));
        tone.samples.push_back(v);
        tone.samples.push_back(-v);
    }
    const auto path = Writable("tone.ogg").string();
    ASSERT_TRUE(Utils::AudioCodec::EncodeOggFile(tone, path));
    const auto decoded = Utils::AudioCodec::DecodeOggFile(path);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->Frames(), tone.Frames());
    double error = 0.0;
    for (size_t i = 0; i < tone.samples.size(); ++i) error = std::max(error, double(std::abs(decoded->samples[i] - tone.samples[i])));
    EXPECT_LT(error, 0.1);

    ASSERT_TRUE(Utils::FileSystem::WriteTextFileAtomic(Writable("fake.ogg"), "not a sound"));
    EXPECT_EQ(Utils::AudioCodec::DecodeOggFile(Writable("fake.ogg").string()), nullptr);
    EXPECT_EQ(Utils::AudioCodec::DecodeOggFile(Writable("missing.ogg").string()), nullptr);

    // 24 kHz to 48 kHz: twice the frames, halfway values in between.
    const auto up = Utils::AudioCodec::Resample({0.0f, 0.0f, 1.0f, -1.0f, 2.0f, -2.0f}, 24000, 48000);
    ASSERT_EQ(up.size(), 12u);
    EXPECT_FLOAT_EQ(up[2], 0.5f);
    EXPECT_FLOAT_EQ(up[6], 1.5f);
    EXPECT_FLOAT_EQ(up[7], -1.5f);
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
    auto loud = std::make_shared<AudioClip>();
    loud->samples.assign(4800 * 2, 0.4f);
    audio.StartRecording();
    for (int i = 0; i < 3; ++i) mixer.Play(mixer.AddVoice(), loud, 1.0f, 1.0f);  // 1.2 together
    Platform().RunFrames(3);
    ASSERT_TRUE(audio.WriteWav(Writable("chord.wav")));
    const auto& mix = audio.Recording();
    ASSERT_FALSE(mix.empty());
    EXPECT_FLOAT_EQ(mix[0], Utils::Audio::SoftLimit(1.2f));
    const auto bytes = Utils::FileSystem::ReadFile(Writable("chord.wav"));
    ASSERT_TRUE(bytes && bytes->size() > 48);
    const int16_t first = static_cast<int16_t>((*bytes)[44] | ((*bytes)[45] << 8));
    EXPECT_NEAR(first, 32767 * Utils::Audio::SoftLimit(1.2f), 1.0);
    EXPECT_LT(first, 32700);  // not cut flat at full scale
}

}  // namespace
}  // namespace Quaverly::Testing
