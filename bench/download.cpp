// A 50 MB download from a loopback server: our web request driven by the frame loop (frames back
// to back, and paced at 60 fps as a game draws), against the curl command-line tool fetching the
// same address; then a song served from loopback, counted in frames at 60 fps from the moment its
// last byte was sent to the moment the run is ready to play. Prints a table of all of it at the end.
//
//   bench_download                      everything (the curl rows are skipped without `curl`)
//   bench_download --benchmark_filter=WebRequest
#include "core/MonoSingleton.h"
#include "core/Settings.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "screens/RunSession.h"
#include "platform/WebRequest.h"
#include "platform/headless/HeadlessPlatform.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace Quaverly::Utils;
using Quaverly::Keyfall::RunSession;
using Steady = std::chrono::steady_clock;

namespace {
constexpr size_t SIZE = 50u * 1024 * 1024;

class BlobServer {
public:
    BlobServer() {
        std::signal(SIGPIPE, SIG_IGN);
        blob.resize(SIZE);
        std::mt19937 rng(5817);
        for (size_t i = 0; i + 4 <= SIZE; i += 4) {
            const uint32_t v = rng();
            std::memcpy(&blob[i], &v, 4);
        }
        server.set_keep_alive_max_count(1);
        server.Get("/blob", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(blob.data(), blob.size(), "application/octet-stream");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BlobServer() {
        server.stop();
        thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/blob"; }

private:
    std::string blob;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

BlobServer& Server() {
    static BlobServer server;
    return server;
}

std::map<std::string, double> secondsPerDownload;

// frameInterval 0: frames back to back; otherwise each frame waits for its slot, as a game
// running at that rate would.
void DownloadThroughFrames(benchmark::State& state, double frameInterval, const char* name) {
    const std::string url = Server().Url();
    HeadlessPlatform platform;
    Log::SetConsoleEnabled(false);
    double total = 0.0;
    double threadTotal = 0.0;
    int64_t frames = 0;
    double longestFrame = 0.0;
    int64_t slowFrames = 0;
    for (auto _ : state) {
        const auto start = Steady::now();
        auto request = WebRequest::Get(url);
        auto last = start;
        while (!request->IsDone()) {
            if (frameInterval > 0) std::this_thread::sleep_until(last + std::chrono::duration<double>(frameInterval));
            const auto now = Steady::now();
            platform.RunFrame(std::chrono::duration<double>(now - last).count());
            const double frameTime = std::chrono::duration<double>(Steady::now() - now).count();
            longestFrame = std::max(longestFrame, frameTime);
            if (frameTime > 0.005) ++slowFrames;
            last = now;
            ++frames;
        }
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        if (request->HasError() || request->BytesReceived() != SIZE) {
            state.SkipWithError(("download failed: " + request->Error()).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        threadTotal += std::chrono::duration<double>(request->LastByteAt() - start).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
    // Until the download thread had the last byte; the rest is waiting for the next frame.
    state.counters["last_byte_ms"] = benchmark::Counter(threadTotal / state.iterations() * 1e3);
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames) / state.iterations());
    // How long the frame loop was held up by the transfer at worst.
    state.counters["longest_frame_ms"] = benchmark::Counter(longestFrame * 1e3);
    state.counters["frames_over_5ms"] = benchmark::Counter(static_cast<double>(slowFrames) / state.iterations());
    secondsPerDownload[name] = total / state.iterations();
}

void BM_WebRequestFrameLoop(benchmark::State& state) { DownloadThroughFrames(state, 0.0, "frames"); }
void BM_WebRequestFrameLoop60fps(benchmark::State& state) { DownloadThroughFrames(state, 1.0 / 60.0, "frames60"); }

void BM_CurlCommandLine(benchmark::State& state) {
    if (std::system("command -v curl >/dev/null 2>&1") != 0) {
        state.SkipWithError("the curl command-line tool is not installed (apt-get install curl); half skipped");
        return;
    }
    const std::string command = "curl --silent --show-error --fail --output /dev/null '" + Server().Url() + "'";
    double total = 0.0;
    for (auto _ : state) {
        const auto start = Steady::now();
        const int rc = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        if (rc != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * SIZE));
    secondsPerDownload["curl"] = total / state.iterations();
}

// Serves one song and notes when its last byte went out.
class SongServer {
public:
    SongServer() {
        std::signal(SIGPIPE, SIG_IGN);
        song = FileSystem::ReadTextFile(Resources::Root() / "content" / "S7.mid").value_or("");
        server.set_keep_alive_max_count(1);
        server.Get("/S7.mid", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(song.size(), "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         const bool ok = sink.write(song.data() + offset, length);
                                         if (offset + length >= song.size())
                                             sentAt.store(Steady::now().time_since_epoch().count());
                                         return ok;
                                     });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SongServer() {
        server.stop();
        thread.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    bool HasSong() const { return !song.empty(); }
    std::atomic<Steady::rep> sentAt{0};

private:
    std::string song;
    httplib::Server server;
    std::thread thread;
    int port = 0;
};

double framesToReady = -1.0;

// A catalog song without a shipped tile file (S7), downloaded from loopback into a fresh data
// folder each time: frames at 60 fps from the song's last byte leaving the server to the run
// being ready (the download seen, the song read and its tiles built). 1 = ready in the first
// frame after the bytes arrived.
void BM_FramesFromSongBytesToReady(benchmark::State& state) {
    SongServer server;
    if (!server.HasSong()) {
        state.SkipWithError("no resources/content/S7.mid");
        return;
    }
    Log::SetConsoleEnabled(false);
    int64_t totalFrames = 0;
    for (auto _ : state) {
        SingletonRegistry::ResetAll();
        HeadlessPlatform platform;
        GameSettings::Instance().contentBaseURL = server.Base();
        RunSession::StartServices(false);
        auto session = std::make_unique<RunSession>();
        server.sentAt = 0;
        const auto start = Steady::now();
        if (!session->LoadSong("S7")) {
            state.SkipWithError(("the song did not load: " + session->Error()).c_str());
            return;
        }
        auto last = start;
        int64_t frames = 0;
        while (session->GetLoadState() == RunSession::LoadState::Loading) {
            std::this_thread::sleep_until(last + std::chrono::duration<double>(1.0 / 60.0));
            const auto now = Steady::now();
            platform.RunFrame(std::chrono::duration<double>(now - last).count());
            last = now;
            const auto sent = server.sentAt.load();
            if (sent != 0 && now.time_since_epoch().count() > sent) ++frames;
            if (now - start > std::chrono::seconds(10)) break;
        }
        if (session->GetLoadState() != RunSession::LoadState::Ready) {
            state.SkipWithError(("the song did not get ready: " + session->Error()).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(Steady::now() - start).count());
        totalFrames += frames;
        session.reset();
        SingletonRegistry::ResetAll();
    }
    framesToReady = static_cast<double>(totalFrames) / static_cast<double>(state.iterations());
    state.counters["frames_bytes_to_ready"] = benchmark::Counter(framesToReady);
}
}  // namespace

BENCHMARK(BM_WebRequestFrameLoop)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WebRequestFrameLoop60fps)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CurlCommandLine)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FramesFromSongBytesToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto curl = secondsPerDownload.find("curl");
    std::printf("\n%-34s %12s %12s %12s\n", "50 MB download over loopback", "ours (ms)", "curl (ms)", "ours / curl");
    for (const auto& [name, label] : {std::pair{"frames", "frame loop, back to back"}, std::pair{"frames60", "frame loop paced at 60 fps"}}) {
        auto ours = secondsPerDownload.find(name);
        if (ours == secondsPerDownload.end()) continue;
        if (curl == secondsPerDownload.end()) {
            std::printf("%-34s %12.1f %12s %12s\n", label, ours->second * 1e3, "-", "-");
        } else {
            std::printf("%-34s %12.1f %12.1f %12.2f\n", label, ours->second * 1e3, curl->second * 1e3,
                        ours->second / curl->second);
        }
    }
    if (framesToReady >= 0) std::printf("\nFrames at 60 fps from the song's bytes arriving to ready to play: %.2f\n", framesToReady);
    return 0;
}
