#pragma once
// A static file server on 127.0.0.1 for the game-data and level-loader tests, and a frame loop
// that follows the wall clock while it waits for it.
#include "platform/headless/HeadlessPlatform.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace Quaverly::Testing {

class ContentServer {
public:
    ContentServer() {
        std::signal(SIGPIPE, SIG_IGN);
        // One request per connection, so that stop() does not wait on an idle kept-alive socket.
        server.set_keep_alive_max_count(1);
        server.Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            std::lock_guard lock(mutex);
            auto it = files.find(req.matches[1]);
            if (it == files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second, "application/octet-stream");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ContentServer() {
        server.stop();
        thread.join();
    }
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    void Put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex);
        files[path] = body;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    std::string Url(const std::string& path) const { return Base() + path; }
    int Hits() const { return hits; }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> hits{0};
    std::mutex mutex;
    std::map<std::string, std::string> files;
};

// Runs frames whose deltas are the wall-clock time that passed, until the condition holds;
// false after maxSeconds of wall-clock time. The server answers in real time, so the virtual
// clock must not race ahead of it (a download time-out would fire in no time).
inline bool RunRealTime(Utils::HeadlessPlatform& platform, const std::function<bool()>& condition,
                        double maxSeconds = 5.0) {
    using Steady = std::chrono::steady_clock;
    const auto start = Steady::now();
    auto last = start;
    while (!condition()) {
        if (std::chrono::duration<double>(Steady::now() - start).count() > maxSeconds) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto now = Steady::now();
        platform.RunFrame(std::chrono::duration<double>(now - last).count());
        last = now;
    }
    return true;
}

}  // namespace Quaverly::Testing
