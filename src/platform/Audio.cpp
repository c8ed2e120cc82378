/*
 * Holds the installed audio output, keeps output levels in range, and converts sound between Ogg
 * Vorbis files, float samples, 16-bit clips and WAV bytes. Decoding runs through OggDecoder:
 * Open() prepares the file and, if the rates differ, a resampler; Step() repeats Piece() until its
 * time is up; each piece is averaged to mono, passed through Convert() and added to the clip by
 * Append(); Take() hands the clip over. DecodeOggFile() drives the same decoder to its end in one
 * call.
 */
#include "platform/Audio.h"

#include "platform/Log.h"
#include "platform/headless/HeadlessAudio.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include <cmath>

namespace Quaverly::Utils {
namespace {
std::unique_ptr<IAudio>& Installed() {
    static std::unique_ptr<IAudio> audio;
    return audio;
}
}  // namespace

IAudio& Audio::Current() {
    if (auto& audio = Installed()) return *audio;
    return HeadlessAudio::Instance();
}

// Destroys a previously installed implementation, so references got from Current() must not be
// kept across this call.
void Audio::Install(std::unique_ptr<IAudio> audio) { Installed() = std::move(audio); }

double Audio::BufferLatencyMs(int bufferFrames, int sampleRate) {
    if (sampleRate <= 0) return 0.0;
    return 1000.0 * bufferFrames / sampleRate;
}

float Audio::SoftLimit(float sample) {
    if (!std::isfinite(sample)) return 0.0f;
    const float magnitude = std::abs(sample);
    if (magnitude <= SOFT_LIMIT_KNEE) return sample;
    // tanh meets the straight part with the same slope, so the bend adds no click.
    constexpr float room = 1.0f - SOFT_LIMIT_KNEE;
    const float bent = SOFT_LIMIT_KNEE + room * std::tanh((magnitude - SOFT_LIMIT_KNEE) / room);
    return std::copysign(bent, sample);
}

// Each frame closes a fixed share of the gap to 1, with a fifth of the release time as time
// constant. At 48000 Hz that is 0.05 s or 2400 frames, a share of about 0.000417; after the full
// 0.25 s some 0.7 % of the gap is left.
Audio::Limiter::Limiter(int sampleRate)
    : recovery(static_cast<float>(1.0 - std::exp(-1.0 / (LIMITER_RELEASE_SECONDS / 5.0 * std::max(1, sampleRate))))) {}

void Audio::Limiter::Process(float* stereo, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        float& left = stereo[2 * i];
        float& right = stereo[2 * i + 1];
        // Both channels share one gain, so the stereo balance holds. A non-finite sample counts as
        // silence here, or it would upset the gain for later frames; it stays in the buffer, and
        // SoftLimit() turns it into 0.
        const float peak = std::max(std::isfinite(left) ? std::abs(left) : 0.0f, std::isfinite(right) ? std::abs(right) : 0.0f);
        gain += (1.0f - gain) * recovery;
        // Recovery comes first, so the gain applied to this very frame already respects the knee.
        // A peak of 1.6 needs 0.8 / 1.6 = 0.5, and with that gain it leaves at 0.8.
        if (peak * gain > SOFT_LIMIT_KNEE) gain = SOFT_LIMIT_KNEE / peak;
        left *= gain;
        right *= gain;
    }
}

std::shared_ptr<AudioClip> AudioClip::FromFloat(const std::vector<float>& mono, int rate) {
    auto clip = std::make_shared<AudioClip>();
    clip->sampleRate = rate;
    clip->samples.resize(mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        const float v = std::isfinite(mono[i]) ? std::clamp(mono[i], -1.0f, 1.0f) : 0.0f;
        // Scaling by 32767 keeps +1.0 inside int16_t, where 32768 would overflow. At() divides by
        // 32768, so 1.0 reads back as about 0.99997.
        clip->samples[i] = static_cast<int16_t>(std::lround(v * 32767.0f));
    }
    return clip;
}

// Equal or unusable rates and empty input return the samples unchanged, while a converter error
// returns an empty list.
std::vector<float> AudioCodec::Resample(const std::vector<float>& mono, int fromRate, int toRate) {
    if (fromRate == toRate || fromRate <= 0 || toRate <= 0 || mono.empty()) return mono;
    const double ratio = static_cast<double>(toRate) / fromRate;
    // The rounded-up output length plus 16 spare frames: 100 frames at twice the rate get room for
    // 216.
    std::vector<float> out(static_cast<size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 16);
    SRC_DATA job{};
    job.data_in = mono.data();
    job.input_frames = static_cast<long>(mono.size());
    job.data_out = out.data();
    job.output_frames = static_cast<long>(out.size());
    job.src_ratio = ratio;
    // The fastest of the sinc converters: band-limited, and cheap enough to run inside a frame.
    const int error = src_simple(&job, SRC_SINC_FASTEST, 1);
    if (error != 0) {
        Log::Warning("Resampling {} Hz to {} Hz failed: {}", fromRate, toRate, src_strerror(error));
        return {};
    }
    out.resize(static_cast<size_t>(job.output_frames_gen));
    out.shrink_to_fit();
    return out;
}

namespace {

class OggDecoder : public ClipDecoder {
public:
    OggDecoder(const std::string& p, int rate, const std::string& n) : path(p), name(n), outputRate(rate) {}
    ~OggDecoder() override {
        if (opened) ov_clear(&file);
        if (converter) src_delete(converter);
    }

    bool Open() {
        const int result = ov_fopen(path.c_str(), &file);
        if (result != 0) {
            Log::Warning("Cannot decode {}: not an Ogg Vorbis file (error {})", path, result);
            return false;
        }
        opened = true;
        const vorbis_info* info = ov_info(&file, -1);
        if (!info || info->channels < 1 || info->rate <= 0) {
            Log::Warning("Cannot decode {}: no audio stream", path);
            return false;
        }
        inputRate = static_cast<int>(info->rate);
        if (outputRate <= 0) outputRate = inputRate;
        const ogg_int64_t total = ov_pcm_total(&file, -1);
        ratio = static_cast<double>(outputRate) / inputRate;
        clip = std::make_shared<AudioClip>();
        clip->sampleRate = outputRate;
        // Reserving the expected length avoids regrowing while pieces arrive. The total is
        // negative when the stream cannot be seeked; the clip then grows as needed.
        if (total > 0) clip->samples.reserve(static_cast<size_t>(std::ceil(static_cast<double>(total) * ratio)) + 64);
        if (inputRate != outputRate) {
            int error = 0;
            // The fastest of the sinc converters: band-limited, and cheap enough to run in slices.
            converter = src_new(SRC_SINC_FASTEST, 1, &error);
            if (!converter) {
                Log::Warning("Cannot resample {}: {}", path, src_strerror(error));
                return false;
            }
        }
        return true;
    }

    // The time is checked after each piece, so even a budget of 0 makes progress. True means no
    // more work, also after a failure; Take() tells the two apart by returning nullptr.
    bool Step(double seconds) override {
        if (done) return true;
        const auto start = std::chrono::steady_clock::now();
        do {
            if (!Piece()) {
                done = true;
                return true;
            }
        } while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds);
        return false;
    }

    std::shared_ptr<AudioClip> Take() override {
        if (!done || failed) return nullptr;
        // A recorded note fades into near silence: a tail below a level no one hears (-66 dB)
        // is not kept, when it is long enough to matter.
        size_t end = clip->samples.size();
        while (end > 0 && std::abs(static_cast<int>(clip->samples[end - 1])) <= SILENT_LEVEL) --end;
        // Shorter tails stay, and a clip that is quiet throughout and at least 480 samples long
        // ends up empty.
        if (clip->samples.size() - end >= MIN_SILENT_TAIL) clip->samples.resize(end);
        clip->samples.shrink_to_fit();
        clip->name = name;
        return std::move(clip);
    }

private:
    static constexpr int PIECE = 4096;  // frames read at a time: a fraction of a millisecond's work
    static constexpr int SILENT_LEVEL = 16;         // of 32767
    static constexpr size_t MIN_SILENT_TAIL = 480;  // 10 ms at 48 kHz

    void Append(const float* data, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const float v = std::isfinite(data[i]) ? std::clamp(data[i], -1.0f, 1.0f) : 0.0f;
            clip->samples.push_back(static_cast<int16_t>(std::lround(v * 32767.0f)));
        }
    }

    // Feeds `mono` (the last piece when `last`) through the converter into the clip.
    bool Convert(const std::vector<float>& in, bool last) {
        if (!converter) {
            Append(in.data(), in.size());
            return true;
        }
        size_t used = 0;
        for (;;) {
            // Sized for the input still left plus 256 spare frames: 4096 frames from 44100 Hz to
            // 48000 Hz need 4459, so 4715 are offered.
            out.resize(static_cast<size_t>(std::ceil(static_cast<double>(in.size() - used) * ratio)) + 256);
            SRC_DATA job{};
            job.data_in = in.data() + used;
            job.input_frames = static_cast<long>(in.size() - used);
            job.data_out = out.data();
            job.output_frames = static_cast<long>(out.size());
            job.src_ratio = ratio;
            job.end_of_input = last ? 1 : 0;
            const int error = src_process(converter, &job);
            if (error != 0) {
                Log::Warning("Cannot resample {}: {}", path, src_strerror(error));
                return false;
            }
            used += static_cast<size_t>(job.input_frames_used);
            Append(out.data(), static_cast<size_t>(job.output_frames_gen));
            // With more input to come, consuming all of it is enough. On the last call the
            // converter still holds delayed samples, so it is called until it yields none;
            // stopping earlier would cut the end of the sound.
            if (used >= in.size() && (!last || job.output_frames_gen == 0)) return true;
        }
    }

    // One piece; false when finished (or failed).
    bool Piece() {
        if (!opened || !clip) return Fail();
        float** pcm = nullptr;
        int section = 0;
        const long got = ov_read_float(&file, &pcm, PIECE, &section);
        if (got == OV_HOLE) return true;  // a gap in the stream: keep what follows
        if (got < 0) {
            Log::Warning("Cannot decode {}: damaged stream (error {})", path, got);
            return Fail();
        }
        mono.clear();
        if (got > 0) {
            // A chained stream may change its layout; each section reports its own.
            const vorbis_info* now = ov_info(&file, section);
            const int ch = std::max(1, now ? now->channels : 1);
            const float scale = 1.0f / static_cast<float>(ch);
            for (long i = 0; i < got; ++i) {
                float sum = 0.0f;
                for (int c = 0; c < ch; ++c) sum += pcm[c][i];
                mono.push_back(sum * scale);
            }
        }
        // At the end of the stream mono is empty, yet Convert() must still run with last set to
        // draw out the converter's delayed samples. Returning false then ends Step().
        if (!Convert(mono, got == 0)) return Fail();
        return got != 0;
    }

    bool Fail() {
        failed = true;
        return false;
    }

    std::string path;
    std::string name;
    int outputRate;
    int inputRate = 0;
    double ratio = 1.0;
    OggVorbis_File file{};
    bool opened = false;
    SRC_STATE* converter = nullptr;
    std::shared_ptr<AudioClip> clip;
    std::vector<float> mono, out;
    bool done = false;
    bool failed = false;
};

}  // namespace

std::unique_ptr<ClipDecoder> AudioCodec::OpenOggFile(const std::string& path, int rate, const std::string& name) {
    auto decoder = std::make_unique<OggDecoder>(path, rate, name);
    if (!decoder->Open()) return nullptr;
    return decoder;
}

std::shared_ptr<AudioClip> AudioCodec::DecodeOggFile(const std::string& path, int outputRate) {
    auto decoder = OpenOggFile(path, outputRate);
    if (!decoder) return nullptr;
    while (!decoder->Step(1.0)) {
    }
    return decoder->Take();
}


std::vector<uint8_t> AudioCodec::EncodeWav(const std::vector<float>& stereo) {
    // Whole frames only: 5 floats hold 2 stereo frames, so 8 bytes follow and the odd sample is
    // dropped here and in the loop below.
    const uint32_t dataBytes = static_cast<uint32_t>(stereo.size() / 2 * 4);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte head: 44 header bytes minus 8, plus the data.
    put32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);  // PCM
    put16(AUDIO_CHANNELS);
    put32(AUDIO_SAMPLE_RATE);
    put32(AUDIO_SAMPLE_RATE * AUDIO_CHANNELS * 2);
    put16(AUDIO_CHANNELS * 2);
    put16(16);
    tag("data");
    put32(dataBytes);
    for (size_t i = 0; i < stereo.size() / 2 * 2; ++i) {
        const float v = std::isfinite(stereo[i]) ? std::clamp(stereo[i], -1.0f, 1.0f) : 0.0f;
        put16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
    }
    return out;
}

bool AudioCodec::EncodeOggFile(const AudioClip& clip, const std::string& path, float quality) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Log::Warning("Cannot write {}", path);
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, clip.sampleRate, std::clamp(quality, 0.0f, 1.0f)) != 0) {
        vorbis_info_clear(&info);
        std::fclose(file);
        Log::Warning("Vorbis encoder set-up failed for {}", path);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(std::random_device{}() & 0x7FFFFFFF));
    bool ok = true;
    ogg_page page;
    // A failed write only clears ok, so encoding runs to its end and the releases below are still
    // reached.
    auto writePage = [&]() {
        if (std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), file) != static_cast<size_t>(page.header_len) ||
            std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), file) != static_cast<size_t>(page.body_len))
            ok = false;
    };
    {
        // A decoder needs these three packets before any audio. Flushing them ends their page, so
        // the audio starts on a fresh one, as Ogg Vorbis requires.
        ogg_packet header, headerComment, headerCode;
        vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &headerComment);
        ogg_stream_packetin(&stream, &headerCode);
        while (ogg_stream_flush(&stream, &page) != 0) writePage();
    }
    const size_t frames = clip.Frames();
    size_t done = 0;
    constexpr size_t CHUNK = 1024;
    bool eos = false;
    while (!eos) {
        const size_t n = std::min(CHUNK, frames - done);
        if (n == 0) {
            // Zero frames tell the encoder that input has ended, so that it marks its last packet;
            // an empty clip gets here at once.
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) buffer[0][i] = clip.At(done + i);
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        // One chunk can complete no block or several, so blocks, packets and full pages are each
        // drained before more samples go in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        if (n == 0) {
            // Everything is written once the end-of-stream page is out.
            while (ogg_stream_flush(&stream, &page) != 0) writePage();
            eos = true;
        }
    }
    // Released in reverse order of set-up; info goes last because the DSP state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // fclose writes out buffered bytes, so a full disk may show up only here.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) Log::Warning("Writing {} failed", path);
    return ok;
}

}  // namespace Quaverly::Utils
