/*
 * Turns each logged event into one JSON line, appends it to a local file, copies the event to the
 * live captures and, with a collector set, starts a web request carrying the same text. The
 * collector address, running posts and capture list sit in one function-local State that is used
 * without a lock, so calls belong on one thread. Posts stay in the list until Poll() finds them
 * done, so it must be called regularly.
 */
#include "platform/Analytics.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Quaverly::Utils::Analytics {

namespace {

struct State {
    std::string collectorURL;
    std::vector<std::shared_ptr<WebRequest>> posts;
    std::vector<AnalyticsCapture*> captures;
};

State& GetState() {
    static State state;
    return state;
}

double NowUnixSeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

size_t& MaxFileBytes() {
    static size_t bytes = MAX_FILE_BYTES;
    return bytes;
}

// The size is checked before writing, so a file can pass the bound by its last line. A missing
// file sets ec and skips the rotation; a failed rename is logged and the line still goes to the
// old file.
void AppendToFile(const std::string& line) {
    const auto path = FileSystem::WritableFolder() / FILE_NAME;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size >= MaxFileBytes()) {
        std::filesystem::rename(path, FileSystem::WritableFolder() / OLDER_FILE_NAME, ec);
        if (ec) Log::Warning("Analytics: cannot rotate {}: {}", path.string(), ec.message());
    }
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) {
        Log::Warning("Analytics: cannot open {}", path.string());
        return;
    }
    out << line << '\n';
    if (!out) Log::Warning("Analytics: cannot write {}", path.string());
}

void StartPost(State& state, std::string body) {
    // The collector's answer is not read: only whether the post arrived.
    WebRequestOptions options;
    options.keepInMemory = false;
    options.timeoutSeconds = POST_TIMEOUT_SECONDS;
    state.posts.push_back(WebRequest::Post(state.collectorURL, std::move(body), "application/json", options));
}

bool IsWebAddress(std::string_view url) {
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return startsWith("http://") || startsWith("https://");
}

}  // namespace

void LogEvent(std::string_view name, const Parameters& parameters) {
    State& state = GetState();
    AnalyticsEvent event{std::string(name), parameters.is_object() ? parameters : Parameters::object(),
                         NowUnixSeconds()};
    Parameters line = Parameters::object();
    line["name"] = event.name;
    line["parameters"] = event.parameters;
    line["time"] = event.time;
    // A stray byte in a song name must not make the event throw.
    std::string text = line.dump(-1, ' ', false, Parameters::error_handler_t::replace);
    // Must come before StartPost(), which moves the text away.
    AppendToFile(text);
    for (AnalyticsCapture* capture : state.captures) capture->events.push_back(event);
    if (!state.collectorURL.empty()) StartPost(state, std::move(text));
}

void SetCollectorURL(std::string url) {
    State& state = GetState();
    if (!url.empty() && !IsWebAddress(url)) {
        Log::Warning("Analytics: the collector address {} is not an http(s) address; events stay local", url);
        url.clear();
    }
    // A refused address arrives here empty, so it also switches off a collector set earlier.
    state.collectorURL = std::move(url);
}

const std::string& CollectorURL() { return GetState().collectorURL; }

void SetMaxFileBytes(size_t bytes) { MaxFileBytes() = bytes ? bytes : MAX_FILE_BYTES; }

void Poll() {
    auto& posts = GetState().posts;
    std::erase_if(posts, [](const std::shared_ptr<WebRequest>& post) {
        if (!post->IsDone()) return false;
        // The status is checked first, so an HTTP error is logged with its code, and once.
        if (post->StatusCode() >= 400)
            Log::Warning("Analytics: the collector answered {}", post->StatusCode());
        else if (post->HasError())
            Log::Warning("Analytics: posting an event failed: {}", post->Error());
        return true;
    });
}

size_t PendingPosts() { return GetState().posts.size(); }

// Captures stay registered and the file bound keeps its value.
void Reset() {
    State& state = GetState();
    for (auto& post : state.posts) post->Cancel();
    state.posts.clear();
    state.collectorURL.clear();
}

// The list keeps this object's address, so it must not move while alive and the destructor has to
// take it out.
AnalyticsCapture::AnalyticsCapture() { GetState().captures.push_back(this); }

AnalyticsCapture::~AnalyticsCapture() {
    auto& captures = GetState().captures;
    captures.erase(std::remove(captures.begin(), captures.end(), this), captures.end());
}

std::vector<AnalyticsEvent> AnalyticsCapture::Named(std::string_view name) const {
    std::vector<AnalyticsEvent> result;
    for (const auto& event : events)
        if (event.name == name) result.push_back(event);
    return result;
}

}  // namespace Quaverly::Utils::Analytics
