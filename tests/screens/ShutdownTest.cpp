// The end of the process: whatever way the player quits, the last song played, the run's result
// and every other pending save reach the disk, although no frame follows to deliver the queue.
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Quaverly::Keyfall;
namespace Utils = Quaverly::Utils;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

Json ReadJson(const fs::path& path) {
    auto text = Utils::FileSystem::ReadTextFile(path);
    if (!text) return Json();
    return Json::parse(*text, nullptr, false);
}

int32_t StoredBest(const Json& profile, const std::string& song) {
    if (!profile.is_object() || !profile.contains("listHighscore")) return -1;
    for (const auto& record : profile["listHighscore"])
        if (record.value("itemName", "") == song) return record.value("highestScore", -1);
    return -1;
}

class ShutdownTest : public Quaverly::Testing::KeyfallTest {};

TEST_F(ShutdownTest, QuittingMidRunSavesTheLastSongAndTheResultWithoutAnotherFrame) {
    RunSession::StartServices(false);
    RunSession session;
    ASSERT_TRUE(session.LoadSong("S1")) << session.Error();
    ASSERT_TRUE(Platform().RunUntil([&] { return session.GetLoadState() == RunSession::LoadState::Ready; }, 10.0));
    ASSERT_TRUE(session.PrepareRun());
    RunBot bot(BotPlan{});
    for (int frame = 0; frame < 60 * 8; ++frame) {
        bot.BeforeFrame(session.Gameplay(), RunSession::Field());
        Platform().RunFrame();
    }
    ASSERT_GT(session.Gameplay().numTileConsumed, 5);
    Utils::PlayerPrefs::SetInt("numSongPlayed", 3);

    // What the window does when it is told to quit; no frame runs after it.
    session.EndRun();
    ASSERT_TRUE(session.LastResult().has_value());
    EXPECT_TRUE(session.LastResult()->saved);
    EXPECT_TRUE(RunSession::ShutdownServices());

    EXPECT_EQ(Utils::MessageBus::MessageBus::Instance().QueuedCount(), 0u);
    EXPECT_EQ(ReadJson(Writable(GameManager::GAME_STATE_DATA_FILE)).value("lastPlaySongID", ""), "S1")
        << "the queued GameDataChanged was delivered";
    const int32_t score = session.LastResult()->score;
    EXPECT_GT(score, 0);
    EXPECT_EQ(StoredBest(ReadJson(Writable(GameManager::USER_DATA_FILE)), "S1"), score);
    EXPECT_EQ(ReadJson(Writable(Utils::PlayerPrefs::FILE_NAME)).value("numSongPlayed", 0), 3);
}

TEST_F(ShutdownTest, AResultThatCannotBeSavedSaysSo) {
    RunSession::StartServices(false);
    RunSession session;
    ASSERT_TRUE(session.LoadSong("S1")) << session.Error();
    ASSERT_TRUE(Platform().RunUntil([&] { return session.GetLoadState() == RunSession::LoadState::Ready; }, 10.0));
    ASSERT_TRUE(session.PrepareRun());
    RunBot bot(BotPlan{});
    for (int frame = 0; frame < 60 * 5; ++frame) {
        bot.BeforeFrame(session.Gameplay(), RunSession::Field());
        Platform().RunFrame();
    }
    Utils::FileSystem::SetWriteHook([](const fs::path&, size_t) { return false; });
    session.EndRun();
    const bool saved = RunSession::ShutdownServices();
    Utils::FileSystem::SetWriteHook(nullptr);
    ASSERT_TRUE(session.LastResult().has_value());
    EXPECT_TRUE(session.LastResult()->newBest);
    EXPECT_FALSE(session.LastResult()->saved) << "the window must not show a new best that is not on disk";
    EXPECT_FALSE(saved);
}

// keyfall-sim as a process: SIGTERM in the middle of a long run still saves what it earned.
TEST_F(ShutdownTest, SigtermEndsARealRunAndItsResultIsSaved) {
    const fs::path data = Writable("player");
    const fs::path out = Writable("sim.out");
    const std::string sim = std::string(KEYFALL_TOOLS_DIR) + "/keyfall-sim";
    std::vector<std::string> args = {sim,      "--song",    "S1", "--bot", "perfect", "--seconds", "1000000",
                                     "--data-dir", data.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, sim.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The game-state file is written as the services come up; the run starts right after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(data / GameManager::GAME_STATE_DATA_FILE) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of by the program";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const Json printed = ReadJson(out);
    ASSERT_TRUE(printed.is_object()) << Utils::FileSystem::ReadTextFile(out).value_or("");
    EXPECT_LT(printed["seconds"].get<double>(), 1000000.0) << "stopped early";
    const int32_t score = printed["score"];
    EXPECT_GT(score, 0);
    EXPECT_EQ(StoredBest(ReadJson(data / GameManager::USER_DATA_FILE), "S1"), score);
    EXPECT_EQ(ReadJson(data / GameManager::GAME_STATE_DATA_FILE).value("lastPlaySongID", ""), "S1");
}

TEST_F(ShutdownTest, ADataFolderThatCannotBeWrittenStopsTheSimulatorAtOnce) {
    std::ofstream(Writable("a-file")) << "x";
    const std::string sim = std::string(KEYFALL_TOOLS_DIR) + "/keyfall-sim";
    for (const std::string& dir : {Writable("a-file").string(), Writable("a-file").string() + "/sub"}) {
        SCOPED_TRACE(dir);
        const std::string command = sim + " --song S1 --bot perfect --seconds 1 --data-dir '" + dir + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), 2);
        EXPECT_NE(output.find("--data-dir " + dir + ": "), std::string::npos) << output;
        EXPECT_EQ(output.find('{'), std::string::npos) << "no run was played: " << output;
    }
}

}  // namespace
