#include "platform/Analytics.h"

#include "platform/FileSystem.h"
#include "platform/Log.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten/fetch.h>

#include <cstring>
#else
#include <curl/curl.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace Quaverly::Utils::Analytics {

namespace {

#if defined(__EMSCRIPTEN__)
// In the browser, events go out through the page's fetch (the collector must allow the page's
// origin); its callbacks come between frames on the one thread.
struct Post {
    emscripten_fetch_t* fetch = nullptr;
    std::string body;
    bool ended = false;
};

struct State {
    std::string collectorURL;
    std::vector<std::unique_ptr<Post>> posts;
    std::vector<AnalyticsCapture*> captures;
};
#else
struct Post {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    char errorText[CURL_ERROR_SIZE] = {};
};

struct State {
    std::string collectorURL;
    CURLM* multi = nullptr;
    std::vector<std::unique_ptr<Post>> posts;
    std::vector<AnalyticsCapture*> captures;
};
#endif

State& GetState() {
    static State state;
    return state;
}

#if !defined(__EMSCRIPTEN__)
size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }
#endif

double NowUnixSeconds() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

#if defined(__EMSCRIPTEN__)
void Release(State&, Post& post) {
    if (post.fetch) emscripten_fetch_close(post.fetch);
    post.fetch = nullptr;
}
#else
void Release(State& state, Post& post) {
    if (state.multi) curl_multi_remove_handle(state.multi, post.easy);
    curl_easy_cleanup(post.easy);
    curl_slist_free_all(post.headers);
}
#endif

size_t& MaxFileBytes() {
    static size_t bytes = MAX_FILE_BYTES;
    return bytes;
}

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

#if defined(__EMSCRIPTEN__)
void StartPost(State& state, std::string body) {
    auto post = std::make_unique<Post>();
    post->body = std::move(body);
    emscripten_fetch_attr_t attr;
    emscripten_fetch_attr_init(&attr);
    std::strcpy(attr.requestMethod, "POST");
    static const char* const HEADERS[] = {"Content-Type", "application/json", nullptr};
    attr.requestHeaders = HEADERS;
    attr.requestData = post->body.data();
    attr.requestDataSize = post->body.size();
    attr.timeoutMSecs = static_cast<unsigned long>(POST_TIMEOUT_SECONDS * 1000);
    attr.userData = post.get();
    attr.onsuccess = [](emscripten_fetch_t* f) {
        if (f->status >= 400) Log::Warning("Analytics: the collector answered {}", f->status);
        static_cast<Post*>(f->userData)->ended = true;
    };
    attr.onerror = [](emscripten_fetch_t* f) {
        Log::Warning("Analytics: posting an event failed (HTTP {})", f->status);
        static_cast<Post*>(f->userData)->ended = true;
    };
    post->fetch = emscripten_fetch(&attr, state.collectorURL.c_str());
    if (!post->fetch) {
        Log::Warning("Analytics: cannot post an event to {}", state.collectorURL);
        return;
    }
    state.posts.push_back(std::move(post));
}
#else
void StartPost(State& state, std::string body) {
    if (!state.multi) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        state.multi = curl_multi_init();
        if (!state.multi) {
            Log::Warning("Analytics: cannot start posting events");
            return;
        }
    }
    auto post = std::make_unique<Post>();
    post->easy = curl_easy_init();
    if (!post->easy) return;
    post->body = std::move(body);
    post->headers = curl_slist_append(nullptr, "Content-Type: application/json");
    CURL* easy = post->easy;
    curl_easy_setopt(easy, CURLOPT_URL, state.collectorURL.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, post->headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post->body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DiscardBody);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, post->errorText);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, POST_TIMEOUT_SECONDS);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, post.get());
    if (curl_multi_add_handle(state.multi, easy) != CURLM_OK) {
        Log::Warning("Analytics: cannot post an event to {}", state.collectorURL);
        curl_easy_cleanup(easy);
        curl_slist_free_all(post->headers);
        return;
    }
    state.posts.push_back(std::move(post));
}
#endif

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
    state.collectorURL = std::move(url);
}

const std::string& CollectorURL() { return GetState().collectorURL; }

void SetMaxFileBytes(size_t bytes) { MaxFileBytes() = bytes ? bytes : MAX_FILE_BYTES; }

#if defined(__EMSCRIPTEN__)
void Poll() {
    State& state = GetState();
    for (auto it = state.posts.begin(); it != state.posts.end();) {
        if (!(*it)->ended) {
            ++it;
            continue;
        }
        Release(state, **it);
        it = state.posts.erase(it);
    }
}
#else
void Poll() {
    State& state = GetState();
    if (!state.multi || state.posts.empty()) return;
    int running = 0;
    curl_multi_perform(state.multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(state.multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        Post* post = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &post);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK)
            Log::Warning("Analytics: posting an event failed: {}",
                         post && post->errorText[0] ? post->errorText : curl_easy_strerror(result));
        else if (status >= 400)
            Log::Warning("Analytics: the collector answered {}", status);
        const auto it = std::find_if(state.posts.begin(), state.posts.end(),
                                     [&](const std::unique_ptr<Post>& p) { return p->easy == easy; });
        if (it != state.posts.end()) {
            Release(state, **it);
            state.posts.erase(it);
        }
    }
}
#endif

size_t PendingPosts() { return GetState().posts.size(); }

void Reset() {
    State& state = GetState();
    for (auto& post : state.posts) Release(state, *post);
    state.posts.clear();
#if !defined(__EMSCRIPTEN__)
    // Also drops the connections kept open for the next post.
    if (state.multi) curl_multi_cleanup(state.multi);
    state.multi = nullptr;
#endif
    state.collectorURL.clear();
}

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
