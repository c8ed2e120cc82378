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

#include <chrono>
#include <string>
#include <thread>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

namespace {
class WebRequestTest : public KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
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
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        server.stop();
        thread.join();
        KeyfallTest::TearDown();
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Frames until the request is done; false after five seconds of real time.
    bool RunUntilDone(const std::shared_ptr<WebRequest>& request, int* frames = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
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
    Platform().RunFrames(3);
    EXPECT_EQ(request->Error(), "Request aborted");
}

TEST_F(WebRequestTest, LocalFilesAreReadInSlicesOverFrames) {
    std::string big(10 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
    const auto path = Writable("with space #and% signs.bin");
    ASSERT_TRUE(FileSystem::WriteTextFileAtomic(path, big));

    for (const std::string& url : {"file://" + path.string(), WebRequest::FileUrl(path),
                                   "file://localhost" + path.string()}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::Get(url);
        ASSERT_EQ(request->ExpectedBytes().value_or(0), big.size());
        int frames = 0;
        float lastProgress = 0.0f;
        while (!request->IsDone() && frames < 100) {
            Platform().RunFrame();
            ++frames;
            EXPECT_GE(request->Progress(), lastProgress);
            lastProgress = request->Progress();
        }
        ASSERT_TRUE(request->IsDone());
        EXPECT_GT(frames, 1);  // no single frame reads all of it
        EXPECT_EQ(request->Error(), "");
        EXPECT_EQ(request->Text() == big, true);
        EXPECT_EQ(request->StatusCode(), 0);
    }
    for (const std::string& url : {"file://" + Writable("missing").string(), std::string("file://other-host/etc/hostname"),
                                   "file://" + FileSystem::WritableFolder().string()}) {
        SCOPED_TRACE(url);
        auto request = WebRequest::Get(url);
        EXPECT_TRUE(request->IsDone());
        EXPECT_TRUE(request->HasError());
        EXPECT_TRUE(request->Bytes().empty());
    }
}
