/*
 * Runs WebRequest against an HTTP server on a loopback port and against local files. The fixture
 * keeps the server on its own thread while the test thread runs frames: a transfer goes on in the
 * background, and its result shows on the request once a frame has run. Waiting code therefore
 * alternates short sleeps with frames, under a limit in real time.
 */
#include "platform/WebRequest.h"

#include "platform/FileSystem.h"
#include "platform/Scheduler.h"
#include "support/TestEnvironment.h"

// The packaged library is built with TLS support, which changes the layout of its types.
#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

namespace {
// One 307200-byte string shared by the server's handlers and the test thread. Initialising a
// static local is thread-safe, and the string is constant afterwards.
const std::string& BigBody() {
    static const std::string body(300 * 1024, 'b');
    return body;
}

class WebRequestTest : public KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        // A refused or cancelled request can close its connection while the server still sends;
        // writing to the closed socket could then raise SIGPIPE and end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        server.set_keep_alive_max_count(1);
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
        server.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
            res.status = 418;
            res.set_content("short and stout", "text/plain");
        });
        server.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
        server.Get("/to-file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file://" + Writable("secret").string());
        });
        server.Get("/big", [](const httplib::Request&, httplib::Response& res) { res.set_content(BigBody(), "text/plain"); });
        // The same without an announced size, in pieces.
        server.Get("/big-unannounced", [](const httplib::Request&, httplib::Response& res) {
            // httplib calls this repeatedly with the number of bytes sent so far. The body goes
            // out as 18 pieces of 16384 bytes and one of 12288; the call at offset 307200 then
            // ends it.
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                const std::string& body = BigBody();
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset, std::min<size_t>(16 * 1024, body.size() - offset));
            });
        });
        port = server.bind_to_any_port("127.0.0.1");
        // The port is bound before the thread starts, so Url() already has its number. The wait
        // below keeps a very short test from calling stop() before the server runs.
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        // listen_after_bind() blocks its thread until the server is stopped, so stop() must
        // precede join(). The base class is torn down last because a handler uses its Writable().
        server.stop();
        thread.join();
        KeyfallTest::TearDown();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Frames until the request is done; false after five seconds of real time.
    bool RunUntilDone(const std::shared_ptr<WebRequest>& request, int* frames = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Tested before the first frame, so a request that is already done runs none. The sleep
        // gives the transfer real time, the frame lets its result arrive.
        while (!request->IsDone()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Platform().RunFrame();
            if (frames) ++*frames;
        }
        return true;
    }

    httplib::Server server;
    std::thread thread;
    int port = 0;
};

// The pointer is taken by value so that the coroutine keeps the request alive while suspended. The
// text is a reference and must outlive the task.
Task AwaitRequest(std::shared_ptr<WebRequest> request, std::string& text) {
    co_await WaitForRequest(request);
    text = request->Text();
}
}  // namespace

TEST_F(WebRequestTest, ResponsesStatusesAndErrors) {
    struct Case {
        std::string path;
        long status;
        std::string error;
        std::string text;
    };
    // An HTTP error keeps its status and body readable beside the error text. The redirect is
    // followed, so its case expects the final 200, and no handler exists for /nothing.
    for (const Case& c : {Case{"/hello", 200, "", "hello"}, Case{"/to-hello", 200, "", "hello"},
                          Case{"/teapot", 418, "HTTP/1.1 418 I'm a teapot", "short and stout"},
                          Case{"/nothing", 404, "HTTP/1.1 404 Not Found", ""}}) {
        SCOPED_TRACE(c.path);
        auto request = WebRequest::Get(Url(c.path));
        EXPECT_FALSE(request->IsDone());
        ASSERT_TRUE(RunUntilDone(request));
        EXPECT_EQ(request->StatusCode(), c.status);
        EXPECT_EQ(request->Error(), c.error);
        EXPECT_EQ(request->Text(), c.text);
        EXPECT_EQ(request->Progress(), c.error.empty() ? 1.0f : request->Progress());
    }
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);

    // A server may not send the client to the local disk.
    FileSystem::WriteTextFileAtomic(Writable("secret"), "private");
    auto redirected = WebRequest::Get(Url("/to-file"));
    ASSERT_TRUE(RunUntilDone(redirected));
    EXPECT_TRUE(redirected->HasError());
    EXPECT_EQ(redirected->Text().find("private"), std::string::npos);

    // A task waits for the request without blocking the frames.
    std::string text;
    Scheduler::Main().Start(AwaitRequest(WebRequest::Get(Url("/hello")), text));
    // The text doubles as the signal that the task has resumed. 5000 rounds of at least one
    // millisecond give it five seconds or more.
    for (int i = 0; i < 5000 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Platform().RunFrame();
    }
    EXPECT_EQ(text, "hello");
}

TEST_F(WebRequestTest, CancelEndsTheRequest) {
    auto request = WebRequest::Get(Url("/hello"));
    request->Cancel();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
    // Cancelling took effect without a frame; these frames show that a late result does not
    // replace the error.
    Platform().RunFrames(3);
    EXPECT_EQ(request->Error(), "Request aborted");
}

TEST_F(WebRequestTest, LocalFilesArriveBetweenFrames) {
    std::string big(10 * 1024 * 1024 + 17, '\0');
    // Since 31 is odd, the pattern runs through all 256 byte values before it repeats, zero and
    // line breaks included. A transfer that treats the data as text or stops at a zero byte would
    // fail.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    // In a URL '#' normally starts a fragment and '%' an escape, yet the loop below also passes
    // this path unescaped and expects the same file.
    const auto path = Writable("with space #and% signs.bin");
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(path, big));

    for (const std::string& url : {"file://" + path.string(), WebRequest::FileUrl(path),
                                   "file://localhost" + path.string()}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::Get(url);
        ASSERT_EQ(request->ExpectedBytes().value_or(0), big.size());
        // The download thread may be done long before the frame; the game learns it at the frame.
        ASSERT_TRUE(WebRequest::WaitForResults(5.0));
        EXPECT_FALSE(request->IsDone());
        EXPECT_EQ(request->BytesReceived(), 0u);
        Platform().RunFrame();
        ASSERT_TRUE(request->IsDone());
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->BytesReceived(), big.size());
        // Comparing to a bool keeps a failure from printing two strings of ten megabytes.
        EXPECT_EQ(request->Text() == big, true);
        EXPECT_EQ(request->StatusCode(), 0);
    }
    // A missing file, a foreign host and a folder fail within Get() itself, so no frame is run
    // before the checks.
    for (const std::string& url : {"file://" + Writable("missing").string(), std::string("file://other-host/etc/hostname"),
                                   "file://" + FileSystem::WritableFolder().string()}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::Get(url);
        EXPECT_TRUE(request->IsDone());
        EXPECT_TRUE(request->HasError());
        EXPECT_TRUE(request->Bytes().empty());
    }
}

TEST_F(WebRequestTest, SizeLimitsAndBodyFiles) {
    const std::string& body = BigBody();
    FileSystem::WriteTextFileAtomic(Writable("local.bin"), body);
    // directory_iterator throws if the folder is missing, so the first call comes after requests
    // that name it as their bodyFolder.
    auto bodyFiles = [&] {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Writable("bodies")))
            n += entry.path().filename().string().starts_with(WebRequest::BODY_FILE_PREFIX);
        return n;
    };
    struct Case {
        std::string url;
        uint64_t limit;
        bool refused;
    };
    // The limit is inclusive: 307200 bytes pass a limit of 307200 and are refused at 307199.
    // Without an announced size the excess can show only while the body arrives.
    for (const Case& c : {Case{Url("/big"), body.size(), false}, Case{Url("/big"), body.size() - 1, true},
                          Case{Url("/big-unannounced"), body.size(), false},
                          Case{Url("/big-unannounced"), 100 * 1024, true},
                          Case{WebRequest::FileUrl(Writable("local.bin")), body.size(), false},
                          Case{WebRequest::FileUrl(Writable("local.bin")), 1000, true}}) {
        SCOPED_TRACE(c.url + " limit " + std::to_string(c.limit));
        WebRequestOptions options;
        options.maxBytes = c.limit;
        options.bodyFolder = Writable("bodies");
        auto request = WebRequest::Get(c.url, options);
        ASSERT_TRUE(RunUntilDone(request));
        if (c.refused) {
            EXPECT_NE(request->Error().find("larger than the limit of " + std::to_string(c.limit) + " bytes"),
                      std::string::npos)
                << request->Error();
            EXPECT_TRUE(request->BodyFile().empty());
            EXPECT_LE(request->Bytes().size(), c.limit);
            EXPECT_EQ(bodyFiles(), 0) << "a refused body leaves no file";
        } else {
            ASSERT_EQ(request->Error(), "");
            EXPECT_EQ(request->Text(), body);
            ASSERT_FALSE(request->BodyFile().empty());
            EXPECT_EQ(FileSystem::ReadTextFile(request->BodyFile()).value_or(""), body);
            // A finished body file is still there for the caller to use. It is removed here
            // because the next refused case expects a count of 0.
            std::filesystem::remove(request->BodyFile());
        }
    }

    // A cancelled or dropped request takes its body file with it, finished or not.
    for (bool waitForTheEnd : {false, true}) {
        WebRequestOptions options;
        options.bodyFolder = Writable("bodies");
        auto request = WebRequest::Get(Url("/big"), options);
        if (waitForTheEnd) {
            ASSERT_TRUE(WebRequest::WaitForResults(5.0));
        }
        // Drops the test's only reference. In the first round the transfer may still be running;
        // in the second its result is in, but no frame has handed it over. The removal may lag
        // behind the frames, hence the timed wait below.
        request.reset();
        Platform().RunFrames(2);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bodyFiles() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(bodyFiles(), 0) << waitForTheEnd;
    }
}
