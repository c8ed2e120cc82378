/*
 * Checks that helper calls become analytics events with exact names and parameters, and follows
 * those events to their three destinations: an in-memory capture, a file of JSON lines and an
 * optional HTTP collector. The file is written during the call itself, while posts finish over
 * later frames. The helper is a shared instance, so a test that changes its switch sets it back.
 * The last tests cover a collector that cannot be reached and the rotation of the file.
 */
#include "core/Settings.h"
#include "platform/Analytics.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "progression/AnalyticsHelper.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using Quaverly::Utils::AnalyticsHelper;
namespace Analytics = Quaverly::Utils::Analytics;

namespace {

class AnalyticsTest : public Quaverly::Testing::KeyfallTest {
protected:
    AnalyticsHelper& Reporter() { return AnalyticsHelper::Instance(); }
    // Posts travel over real sockets: run frames until the condition holds, in real time.
    bool RunFramesUntil(const std::function<bool()>& condition, double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The condition is tested before each frame, so one that already holds returns true
        // without running any. The short sleep gives the sockets real time to move between frames.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Platform().RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

// A missing file and an empty one both give an empty list; a test that must tell them apart checks
// for the file itself. A line break at the end adds no extra line.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    const auto text = Quaverly::Utils::FileSystem::ReadTextFile(path);
    if (!text) return lines;
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(AnalyticsTest, EveryEventHasItsNameAndParametersInOrder) {
    struct Case {
        std::function<void(AnalyticsHelper&)> send;
        const char* name;
        const char* parameters;
    };
    // Parameters are written as finished JSON text because their order counts. A key that moved,
    // or a number sent as a string, would change the dump and fail the case.
    const std::vector<Case> cases = {
        {[](auto& a) { a.LogOpenScene("HomeUI"); }, "Open Scene", R"({"Scene name":"HomeUI"})"},
        {[](auto& a) { a.LogClickItem("Continue Game"); }, "Click", R"({"item":"Continue Game"})"},
        {[](auto& a) { a.LogLevelStarted("Fur Elise"); }, "Start Level", R"({"Song name":"Fur Elise"})"},
        {[](auto& a) { a.LogSongstart("Fur Elise"); }, "Song start", R"({"Song_name":"Fur Elise"})"},
        // Song name and score are not sent.
        {[](auto& a) { a.LogLevelFinished("Fur Elise", 1234, 3, 1); }, "Level Finished", R"({"stars":3,"crowns":1})"},
        {[](auto& a) { a.LogBuyInGameItem("life", 10, 45); }, "Buy Ingame Item",
         R"({"Item Type":"life","Quantity":10,"Price":45})"},
        {[](auto& a) { a.LogBuyInGameItem("SongS12", 1, 120); }, "Buy Ingame Item",
         R"({"Item Type":"SongS12","Quantity":1,"Price":120})"},
        {[](auto& a) { a.LogBuyPremiumSong("Canon"); }, "Premium song purchase", R"({"song_name":"Canon"})"},
        {[](auto& a) { a.LogClaimDailyReward("2024-05-01_3"); }, "Daily reward", R"({"Day":"2024-05-01_3"})"},
        {[](auto& a) { a.LogUnlockAchievement("ach1"); }, "Unlocked", R"({"achievement":"ach1"})"},
        {[](auto& a) { a.LogClamiableAchievement("First song"); }, "Achievement claimable",
         R"({"Name of the achievement":"First song"})"},
        {[](auto& a) { a.LogClaimAchievement("ach1"); }, "Claimed", R"({"achievement":"ach1"})"},
        {[](auto& a) { a.LogClaimedAchievement("First song"); }, "Achievement claimed",
         R"({"Name of the achievement":"First song"})"},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count of 1 covers this call alone and shows that it
        // sends neither nothing nor two events.
        Analytics::AnalyticsCapture capture;
        c.send(Reporter());
        ASSERT_EQ(capture.Events().size(), 1u) << c.name;
        EXPECT_EQ(capture.Events()[0].name, c.name);
        EXPECT_EQ(capture.Events()[0].parameters.dump(), c.parameters) << c.name;
    }
}

TEST_F(AnalyticsTest, StartupCallsSendNothing) {
    Analytics::AnalyticsCapture capture;
    Reporter().Initialize();
    Reporter().LogGameOpened(7);
    EXPECT_TRUE(capture.Events().empty());
    // Stricter than reading no lines: not even an empty file may be created.
    EXPECT_FALSE(std::filesystem::exists(Writable(Analytics::FILE_NAME)));
}

TEST_F(AnalyticsTest, SwitchedOffSendsNothingButKeepsTheParameters) {
    Analytics::AnalyticsCapture capture;
    // The switch stops the sending, not the building of the parameters. They stay in the static
    // object, where the check below reads them although no event was captured.
    Reporter().usePrimaryAnalytics = false;
    Reporter().LogLevelFinished("Canon", 10, 2, 0);
    EXPECT_TRUE(capture.Events().empty());
    EXPECT_EQ(AnalyticsHelper::parameters.dump(), R"({"stars":2,"crowns":0})");
    EXPECT_TRUE(FileLines(Writable(Analytics::FILE_NAME)).empty());

    Reporter().usePrimaryAnalytics = true;
    Reporter().LogClickItem("Auto Play");
    EXPECT_EQ(capture.Events().size(), 1u);
    // The new event replaces the parameters of the last one; stars and crowns from above are gone
    // rather than merged in.
    EXPECT_EQ(AnalyticsHelper::parameters.dump(), R"({"item":"Auto Play"})");
}

TEST_F(AnalyticsTest, EventsAreAppendedToTheFileAsJsonLines) {
    Reporter().LogClickItem("Rate in SETTING");
    Reporter().LogBuyInGameItem("life", 10, 45);
    // Read with no frame in between, so both lines must have been written by the time the calls
    // returned.
    const auto lines = FileLines(Writable(Analytics::FILE_NAME));
    ASSERT_EQ(lines.size(), 2u);
    const auto first = nlohmann::ordered_json::parse(lines[0]);
    EXPECT_EQ(first["name"], "Click");
    EXPECT_EQ(first["parameters"].dump(), R"({"item":"Rate in SETTING"})");
    // A plausible wall-clock time (after 2020).
    EXPECT_GT(first["time"].get<double>(), 1.5e9);
    EXPECT_EQ(nlohmann::ordered_json::parse(lines[1])["parameters"]["Quantity"], 10);
}

TEST_F(AnalyticsTest, CollectorReceivesEachEventOnlyWhenSet) {
    // The handler runs on the server's threads, so both lists are guarded by this mutex until the
    // server thread has been joined. The handler holds them by reference, which is why the server
    // must stop before they go out of scope.
    std::mutex mutex;
    std::vector<std::string> bodies, types;
    httplib::Server server;
    server.Post("/collect", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        bodies.push_back(request.body);
        types.push_back(request.get_header_value("Content-Type"));
        response.status = 204;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Default: no collector, nothing goes out.
    Reporter().Initialize();
    EXPECT_EQ(Analytics::CollectorURL(), "");
    Reporter().LogClickItem("Post screenshot");
    // Checked right after the event and before any frame, so a post that had been queued would
    // still be counted.
    EXPECT_EQ(Analytics::PendingPosts(), 0u);

    auto& settings = Quaverly::Utils::GameSettings::Instance();
    settings.analyticsCollectorURL = "http://127.0.0.1:" + std::to_string(port) + "/collect";
    // The setting takes effect through Initialize(), so it has to be filled in first. It could not
    // be set earlier because the port is known only after binding.
    Reporter().Initialize();
    Reporter().LogSongstart("Canon");
    Reporter().LogUnlockAchievement("ach1");
    // The result is kept and asserted after join(): an ASSERT here would return early and destroy
    // a thread that is still joinable, which ends the process. Waiting for PendingPosts() as well
    // matters because the server has a body before the client has handled the answer.
    const bool delivered = RunFramesUntil(
        [&] {
            std::lock_guard lock(mutex);
            return bodies.size() == 2 && Analytics::PendingPosts() == 0;
        },
        10.0);
    Analytics::Reset();  // closes the kept-alive connection, so the server stops at once
    server.stop();
    thread.join();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(types, (std::vector<std::string>{"application/json", "application/json"}));
    // The two posts travel side by side and may arrive in either order.
    std::sort(bodies.begin(), bodies.end(), [](const std::string& a, const std::string& b) {
        // Sorting by name gives a fixed order, with "Song start" before "Unlocked". The types
        // above need no sorting, since both are the same.
        return nlohmann::ordered_json::parse(a)["name"].get<std::string>() < nlohmann::ordered_json::parse(b)["name"].get<std::string>();
    });
    const auto first = nlohmann::ordered_json::parse(bodies[0]);
    EXPECT_EQ(first["name"], "Song start");
    EXPECT_EQ(first["parameters"].dump(), R"({"Song_name":"Canon"})");
    EXPECT_EQ(nlohmann::ordered_json::parse(bodies[1])["name"], "Unlocked");
}

TEST_F(AnalyticsTest, AnUnreachableCollectorCostsOnlyAWarning) {
    // A scheme other than HTTP is not taken over, and the collector stays unset.
    Analytics::SetCollectorURL("ftp://127.0.0.1/collect");
    EXPECT_EQ(Analytics::CollectorURL(), "");

    // A port nobody listens on: bound for a moment to learn a free number, then closed.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind(). getsockname() then fills
    // in the chosen number, in network byte order, which ntohs() turns round.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    ::close(probe);
    Analytics::SetCollectorURL("http://127.0.0.1:" + std::to_string(port) + "/collect");
    // Must exist before the event is sent, so that the warning falls within its lifetime.
    Quaverly::Utils::LogCapture log;
    Reporter().LogClickItem("Invited friend");
    // A failed post must leave the pending count too, otherwise this would run into its 15
    // seconds.
    EXPECT_TRUE(RunFramesUntil([] { return Analytics::PendingPosts() == 0; }, 15.0));
    EXPECT_TRUE(log.Contains(Quaverly::Utils::LogLevel::Warning, "Analytics: posting an event failed"));
    // The event is still in the file; a failed post does not cost the local record.
    EXPECT_EQ(FileLines(Writable(Analytics::FILE_NAME)).size(), 1u);
}

TEST_F(AnalyticsTest, TheLogFileIsRotatedAtItsBoundKeepingOneOlderFile) {
    // Each click line is about 90 bytes: a bound of 400 holds four or five of them.
    Analytics::SetMaxFileBytes(400);
    // About 2700 bytes in all, so the file is rotated several times and the older file is itself
    // replaced.
    for (int i = 0; i < 30; ++i) Reporter().LogClickItem("item " + std::to_string(i));
    // Replaced before the first ASSERT, so an early return cannot leave the bound of 400 behind.
    Analytics::SetMaxFileBytes(0);
    const auto current = FileLines(Writable(Analytics::FILE_NAME));
    const auto older = FileLines(Writable(Analytics::OLDER_FILE_NAME));
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(older.empty());
    // The extra 100 bytes leave room for one line of about 90 that crosses the bound.
    EXPECT_LE(std::filesystem::file_size(Writable(Analytics::FILE_NAME)), 400u + 100u);
    EXPECT_LE(std::filesystem::file_size(Writable(Analytics::OLDER_FILE_NAME)), 400u + 100u);
    // The newest event is last in the current file, the ones just before it end the older one,
    // and nothing else is kept.
    EXPECT_NE(current.back().find("item 29"), std::string::npos);
    const int kept = static_cast<int>(current.size() + older.size());
    // The two files must join without a gap. With four lines in the current file, items 26 to 29,
    // the older one has to end with item 25, which is 29 - 4.
    EXPECT_NE(older.back().find("item " + std::to_string(29 - static_cast<int>(current.size()))), std::string::npos);
    EXPECT_LT(kept, 30);
    // Looks for further files, such as a second older generation under another name.
    for (const auto& entry : std::filesystem::directory_iterator(Platform().WritableFolder())) {
        if (entry.path().filename().string().starts_with("analytics")) {
            EXPECT_TRUE(entry.path().filename() == Analytics::FILE_NAME || entry.path().filename() == Analytics::OLDER_FILE_NAME)
                << entry.path();
        }
    }
}
