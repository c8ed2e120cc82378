// The end of the process: whatever way the player quits, the last song played, the run's result
// and every other pending save reach the disk, although no frame follows to deliver the queue.
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "platform/FileSystem.h"
#include "platform/Preferences.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"
#include "support/RunProgram.h"
#include "support/TestEnvironment.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

class ShutdownTest : public Quaverly::Testing::KeyfallTest {
protected:
    // The services up, S1 loaded and a perfect bot playing it for `seconds` of game time.
    void PlayS1(RunSession& session, double seconds) {
        ASSERT_TRUE(session.LoadSong("S1")) << session.Error();
        ASSERT_TRUE(Platform().RunUntil([&] { return session.GetLoadState() == RunSession::LoadState::Ready; }, 10.0));
        ASSERT_TRUE(session.PrepareRun());
        RunBot bot(BotPlan{});
        for (int frame = 0; frame < static_cast<int>(60 * seconds); ++frame) {
            bot.BeforeFrame(session.Gameplay(), RunSession::Field());
            Platform().RunFrame();
        }
    }
};

TEST_F(ShutdownTest, QuittingMidRunSavesTheLastSongAndTheResultWithoutAnotherFrame) {
    RunSession::StartServices(false);
    RunSession session;
    ASSERT_NO_FATAL_FAILURE(PlayS1(session, 8));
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
    ASSERT_NO_FATAL_FAILURE(PlayS1(session, 5));
    Utils::FileSystem::SetWriteHook([](const fs::path&, size_t) { return false; });
    session.EndRun();
    const bool saved = RunSession::ShutdownServices();
    Utils::FileSystem::SetWriteHook(nullptr);
    ASSERT_TRUE(session.LastResult().has_value());
    EXPECT_TRUE(session.LastResult()->newBest);
    EXPECT_FALSE(session.LastResult()->saved) << "the window must not show a new best that is not on disk";
    EXPECT_FALSE(saved);
}

// Starts `program` with `args`, stdout to `out`, extra environment `env`; once the game-state
// file appears in `data` (the services are up), `readyText` (if any) is in its output, and
// `runFor` has passed, sends SIGTERM and returns the wait status.
int RunThenTerminate(const std::string& program, std::vector<std::string> args, const fs::path& data,
                     const fs::path& out, std::chrono::milliseconds runFor, const std::vector<std::string>& env = {},
                     const std::string& readyText = {}) {
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment(env);
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The log goes to stderr: kept in the same file, where readyText is looked for.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(data / GameManager::GAME_STATE_DATA_FILE) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (!readyText.empty() && std::chrono::steady_clock::now() < deadline &&
           Utils::FileSystem::ReadTextFile(out).value_or("").find(readyText) == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(runFor);
    kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// keyfall-sim as a process: SIGTERM in the middle of a long run still saves what it earned.
TEST_F(ShutdownTest, SigtermEndsARealRunAndItsResultIsSaved) {
    const fs::path data = Writable("player");
    const fs::path out = Writable("sim.out");
    const int status = RunThenTerminate(std::string(KEYFALL_TOOLS_DIR) + "/keyfall-sim",
                                        {"--song", "S1", "--bot", "perfect", "--seconds", "1000000", "--data-dir",
                                         data.string()},
                                        data, out, std::chrono::milliseconds(1500));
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

// The window program under SDL's dummy video driver, playing a song by itself: SIGTERM (as
// closing the window or Escape) ends the run, and the song is remembered as the last played.
TEST_F(ShutdownTest, SigtermToTheWindowProgramKeepsTheLastSongPlayed) {
#ifndef KEYFALL_GAME_PROGRAM
    GTEST_SKIP() << "the window program is not built";
#else
    const fs::path data = Writable("player");
    const int status = RunThenTerminate(KEYFALL_GAME_PROGRAM, {"--play", "S1", "--listen", "--data-dir", data.string()},
                                        data, Writable("game.out"), std::chrono::milliseconds(1500),
                                        {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, "Song S1 ready");
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of by the program";
    EXPECT_EQ(WEXITSTATUS(status), 0) << Utils::FileSystem::ReadTextFile(Writable("game.out")).value_or("");
    EXPECT_EQ(ReadJson(data / GameManager::GAME_STATE_DATA_FILE).value("lastPlaySongID", ""), "S1");
    EXPECT_EQ(StoredBest(ReadJson(data / GameManager::USER_DATA_FILE), "S1"), -1) << "a listening run records no score";
#endif
}

// The real program quit (SIGTERM, as closing the window) in the middle of a run a bot plays:
// the run so far is recorded as a finished run; quit before the start tile, it gives its life back.
TEST_F(ShutdownTest, QuittingTheGameMidRunRecordsTheRunAndBeforeTheStartGivesTheLifeBack) {
#ifndef KEYFALL_GAME_PROGRAM
    GTEST_SKIP() << "the window program is not built";
#else
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool played;
    };
    for (const Case& c : {Case{"bot", {"--screenshot", Writable("shot.png").string(), "--frames", "100000000"}, true},
                          Case{"waiting", {}, false}}) {
        SCOPED_TRACE(c.name);
        const fs::path data = Writable(std::string("player-") + c.name);
        std::vector<std::string> args{"--play", "S1", "--data-dir", data.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const int status = RunThenTerminate(KEYFALL_GAME_PROGRAM, args, data, Writable("game.out"),
                                            std::chrono::milliseconds(c.played ? 6000 : 700),  // time for the first star on a loaded machine
                                            {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, "Song S1 ready");
        const std::string output = Utils::FileSystem::ReadTextFile(Writable("game.out")).value_or("");
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 0) << output;
        const Json profile = ReadJson(data / GameManager::USER_DATA_FILE);
        ASSERT_TRUE(profile.is_object()) << output;
        const std::string trophies = profile.value("achievementPropertiesValueCSV", "");
        if (c.played) {
            ASSERT_GT(StoredBest(profile, "S1"), 0) << output;
            // The records hold what the run earned, as the game reported it at the end.
            int32_t stars = -1;
            for (const auto& record : profile["listHighscore"])
                if (record.value("itemName", "") == "S1") stars = record.value("highestStar", -1);
            const std::string ended = "Run of S1 ended: score " + std::to_string(StoredBest(profile, "S1")) +
                                      ", stars " + std::to_string(stars);
            EXPECT_NE(output.find(ended), std::string::npos) << ended << "\n" << output;
            EXPECT_NE(trophies.find("songFinish,1"), std::string::npos) << trophies;
            EXPECT_EQ(profile.value("life", 0), 19);
        } else {
            EXPECT_EQ(StoredBest(profile, "S1"), -1);
            EXPECT_EQ(trophies.find("songFinish,1"), std::string::npos) << trophies;
            EXPECT_EQ(profile.value("life", 0), 20) << "a run never started costs no life";
        }
    }
#endif
}

TEST_F(ShutdownTest, ABadDataFolderOrTimeStopsTheSimulatorAtOnceSayingWhy) {
    std::ofstream(Writable("a-file")) << "x";
    const std::string sim = std::string(KEYFALL_TOOLS_DIR) + "/keyfall-sim";
    for (const std::string& dir : {Writable("a-file").string(), Writable("a-file").string() + "/sub"}) {
        SCOPED_TRACE(dir);
        const auto [status, output] =
            Quaverly::Testing::RunProgram(sim + " --song S1 --bot perfect --seconds 1 --data-dir '" + dir + "' 2>&1");
        EXPECT_EQ(status, 2);
        EXPECT_NE(output.find("--data-dir " + dir + ": "), std::string::npos) << output;
        EXPECT_EQ(output.find('{'), std::string::npos) << "no run was played: " << output;
    }
    // A folder where a song or the recording should be.
    for (const std::string& args : {"--song " + Writable("").string() + " --bot perfect",
                                    "--song S1 --bot perfect --seconds 1 --record " + Writable("").string()}) {
        SCOPED_TRACE(args);
        const auto [status, output] = Quaverly::Testing::RunProgram(sim + " " + args + " 2>&1 >/dev/null");
        EXPECT_EQ(status, 1);
        EXPECT_NE(output.find("is a folder"), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
    // A number out of range is answered with the range.
    for (const char* seconds : {"1e9", "0", "-3"}) {
        SCOPED_TRACE(seconds);
        const auto [status, output] = Quaverly::Testing::RunProgram(sim + " --song S1 --bot perfect --seconds " + seconds + " 2>&1");
        EXPECT_EQ(status, 2);
        EXPECT_NE(output.find("above 0 and at most 1000000, not " + std::string(seconds)), std::string::npos) << output;
    }
}

}  // namespace
