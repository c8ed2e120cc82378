// Text in a real window's renderer (SDL's GL renderer on a virtual X server): the software
// renderer of the offscreen pictures places a rendering on whole pixels by itself, a GL one
// samples it wherever it is asked to, so only here can a glyph stem lose or gain a column.
#include "platform/Resources.h"
#include "platform/sdl/SdlDrawer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <SDL.h>

// The X, GL and bus libraries behind a real window keep allocations past SDL_Quit; they are not
// ours to free, so the sanitizer build does not count them here (the game is checked headless).
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KEYFALL_SYSTEM_LIBRARIES_BEGIN() __lsan_disable()
#define KEYFALL_SYSTEM_LIBRARIES_END() __lsan_enable()
#else
#define KEYFALL_SYSTEM_LIBRARIES_BEGIN() (void)0
#define KEYFALL_SYSTEM_LIBRARIES_END() (void)0
#endif

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Quaverly::Utils {
namespace {

bool HasProgram(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return Quaverly::Testing::RunProgram(command).status == 0;
}

class WindowTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasProgram("Xvfb")) GTEST_SKIP() << "needs the package xvfb";
        display = Quaverly::Testing::StartXvfb(server, "320x200x24");
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        KEYFALL_SYSTEM_LIBRARIES_BEGIN();
        librariesOpen = true;
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("text", 0, 0, WIDTH, HEIGHT, SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer, &info);
        if (std::string(info.name).find("opengl") == std::string::npos) GTEST_SKIP() << "no GL renderer: " << info.name;
    }
    void TearDown() override {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
        if (librariesOpen) KEYFALL_SYSTEM_LIBRARIES_END();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }

    // The coverage of a text drawn at (x, y): one byte per pixel (the red channel of white on black).
    std::vector<uint8_t> Draw(SdlDrawer& drawer, float x, float y) {
        drawer.Clear(Color::Hex(0x000000));
        drawer.DrawText("Fonts/fontLatinBold", 15.0f, "Keyfall? Diamond shop", x, y, Color::Hex(0xFFFFFF));
        std::vector<uint32_t> pixels(static_cast<size_t>(WIDTH) * HEIGHT);
        SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), WIDTH * 4);
        std::vector<uint8_t> out(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) out[i] = static_cast<uint8_t>((pixels[i] >> 16) & 0xFF);
        return out;
    }

    static constexpr int WIDTH = 240, HEIGHT = 40;
    std::string display;
    pid_t server = -1;
    bool librariesOpen = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// A text drawn between pixels is the same picture as at a whole pixel, moved by a whole pixel:
// no column of a glyph is lost or doubled.
TEST_F(WindowTextTest, TextBetweenPixelsIsTheSameRenderingMovedWhole) {
    SdlDrawer drawer(renderer);
    const auto reference = Draw(drawer, 10.0f, 8.0f);
    int inked = 0;
    for (uint8_t v : reference) inked += v > 128 ? 1 : 0;
    ASSERT_GT(inked, 200) << "the text was not drawn";
    for (float dx : {0.25f, 0.5f, 0.499f, 0.501f, 0.75f}) {
        for (float dy : {0.0f, 0.5f}) {
            const auto shifted = Draw(drawer, 10.0f + dx, 8.0f + dy);
            // The same picture moved by 0 or 1 pixel each way, whichever matches.
            int best = -1;
            for (int mx : {0, 1})
                for (int my : {0, 1}) {
                    int same = 0;
                    for (int y = 0; y < HEIGHT - 1; ++y)
                        for (int x = 0; x < WIDTH - 1; ++x)
                            same += reference[static_cast<size_t>(y) * WIDTH + x] ==
                                            shifted[static_cast<size_t>(y + my) * WIDTH + x + mx]
                                        ? 1
                                        : 0;
                    best = std::max(best, same);
                }
            EXPECT_EQ(best, (WIDTH - 1) * (HEIGHT - 1)) << "drawn at +" << dx << ", +" << dy;
        }
    }
}

}  // namespace
}  // namespace Quaverly::Utils
