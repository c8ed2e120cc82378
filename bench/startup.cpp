// The game's start against an empty SDL window with the same renderer, side by side, each run as
// its own process (under SDL_VIDEODRIVER=dummy and SDL_AUDIODRIVER=dummy unless they are set):
//   launch      process start to the first presented frame (median of several launches)
//   peak memory the peak resident size over a 10 s listen run of the first song, both programs
//               showing the same number of frames
//   late frames frames that took longer than 16.7 ms in the first 2 s after launch
// Run: ./build/bench/bench_startup [--launches N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    bool ok = false;
    double firstFrameSeconds = -1.0;  // from the spawn to the log line of the first shown frame
    double peakMiB = 0.0;
    int startFrames = 0, lateFrames = 0;
    double longestMs = 0.0;
    std::string log;
};

// Runs the program with its stderr on a pipe, timing the log lines as they come.
Outcome Run(const std::vector<std::string>& argv) {
    Outcome out;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return out;
    const auto spawned = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            out.log += line + "\n";
            if (out.firstFrameSeconds < 0 && line.find("First frame shown") != std::string::npos)
                out.firstFrameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - spawned).count();
            std::smatch m;
            static const std::regex frames(R"(First 2 s: (\d+) frames, (\d+) over [0-9.]+ ms, the longest ([0-9.]+) ms)");
            if (std::regex_search(line, m, frames)) {
                out.startFrames = std::stoi(m[1]);
                out.lateFrames = std::stoi(m[2]);
                out.longestMs = std::stod(m[3]);
            }
        }
    }
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    out.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int launches = 9;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--launches") == 0) launches = std::max(1, std::atoi(argv[i + 1]));
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const fs::path benchDir = fs::canonical("/proc/self/exe").parent_path();
    const std::string game = (benchDir.parent_path() / "app" / "keyfall").string();
    const std::string empty = (benchDir / "bench_empty_window").string();
    if (!fs::exists(game) || !fs::exists(empty)) {
        std::fprintf(stderr, "bench_startup: needs %s and %s (build the game)\n", game.c_str(), empty.c_str());
        return 1;
    }
    const fs::path data = fs::temp_directory_path() / ("keyfall-bench-startup-" + std::to_string(getpid()));
    fs::create_directories(data);
    const std::vector<std::string> gameArgs{game, "--data-dir", data.string(), "--play", "S1", "--listen"};
    auto gameWith = [&](const std::string& frames) {
        auto a = gameArgs;
        a.push_back("--frames");
        a.push_back(frames);
        return a;
    };

    // Launch to the first frame: alternate the two, so that a busy moment of the machine hits both.
    std::vector<double> gameLaunch, emptyLaunch;
    for (int i = 0; i < launches; ++i) {
        const Outcome g = Run(gameWith("1"));
        const Outcome e = Run({empty, "--frames", "1"});
        if (!g.ok || g.firstFrameSeconds < 0 || !e.ok || e.firstFrameSeconds < 0) {
            std::fprintf(stderr, "bench_startup: a launch failed\n%s%s", g.log.c_str(), e.log.c_str());
            return 1;
        }
        gameLaunch.push_back(g.firstFrameSeconds);
        emptyLaunch.push_back(e.firstFrameSeconds);
    }
    // 600 frames: 10 s, the piano loaded and a run under way.
    const Outcome g = Run(gameWith("600"));
    const Outcome e = Run({empty, "--frames", "600"});
    fs::remove_all(data);
    if (!g.ok || !e.ok) {
        std::fprintf(stderr, "bench_startup: a run failed\n%s%s", g.log.c_str(), e.log.c_str());
        return 1;
    }

    const double gl = Median(gameLaunch) * 1000.0, el = Median(emptyLaunch) * 1000.0;
    std::printf("%-44s %14s %14s %14s\n", "", "keyfall", "empty window", "keyfall - ref");
    std::printf("%-44s %11.1f ms %11.1f ms %13.2fx\n", "launch to first frame (median)", gl, el, el > 0 ? gl / el : 0.0);
    std::printf("%-44s %10.1f MiB %10.1f MiB %10.1f MiB\n", "peak resident memory (10 s run)", g.peakMiB, e.peakMiB,
                g.peakMiB - e.peakMiB);
    std::printf("%-44s %8d of %-3d %8d of %-3d\n", "frames over 16.7 ms in the first 2 s", g.lateFrames, g.startFrames,
                e.lateFrames, e.startFrames);
    std::printf("%-44s %11.1f ms %11.1f ms\n", "longest frame in the first 2 s", g.longestMs, e.longestMs);
    return 0;
}
