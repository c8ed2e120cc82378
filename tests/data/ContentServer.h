#pragma once
// A static file server on 127.0.0.1 for the game-data and level-loader tests (it can also
// misbehave: junk of any size, a body longer than it says), and a frame loop that follows the
// wall clock while it waits for it.
#include "platform/headless/HeadlessPlatform.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
        // `size` bytes of junk made as they go, announced or not (chunked), so that a huge body
        // costs the server no memory.
        for (const bool announced : {true, false}) {
            server.Get(announced ? "/junk/([0-9]+)" : "/junk-unannounced/([0-9]+)",
                       [this, announced](const httplib::Request& req, httplib::Response& res) {
                           ++hits;
                           const size_t size = std::stoull(req.matches[1]);
                           auto provide = [size](size_t offset, httplib::DataSink& sink) {
                               if (offset >= size) {
                                   sink.done();
                                   return true;
                               }
                               static const std::string piece = [] {
                                   std::string p(64 * 1024, '\0');
                                   for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i * 131 + 17);
                                   return p;
                               }();
                               return sink.write(piece.data(), std::min(piece.size(), size - offset));
                           };
                           if (announced) {
                               res.set_content_provider(size, "application/octet-stream",
                                                        [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                                            return provide(offset, sink);
                                                        });
                           } else {
                               res.set_chunked_content_provider("application/octet-stream", provide);
                           }
                       });
        }
        // `size` bytes, one every 20 ms: never stalled, never done in any sensible time.
        server.Get("/drip/([0-9]+)", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            const size_t size = std::stoull(req.matches[1]);
            res.set_content_provider(size, "application/octet-stream", [this](size_t, size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return !stopping && sink.write("M", 1);
            });
        });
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
        stopping = true;
        server.stop();
        thread.join();
    }
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    void Put(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex);
        files[path] = body;
    }
    void Remove(const std::string& path) {
        std::lock_guard lock(mutex);
        files.erase(path);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    std::string Url(const std::string& path) const { return Base() + path; }
    int Hits() const { return hits; }

private:
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<int> hits{0};
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::map<std::string, std::string> files;
};

// A server that answers every request with the same bytes, exactly as given (status line,
// headers and all), then hangs up: for responses no well-behaved server library sends.
class RawServer {
public:
    explicit RawServer(std::string response) : response(std::move(response)) {
        std::signal(SIGPIPE, SIG_IGN);
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 8);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(listener, nullptr, nullptr);
                if (client < 0) return;
                std::string request;
                char buffer[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    request.append(buffer, static_cast<size_t>(n));
                }
                ++hits;
                for (size_t sent = 0; sent < this->response.size();) {
                    const ssize_t n = ::send(client, this->response.data() + sent, this->response.size() - sent, 0);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
                ::shutdown(client, SHUT_RDWR);
                ::close(client);
            }
        });
    }
    ~RawServer() {
        ::shutdown(listener, SHUT_RDWR);
        ::close(listener);
        thread.join();
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    int Hits() const { return hits; }

private:
    std::string response;
    int listener = -1;
    int port = 0;
    std::atomic<int> hits{0};
    std::thread thread;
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
