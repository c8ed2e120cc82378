// The game in a real window, as a player uses it: the program runs under a virtual X server,
// takes real key presses (xdotool) and its window is captured (xwd) to see what it drew. And its
// screenshot mode, which needs no display.
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env(extraEnv);
    // In the sanitizer build the X, GL and bus libraries of the window leave allocations at exit
    // that are not ours; leaks are looked for in the headless tests instead.
    env.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}


// Waits up to `timeout` for the process to end; its exit status, or -1 when it is still running.
int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    return -1;
}

std::string Output(const std::string& command) {
    std::string out = Quaverly::Testing::RunProgram(command).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// An X window dump: a big-endian header, a colour table, then the pixels (32 bits each here).
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    // Pixels within `tolerance` of `colour` in each channel.
    int Count(uint32_t colour, int tolerance = 6) const {
        int n = 0;
        for (uint32_t p : rgb) {
            bool near = true;
            for (int shift : {0, 8, 16})
                near &= std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) <= tolerance;
            n += near ? 1 : 0;
        }
        return n;
    }
};

bool ReadXwd(const fs::path& path, Capture& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 100) return false;
    const auto field = [&](int i) {
        const size_t o = static_cast<size_t>(i) * 4;
        return (uint32_t{data[o]} << 24) | (uint32_t{data[o + 1]} << 16) | (uint32_t{data[o + 2]} << 8) | data[o + 3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7);
    const uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    if (bitsPerPixel != 32 || width == 0 || height == 0) return false;
    const size_t start = headerSize + colours * 12;
    if (data.size() < start + static_cast<size_t>(bytesPerLine) * height) return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgb.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &data[start + static_cast<size_t>(y) * bytesPerLine + x * 4];
            out.rgb[static_cast<size_t>(y) * width + x] =
                byteOrder == 0 ? (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0]
                               : (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        }
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Output("command -v Xvfb").empty() || Output("command -v xdotool").empty() || Output("command -v xwd").empty())
            GTEST_SKIP() << "needs the packages xvfb, xdotool and x11-apps";
        folder = fs::temp_directory_path() / ("keyfall-window-" + std::to_string(getpid()));
        fs::create_directories(folder / "data");
        // The server picks a free display itself and writes its number to the pipe, so suites
        // running at the same time never race for one.
        display = Quaverly::Testing::StartXvfb(server, "600x900x24");
        ASSERT_GT(server, 0);
        ASSERT_FALSE(display.empty()) << "Xvfb named no display";
        for (int i = 0; i < 100 && Output("DISPLAY=" + display + " xdotool getmouselocation 2>/dev/null").empty(); ++i)
            std::this_thread::sleep_for(50ms);
    }
    void TearDown() override {
        if (game > 0 && WaitExit(game, 0ms) < 0) {
            kill(game, SIGKILL);
            waitpid(game, nullptr, 0);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }

    std::string X(const std::string& command) { return Output("DISPLAY=" + display + " " + command + " 2>/dev/null"); }

    // The game's window id, once it is shown.
    // Starts the game on S7 with `extra` arguments and the player data in `data`; returns its
    // focused window, or "" when none showed (the caller asserts).
    std::string StartOnS7(const fs::path& data, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{KEYFALL_GAME, "--play", "S7"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--data-dir", data.string()});
        game = Spawn(args, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"});
        if (game <= 0) return {};
        const std::string window = WaitForWindow();
        if (!window.empty()) X("xdotool windowfocus --sync " + window);
        return window;
    }

    std::string WaitForWindow() {
        for (int i = 0; i < 600; ++i) {  // up to 30 s on a loaded machine
            std::string id = X("xdotool search --name '^Keyfall$'");
            if (!id.empty()) return id.substr(0, id.find('\n'));
            std::this_thread::sleep_for(50ms);
        }
        return {};
    }

    Capture Shot(const std::string& window) {
        Capture c;
        const fs::path file = folder / "shot.xwd";
        X("xwd -silent -id " + window + " -out " + file.string());
        EXPECT_TRUE(ReadXwd(file, c));
        return c;
    }

    fs::path folder;
    std::string display;
    pid_t server = -1;
    pid_t game = -1;
};

constexpr uint32_t INK = 0x1B1F2E;     // tiles
constexpr uint32_t ACCENT = 0x3D7BFF;  // the start tile
constexpr uint32_t WHITE = 0xFFFFFF;   // the song card

TEST_F(WindowTest, SpaceStartsTheRunAndEscapeGoesBackToTheMenu) {
    const std::string window = StartOnS7(folder / "data");
    ASSERT_FALSE(window.empty()) << "no window";

    // The game loads, then goes straight to the song: the song card over the field and the blue
    // start tile.
    Capture card;
    for (int i = 0; i < 150; ++i) {
        std::this_thread::sleep_for(100ms);
        card = Shot(window);
        if (card.width == 450 && card.Count(WHITE) > 450 * 800 / 20 && card.Count(ACCENT) > 2000 &&
            card.At(225, 240) == WHITE)
            break;
    }
    ASSERT_EQ(card.width, 450);
    ASSERT_EQ(card.height, 800);
    EXPECT_GT(card.Count(WHITE), 450 * 800 / 20);
    EXPECT_GT(card.Count(ACCENT), 2000);
    EXPECT_EQ(card.At(225, 240), WHITE);  // the middle of the card
    std::this_thread::sleep_for(1000ms);  // the start tile's loading pause

    X("xdotool key --window " + window + " space");
    std::this_thread::sleep_for(1200ms);
    // The run is on: dark tiles fall and the card is gone.
    Capture run = Shot(window);
    EXPECT_GT(run.Count(INK), 3000);
    EXPECT_LT(run.Count(WHITE), card.Count(WHITE) / 2);

    // Escape leaves the run for the menu; the game goes on (quitting is asked on the menu).
    X("xdotool key --window " + window + " Escape");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(WaitExit(game, 0ms), -1) << "the game quit instead of going back to the menu";
    // The menu (white bars and cards, a new player's daily reward over it) instead of the field.
    Capture menu = Shot(window);
    EXPECT_GT(menu.Count(WHITE), run.Count(WHITE));
}

// A run whose window is hidden freezes; shown again it says it is paused and waits for the tap
// that goes on (a white card over the field, which is never pure white itself), then the tap
// sets the field moving again.
TEST_F(WindowTest, AHiddenRunSaysItIsPausedAndGoesOnWithATap) {
    // A listening run: it plays itself, so it is still going when the window is hidden.
    const std::string window = StartOnS7(folder / "data", {"--listen"});
    ASSERT_FALSE(window.empty()) << "no window";
    // The card of the pause: pure white pixels in the middle of its place.
    const auto cardPixels = [](const Capture& c) {
        int n = 0;
        for (int y = 210; y < 270; ++y)
            for (int x = 150; x < 300; ++x) n += c.At(x, y) == WHITE ? 1 : 0;
        return n;
    };
    // The song plays itself: the dark "Listening" pill at the bottom, no card in the middle.
    const auto listening = [](const Capture& c) { return c.width == 450 && (c.At(140, 752) & 0xFF) < 0x70 && ((c.At(140, 752) >> 16) & 0xFF) < 0x70; };
    Capture running;
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(100ms);
        running = Shot(window);
        if (listening(running) && cardPixels(running) < 500) break;
    }
    ASSERT_TRUE(listening(running)) << "the listening run never started";
    std::this_thread::sleep_for(500ms);
    running = Shot(window);
    ASSERT_EQ(running.width, 450);
    ASSERT_LT(cardPixels(running), 500) << "the run never went";
    X("xdotool windowunmap --sync " + window);
    std::this_thread::sleep_for(800ms);
    X("xdotool windowmap --sync " + window);
    X("xdotool windowfocus --sync " + window);
    // Half a second after the window is back the run waits for its tap; a loaded machine may
    // take longer to get there.
    std::this_thread::sleep_for(2500ms);
    Capture paused = Shot(window);
    EXPECT_GT(cardPixels(paused), 5000) << "nothing says the run is paused";
    // A tap on the field goes on: the card goes at once (what the tap then hits is the run's
    // business; a miss brings the continue offer a moment later).
    X("xdotool mousemove --window " + window + " 60 700 click 1");
    Capture after;
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        after = Shot(window);
        if (cardPixels(after) < 500) break;
    }
    EXPECT_LT(cardPixels(after), 500) << "the tap did not go on";
    EXPECT_EQ(WaitExit(game, 0ms), -1) << "the game ended";
}

// The frame-rate counter is for development: off unless asked for with --fps, so it never
// sits over the Home tab's label.
TEST_F(WindowTest, FrameRateCounterOnlyWithTheFpsFlag) {
    constexpr uint32_t FPS_GREY = 0x8A92A3;
    // Pixels of the counter's grey left of the Home tab's label, where the counter is drawn.
    const auto counterPixels = [](const Capture& c) {
        int n = 0;
        for (int y = 760; y < 800; ++y)
            for (int x = 4; x < 36; ++x) {
                const uint32_t p = c.At(x, y);
                bool near = true;
                for (int shift : {0, 8, 16})
                    near &= std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((FPS_GREY >> shift) & 0xFF)) <= 4;
                n += near ? 1 : 0;
            }
        return n;
    };
    int counted[2] = {0, 0};
    for (int withFlag : {1, 0}) {
        std::vector<std::string> args{KEYFALL_GAME, "--data-dir", (folder / ("data" + std::to_string(withFlag))).string()};
        if (withFlag) args.emplace_back("--fps");
        game = Spawn(args, {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy"});
        ASSERT_GT(game, 0);
        const std::string window = WaitForWindow();
        ASSERT_FALSE(window.empty()) << "no window";
        // The menus are up once the tab bar's settings icon (dark) shows in the lower right.
        Capture shot;
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(100ms);
            shot = Shot(window);
            if (shot.width == 450 && shot.height == 800 && counterPixels(shot) > 0 && withFlag) break;
            if (!withFlag && i > 40 && shot.width == 450 && shot.Count(0x1B1F2E, 40) > 50) {
                std::this_thread::sleep_for(1500ms);
                shot = Shot(window);
                break;
            }
        }
        ASSERT_EQ(shot.width, 450);
        counted[withFlag] = counterPixels(shot);
        kill(game, SIGTERM);
        WaitExit(game, 10000ms);
        game = -1;
        X("true");
    }
    EXPECT_GT(counted[1], 8) << "--fps shows no counter";
    EXPECT_EQ(counted[0], 0) << "a counter is drawn without --fps";
}

// The profile the game left in `data` (plain JSON).
std::string ProfileText(const fs::path& data) {
    std::ifstream in(data / "lkh456");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
int ProfileInt(const std::string& profile, const std::string& field) {
    const auto at = profile.find("\"" + field + "\":");
    return at == std::string::npos ? -1 : std::atoi(profile.c_str() + at + field.size() + 3);
}

// R sits beside the column keys D and F: during a run, waiting or going, it does nothing (no
// restart, no life). Escape before the start tile goes back to the menu and gives the life back.
// One game per test (each test has an X server of its own), so a slow exit of the first game on a
// loaded machine cannot delay the second one's window.
class WindowKeysTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowKeysTest, RNeverRestartsARunAndEscapeBeforeTheStartCostsNoLife) {
    {
        const bool started = GetParam();
        const fs::path data = folder / (started ? "data-started" : "data-waiting");
        const std::string window = StartOnS7(data);
        ASSERT_FALSE(window.empty()) << "no window";
        Capture card;
        for (int i = 0; i < 150; ++i) {
            std::this_thread::sleep_for(100ms);
            card = Shot(window);
            if (card.width == 450 && card.Count(ACCENT) > 2000 && card.At(225, 240) == WHITE) break;
        }
        ASSERT_EQ(card.At(225, 240), WHITE) << "the song card never showed";
        std::this_thread::sleep_for(1000ms);  // the start tile's loading pause
        if (started) {
            X("xdotool key --window " + window + " space");
            std::this_thread::sleep_for(300ms);
        }
        X("xdotool key --window " + window + " r");
        std::this_thread::sleep_for(200ms);
        X("xdotool key --window " + window + " r");
        std::this_thread::sleep_for(400ms);
        const Capture after = Shot(window);
        if (started) {
            // The run goes on: tiles fall, and neither the card nor the start tile came back.
            EXPECT_GT(after.Count(INK), 3000);
            EXPECT_NE(after.At(225, 240), WHITE);
        } else {
            EXPECT_EQ(after.At(225, 240), WHITE) << "the card is still there";
            X("xdotool key --window " + window + " Escape");
            std::this_thread::sleep_for(1500ms);
        }
        EXPECT_EQ(WaitExit(game, 0ms), -1) << "the game quit";
        // Quitting (as closing the window does) writes the profile.
        kill(game, SIGTERM);
        EXPECT_EQ(WaitExit(game, 15000ms), 0);
        game = -1;
        const std::string profile = ProfileText(data);
        // Nothing was scored: a run that was never started, or one without points, costs no life.
        EXPECT_EQ(ProfileInt(profile, "life"), 20) << profile.substr(0, 400);
        // A run that was started is recorded, even when quit.
        EXPECT_EQ(profile.find("\"itemName\":\"S7\"") != std::string::npos, started) << profile.substr(0, 400);
    }
}

INSTANTIATE_TEST_SUITE_P(Run, WindowKeysTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Started" : "Waiting"; });

// A screenshot needs no display at all: it is drawn on an offscreen canvas.
TEST(ScreenshotTest, WrittenWithoutADisplay) {
    const fs::path folder = fs::temp_directory_path() / ("keyfall-shot-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path png = folder / "shot.png";
    const pid_t game = Spawn({KEYFALL_GAME, "--play", "S7", "--screenshot", png.string(), "--frames", "120"},
                             {"DISPLAY=", "WAYLAND_DISPLAY="});
    ASSERT_GT(game, 0);
    EXPECT_EQ(WaitExit(game, 30000ms), 0);
    std::ifstream in(png, std::ios::binary);
    std::vector<unsigned char> head(24);
    in.read(reinterpret_cast<char*>(head.data()), 24);
    ASSERT_TRUE(in.good());
    EXPECT_EQ(std::string(head.begin() + 1, head.begin() + 4), "PNG");
    const auto be32 = [&](size_t o) { return (head[o] << 24) | (head[o + 1] << 16) | (head[o + 2] << 8) | head[o + 3]; };
    EXPECT_EQ(be32(16), 450);  // width and height of the picture
    EXPECT_EQ(be32(20), 800);
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace
