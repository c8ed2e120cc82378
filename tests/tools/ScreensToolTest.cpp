// keyfall-screens as a user runs it: every set of pictures, each a fresh player, in one process
// (one set's screens must not outlive it into the next).
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace Quaverly::Keyfall {
namespace {
namespace fs = std::filesystem;

TEST(ScreensToolTest, EverySetIsRenderedInOneRun) {
    const fs::path out = fs::temp_directory_path() / ("keyfall-screens-" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string command = std::string(KEYFALL_TOOLS_DIR) + "/keyfall-screens --out " + out.string() + " >/dev/null";
    ASSERT_EQ(Testing::RunProgram(command).status, 0);
    for (const char* name : {"splash", "home", "lives-popup", "settings", "language-popup", "home-japanese",
                             "daily-reward", "shop", "test-store-confirm", "achievements", "achievement-banner",
                             "home-songs", "song-list", "loading", "continue-offer", "result-new-best", "unlock-popup"}) {
        const fs::path file = out / (std::string(name) + ".png");
        std::ifstream in(file, std::ios::binary);
        char head[8] = {};
        in.read(head, 8);
        EXPECT_TRUE(in.good() && std::string(head + 1, 3) == "PNG") << file;
    }
    fs::remove_all(out);
}

TEST(ScreensToolTest, RefusesADataFolder) {
    const std::string command = std::string(KEYFALL_TOOLS_DIR) + "/keyfall-screens --out /tmp/x --data-dir /tmp 2>/dev/null";
    EXPECT_EQ(Testing::RunProgram(command).status, 2);
}

}  // namespace
}  // namespace Quaverly::Keyfall
