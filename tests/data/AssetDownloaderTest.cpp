#include "data/AssetDownloader.h"

#include "core/FileUtilities.h"
#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "support/TestEnvironment.h"

// The packaged library is built with TLS support, which changes the layout of its types.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
namespace fs = std::filesystem;

namespace {
constexpr int CHUNK = 50;
constexpr int CHUNKS = 10;
constexpr double CHUNK_INTERVAL = 0.1;  // the trickle takes about 1 s
constexpr double STALL_TIMEOUT = 0.4;

// An HTTP server on 127.0.0.1 in a thread of its own; counts every request that reaches it.
class LoopbackServer {
public:
    LoopbackServer() {
        std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test program
        // One request per connection: an idle kept-alive connection would hold up stop() for seconds.
        server.set_keep_alive_max_count(1);
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++hits;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.Get("/files/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            auto it = files.find(req.matches[1]);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        // A few bytes of a longer body, then silence until the server stops.
        server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write("0123456789", 10);
                                         while (!stopping) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return false;
                                     });
        });
        // Steady but slow: CHUNKS pieces, one every CHUNK_INTERVAL, with and without a length.
        server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(CHUNK * CHUNKS, "application/octet-stream",
                                     [this](size_t, size_t, httplib::DataSink& sink) { return Trickle(sink); });
        });
        server.Get("/trickle-chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= CHUNK * CHUNKS) {
                    sink.done();
                    return true;
                }
                return Trickle(sink);
            });
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        stopping = true;
        server.stop();
        thread.join();
    }

    void Put(const std::string& name, const std::string& body) {
        std::lock_guard lock(mutex);
        files[name] = body;
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string FileUrl(const std::string& name) const { return Url("/files/" + name); }
    int Hits() const { return hits; }

private:
    bool Trickle(httplib::DataSink& sink) {
        std::this_thread::sleep_for(std::chrono::duration<double>(CHUNK_INTERVAL));
        if (stopping) return false;
        const std::string piece(CHUNK, 'x');
        return sink.write(piece.data(), piece.size());
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> hits{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, std::string> files;
};

struct Outcome {
    std::optional<std::string> error;
    std::optional<std::vector<uint8_t>> bytes;
    std::vector<float> progress;
    int endings = 0;
    bool Done() const { return endings > 0; }
    std::string Text() const { return bytes ? std::string(bytes->begin(), bytes->end()) : ""; }
};

class AssetDownloaderTest : public Quaverly::Testing::KeyfallTest {
protected:
    AssetDownloader& Downloader() { return AssetDownloader::Instance(); }

    // The server answers in real time, so frames carry real time too: the virtual clock then
    // moves exactly as the wall clock does while the loop runs.
    bool RunRealTime(const std::function<bool()>& condition, double maxSeconds = 5.0) {
        using Steady = std::chrono::steady_clock;
        const auto start = Steady::now();
        auto last = start;
        while (!condition()) {
            if (std::chrono::duration<double>(Steady::now() - start).count() > maxSeconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Steady::now();
            Platform().RunFrame(std::chrono::duration<double>(now - last).count());
            last = now;
        }
        return true;
    }

    Outcome Fetch(const std::string& url, int32_t version, bool hide = true, double timeout = 5.0) {
        Outcome outcome;
        Downloader().DownloadAndCacheAsset(
            url, version, [&](float p) { outcome.progress.push_back(p); },
            [&](const std::string& e) {
                outcome.error = e;
                ++outcome.endings;
            },
            [&](const AssetResponse& r) {
                outcome.bytes = r.Bytes();
                ++outcome.endings;
            },
            hide, timeout);
        EXPECT_TRUE(RunRealTime([&] { return outcome.Done(); })) << url;
        Platform().RunFrames(3);  // a second ending would show here
        EXPECT_EQ(outcome.endings, 1) << url;
        return outcome;
    }

    const DownloadedAssetItem* Item(const std::string& url) {
        auto& assets = Downloader().Database().assets;
        auto it = assets.find(url);
        return it == assets.end() ? nullptr : &it->second;
    }

    std::string Password() { return GameSettings::Instance().assetDatabasePassword; }

    LoopbackServer server;
};

// A port nobody listens on: bound for a moment, then closed again.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string ReadText(const fs::path& path) { return FileSystem::ReadTextFile(path).value_or("<missing>"); }
}  // namespace

TEST_F(AssetDownloaderTest, FirstDownloadIsStoredAndTheSecondIsServedLocally) {
    server.Put("song.mid", "MThd first version");
    const std::string url = server.FileUrl("song.mid");

    Outcome first = Fetch(url, 1);
    ASSERT_FALSE(first.error) << *first.error;
    EXPECT_EQ(first.Text(), "MThd first version");
    EXPECT_EQ(server.Hits(), 1);
    for (float p : first.progress) EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;

    const DownloadedAssetItem* item = Item(url);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->url, url);
    EXPECT_EQ(item->version, 1);
    EXPECT_EQ(fs::path(item->localPath).parent_path().lexically_normal(),
              FileSystem::WritableFolder().lexically_normal());
    EXPECT_EQ(fs::path(item->localPath).filename().string(), AssetDownloader::CachedFileName(url, true));
    EXPECT_EQ(ReadText(item->localPath), "MThd first version");
    EXPECT_EQ(item->dateCreated.Kind(), DateTimeKind::Utc);
    EXPECT_LT(std::llabs(DateTime::UtcNow() - item->dateCreated), 60 * DateTime::TICKS_PER_SECOND);

    // The database file is protected: the address does not show in it, and it reads back with the password.
    const std::string dbText = ReadText(Writable(AssetDownloader::DB_FILE));
    EXPECT_EQ(dbText.find("127.0.0.1"), std::string::npos);
    auto stored = FileUtilities::DeserializeObjectFromFile<DownloadedAssetDatabase>(AssetDownloader::DB_FILE, Password());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->assets.count(url), 1u);

    // Second time: from the copy, no request, and the database is not written again.
    server.Put("song.mid", "changed on the server");
    int dbWrites = 0;
    FileSystem::SetWriteHook([&](const fs::path& target, size_t written) {
        if (target.filename() == AssetDownloader::DB_FILE && written == 0) ++dbWrites;
        return true;
    });
    Outcome second = Fetch(url, 1);
    ASSERT_FALSE(second.error) << *second.error;
    EXPECT_EQ(second.Text(), "MThd first version");
    EXPECT_EQ(server.Hits(), 1);
    EXPECT_EQ(dbWrites, 0);
}

TEST_F(AssetDownloaderTest, AnotherVersionOrAMissingCopyFetchesAgain) {
    server.Put("song.mid", "version one");
    const std::string url = server.FileUrl("song.mid");
    ASSERT_EQ(Fetch(url, 1).Text(), "version one");

    server.Put("song.mid", "version two");
    Outcome higher = Fetch(url, 2);
    EXPECT_EQ(higher.Text(), "version two");
    EXPECT_EQ(server.Hits(), 2);
    ASSERT_NE(Item(url), nullptr);
    EXPECT_EQ(Item(url)->version, 2);
    EXPECT_EQ(ReadText(Item(url)->localPath), "version two");
    EXPECT_EQ(Fetch(url, 2).Text(), "version two");
    EXPECT_EQ(server.Hits(), 2);

    // The copy disappears behind the database's back.
    fs::remove(Item(url)->localPath);
    server.Put("song.mid", "version two again");
    EXPECT_EQ(Fetch(url, 2).Text(), "version two again");
    EXPECT_EQ(server.Hits(), 3);
    EXPECT_EQ(ReadText(Item(url)->localPath), "version two again");
}

TEST_F(AssetDownloaderTest, AStalledTransferTimesOutButASteadyOneDoesNot) {
    struct Case {
        std::string path;
        bool timesOut;
    };
    for (const Case& c : {Case{"/stall", true}, Case{"/trickle", false}, Case{"/trickle-chunked", false}}) {
        SCOPED_TRACE(c.path);
        const std::string url = server.Url(c.path);
        const double start = Engine::Instance().GetClock().RealTimeSinceStartup();
        Outcome outcome = Fetch(url, 1, true, STALL_TIMEOUT);
        const double took = Engine::Instance().GetClock().RealTimeSinceStartup() - start;
        if (c.timesOut) {
            EXPECT_EQ(outcome.error.value_or(""), "Request timed out");
            EXPECT_FALSE(outcome.bytes);
            EXPECT_GE(took, STALL_TIMEOUT);
            EXPECT_EQ(Item(url), nullptr);
        } else {
            ASSERT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.Text(), std::string(CHUNK * CHUNKS, 'x'));
            // Longer in total than the time-out: only time without progress counts.
            EXPECT_GT(took, 2 * STALL_TIMEOUT);
            EXPECT_NE(Item(url), nullptr);
            if (c.path == "/trickle") {
                // With a length the fraction climbs and never goes back.
                ASSERT_FALSE(outcome.progress.empty());
                EXPECT_GT(outcome.progress.back(), 0.5f);
                for (size_t i = 1; i < outcome.progress.size(); ++i)
                    EXPECT_GE(outcome.progress[i], outcome.progress[i - 1]);
            }
        }
    }
}

TEST_F(AssetDownloaderTest, FailuresReportTheirErrorAndStoreNothing) {
    // A port that was free a moment ago refuses the connection.
    const std::string refused = "http://127.0.0.1:" + std::to_string(FreePort()) + "/x.mid";
    struct Case {
        std::string url;
        std::string error;  // contained in the error text
    };
    for (const Case& c : {Case{server.FileUrl("missing.mid"), "HTTP/1.1 404 Not Found"},
                          Case{refused, "127.0.0.1"},
                          Case{"file://" + Writable("nothing-here.mid").string(), "nothing-here.mid"},
                          Case{"gopher://127.0.0.1/x", "gopher"}}) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        Outcome outcome = Fetch(c.url, 1);
        ASSERT_TRUE(outcome.error);
        EXPECT_NE(outcome.error->find(c.error), std::string::npos) << *outcome.error;
        EXPECT_TRUE(log.Contains("Download error: " + *outcome.error));
        EXPECT_FALSE(outcome.bytes);
        EXPECT_EQ(Item(c.url), nullptr);
    }
    EXPECT_FALSE(fs::exists(Writable(AssetDownloader::DB_FILE)));
}

TEST_F(AssetDownloaderTest, TheDatabaseSurvivesARestart) {
    server.Put("a.mid", "song a");
    server.Put("b.mid", "song b");
    ASSERT_EQ(Fetch(server.FileUrl("a.mid"), 3).Text(), "song a");
    ASSERT_EQ(Fetch(server.FileUrl("b.mid"), 7, false).Text(), "song b");
    const std::map<std::string, DownloadedAssetItem> before = Downloader().Database().assets;

    SingletonRegistry::ResetAll();
    AssetDownloader::Initialize();
    ASSERT_TRUE(Downloader().IsInitialized());
    const auto& after = Downloader().Database().assets;
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [url, item] : before) {
        ASSERT_EQ(after.count(url), 1u) << url;
        const DownloadedAssetItem& loaded = after.at(url);
        EXPECT_EQ(loaded.url, item.url);
        EXPECT_EQ(loaded.localPath, item.localPath);
        EXPECT_EQ(loaded.version, item.version);
        EXPECT_EQ(loaded.dateCreated, item.dateCreated);
    }
    EXPECT_EQ(Fetch(server.FileUrl("a.mid"), 3).Text(), "song a");
    EXPECT_EQ(Fetch(server.FileUrl("b.mid"), 7, false).Text(), "song b");
    EXPECT_EQ(server.Hits(), 2);
}

TEST_F(AssetDownloaderTest, AnUnreadableDatabaseStartsEmpty) {
    server.Put("a.mid", "song a");
    const std::string url = server.FileUrl("a.mid");
    const auto dbPath = Writable(AssetDownloader::DB_FILE);
    struct Case {
        std::string name;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"not Base64", [&] { FileSystem::WriteTextFileAtomic(dbPath, "{{{ not base64 at all"); }},
        {"Base64 but not cipher text", [&] { FileSystem::WriteTextFileAtomic(dbPath, "AAAA"); }},
        {"another password",
         [&] { FileUtilities::SaveFileWithPassword(R"({"assets":{}})", AssetDownloader::DB_FILE, "other"); }},
        {"no map", [&] { FileUtilities::SaveFileWithPassword(R"({"other":1})", AssetDownloader::DB_FILE, Password()); }},
        {"not an object", [&] { FileUtilities::SaveFileWithPassword("[1,2]", AssetDownloader::DB_FILE, Password()); }},
        {"a malformed item beside a good one",
         [&] {
             FileUtilities::SaveFileWithPassword(
                 R"({"assets":{"x":5,")" + url + R"(":{"url":")" + url + R"(","localPath":")" +
                     Writable("kept").string() + R"(","version":1,"dateCreated":"2024-01-02T03:04:05.0000000Z"}}})",
                 AssetDownloader::DB_FILE, Password());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SingletonRegistry::ResetAll();
        fs::remove(Writable("kept"));
        c.write();
        AssetDownloader::Initialize();
        ASSERT_TRUE(Downloader().IsInitialized());
        if (c.name.starts_with("a malformed")) {
            ASSERT_EQ(Downloader().Database().assets.size(), 1u);
            EXPECT_EQ(Item(url)->dateCreated, DateTime(2024, 1, 2, 3, 4, 5));
        } else {
            EXPECT_TRUE(Downloader().Database().assets.empty());
        }
        // The next download replaces the file with a readable one.
        const int hits = server.Hits();
        EXPECT_EQ(Fetch(url, 1).Text(), "song a");
        EXPECT_EQ(server.Hits(), hits + 1);
        auto stored = FileUtilities::DeserializeObjectFromFile<DownloadedAssetDatabase>(AssetDownloader::DB_FILE, Password());
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->assets.count(url), 1u);
        fs::remove(stored->assets.at(url).localPath);
    }
}

TEST_F(AssetDownloaderTest, FileAddressesLoadAndCacheThroughTheSamePath) {
    const fs::path folder = Writable("shipped content");
    fs::create_directories(folder);
    const fs::path song = folder / "Bài hát #1.mid";
    FileSystem::WriteTextFileAtomic(song, "local song");

    for (const std::string& url : {"file://" + song.string(), WebRequest::FileUrl(song)}) {
        SCOPED_TRACE(url);
        Outcome outcome = Fetch(url, 1);
        ASSERT_FALSE(outcome.error) << *outcome.error;
        EXPECT_EQ(outcome.Text(), "local song");
        ASSERT_NE(Item(url), nullptr);
        EXPECT_EQ(ReadText(Item(url)->localPath), "local song");
    }
    // DownloadAsset stores nothing.
    Outcome plain;
    Downloader().DownloadAsset(WebRequest::FileUrl(song), nullptr, [&](const std::string& e) { plain.error = e; },
                               [&](const AssetResponse& r) { plain.bytes = r.Bytes(); });
    ASSERT_TRUE(RunRealTime([&] { return plain.error || plain.bytes; }));
    EXPECT_EQ(plain.Text(), "local song");
    EXPECT_EQ(Downloader().Database().assets.size(), 2u);
}

TEST_F(AssetDownloaderTest, StoredPathsThatAreNotTheDownloadersOwnAreNeitherReadNorDeleted) {
    server.Put("a.mid", "from the server");
    const std::string url = server.FileUrl("a.mid");
    const fs::path outside = fs::path(Writable("")).parent_path().parent_path() /
                             ("keyfall-outside-" + std::to_string(::getpid()));
    FileSystem::WriteTextFileAtomic(outside, "not ours");
    // The player's profile inside the folder is no copy of ours either.
    FileSystem::WriteTextFileAtomic(Writable("lkh456"), "the player's profile");
    for (const std::string& path : {outside.string(), Writable("../" + outside.filename().string()).string(),
                                    Writable("lkh456").string(), Writable("./lkh456").string()}) {
        SCOPED_TRACE(path);
        for (int32_t version : {1, 2}) {
            SingletonRegistry::ResetAll();
            DownloadedAssetDatabase db;
            db.assets[url] = {url, path, 1, DateTime::UtcNow()};
            ASSERT_TRUE(FileUtilities::SerializeObjectToFile(db, AssetDownloader::DB_FILE, Password()));
            EXPECT_EQ(Fetch(url, version).Text(), "from the server");
            EXPECT_EQ(ReadText(outside), "not ours");
            EXPECT_EQ(ReadText(Writable("lkh456")), "the player's profile");
            EXPECT_NE(Item(url)->localPath, path);
        }
    }
    fs::remove(outside);
}

TEST_F(AssetDownloaderTest, StallsAreMeasuredOnTheWallClockNotOnARacingVirtualClock) {
    // Frames back to back, each 1/60 s of virtual time: the virtual clock runs about ten times
    // ahead of the wall clock, as in the simulator. A steady transfer still succeeds, and a
    // stalled one fails after the time-out in real time.
    auto runRacing = [&](const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(1500));
            Platform().RunFrame();
        }
    };
    for (const std::string path : {"/trickle", "/stall"}) {
        SCOPED_TRACE(path);
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        Downloader().DownloadAndCacheAsset(
            server.Url(path), 1, nullptr, [&](const std::string& e) { outcome.error = e, ++outcome.endings; },
            [&](const AssetResponse& r) { outcome.bytes = r.Bytes(), ++outcome.endings; }, true, STALL_TIMEOUT);
        runRacing([&] { return outcome.Done(); });
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(outcome.Done());
        if (path == "/trickle") {
            EXPECT_FALSE(outcome.error) << *outcome.error;
            EXPECT_EQ(outcome.Text(), std::string(CHUNK * CHUNKS, 'x'));
        } else {
            EXPECT_EQ(outcome.error.value_or(""), AssetDownloader::TIMED_OUT);
            EXPECT_GE(took, STALL_TIMEOUT);
        }
    }
}

TEST_F(AssetDownloaderTest, CancelledTransfersEndWithoutCallbacks) {
    Outcome outcome;
    auto handle = Downloader().DownloadAndCacheAsset(
        server.Url("/stall"), 1, nullptr, [&](const std::string&) { ++outcome.endings; },
        [&](const AssetResponse&) { ++outcome.endings; });
    RunRealTime([] { return false; }, 0.1);
    EXPECT_TRUE(Downloader().IsRunning(handle));
    EXPECT_EQ(WebRequest::ActiveCount(), 1u);
    Downloader().Cancel(handle);
    EXPECT_FALSE(Downloader().IsRunning(handle));
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
    RunRealTime([] { return false; }, 0.1);
    EXPECT_EQ(outcome.endings, 0);
}

TEST(AssetDownloaderNames, FileNamesFromAddresses) {
    EXPECT_EQ(AssetDownloader::ExtractFileNameFromURL(""), "");
    EXPECT_EQ(AssetDownloader::ExtractFileNameFromURL("http://h/songs/pop/a.mid"), "/a.mid");
    EXPECT_EQ(AssetDownloader::ExtractFileNameFromURL("http://h/songs/"), "/");
    EXPECT_EQ(AssetDownloader::ExtractFileNameFromURL("a.mid"), "a.mid");

    // FNV-1a 32-bit reference values, read as signed.
    EXPECT_EQ(AssetDownloader::TextHash(""), static_cast<int32_t>(0x811c9dc5u));
    EXPECT_EQ(AssetDownloader::TextHash("a"), static_cast<int32_t>(0xe40c292cu));
    EXPECT_EQ(AssetDownloader::TextHash("foobar"), static_cast<int32_t>(0xbf9cf968u));

    const std::string url = "http://h/songs/a.mid";
    EXPECT_EQ(AssetDownloader::CachedFileName(url, true),
              std::to_string(AssetDownloader::TextHash(url)) + std::to_string(AssetDownloader::TextHash("/a.mid")));

    struct Case {
        std::string url;
        std::string name;  // "" = falls back to the hidden name
    };
    for (const Case& c : {Case{"http://h/x/B%C3%A0i%20h%C3%A1t.mid", "BC3A0i20hC3A1t.mid"},
                          Case{"http://h/x/Đường.mid", "Duong.mid"},
                          Case{"http://h/x/..", ""},
                          Case{"http://h/x/", ""},
                          Case{"http://h/x/.", ""},
                          Case{std::string("http://h/x/") + AssetDownloader::DB_FILE, ""}}) {
        SCOPED_TRACE(c.url);
        const std::string name = AssetDownloader::CachedFileName(c.url, false);
        EXPECT_EQ(name, c.name.empty() ? AssetDownloader::CachedFileName(c.url, true) : c.name);
        EXPECT_EQ(name.find('%'), std::string::npos);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}
