#include "platform/WebRequest.h"

#include "platform/Component.h"
#include "platform/Engine.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace Quaverly::Utils {
namespace fs = std::filesystem;

namespace {
// Larger reads than curl's 16 KB default: a big download on loopback would otherwise be held
// back by the number of reads one poll makes.
constexpr long CURL_BUFFER_SIZE = 512 * 1024;
// A file:// read takes at most this much per frame, so a large file cannot stall a frame.
constexpr size_t FILE_SLICE = 4 * 1024 * 1024;
// Announced sizes above this are not reserved up front (a lying header must not eat memory).
constexpr uint64_t MAX_RESERVE = 256ull * 1024 * 1024;
constexpr long MAX_REDIRECTS = 10;
// Time one poll may spend taking in data; a transfer that has more waits for the next frame
// (curl holds the data back while the transfer is paused).
constexpr std::chrono::microseconds POLL_BUDGET{3000};
constexpr const char* ABORTED = "Request aborted";

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}
}  // namespace

struct WebRequest::Impl {
    // Network transfers.
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    bool paused = false;
    // file:// reads.
    std::FILE* file = nullptr;

    // The multi handle and the running requests, polled by the frame loop.
    class Pump : public Component {
    public:
        static Pump& Get() {
            // Never destroyed: a request may outlive every other static at exit.
            static Pump* pump = new Pump();
            // The engine forgets its components when it is reset (tests); join the new one.
            if (!pump->IsAddedToEngine()) Engine::Instance().AddComponent(pump);
            return *pump;
        }
        void Update() override { Impl::Poll(); }

        CURLM* multi = nullptr;
        std::vector<WebRequest*> active;
        std::chrono::steady_clock::time_point pollDeadline = std::chrono::steady_clock::time_point::max();

    private:
        Pump() {
            curl_global_init(CURL_GLOBAL_DEFAULT);
            multi = curl_multi_init();
        }
    };

    static void Poll();
    static void StartNetwork(WebRequest& request);
    static void StartFile(WebRequest& request);
    static void ReadSlice(WebRequest& request);
    static void FinishNetwork(WebRequest& request, CURLcode result);
    // Takes the request out of the pump and frees its transfer; the response stays.
    static void Release(WebRequest& request);

    static size_t OnWrite(char* data, size_t size, size_t count, void* user);
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static int OnTransferInfo(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t);
};

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url) {
    std::shared_ptr<WebRequest> request(new WebRequest());
    request->url = url;
    request->impl = std::make_unique<Impl>();
    if (StartsWithNoCase(url, "file://")) Impl::StartFile(*request);
    else Impl::StartNetwork(*request);
    return request;
}

std::string WebRequest::FileUrl(const fs::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        }
    }
    return out;
}

WebRequest::~WebRequest() {
    if (impl) Impl::Release(*this);
}

float WebRequest::Progress() const {
    if (done && error.empty()) return 1.0f;
    if (!expected || *expected == 0) return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(bytes.size()) / static_cast<double>(*expected)));
}

void WebRequest::Cancel() {
    if (done) return;
    Impl::Release(*this);
    Finish(ABORTED);
}

void WebRequest::Finish(std::string errorText) {
    error = std::move(errorText);
    done = true;
}

void WebRequest::PollAll() { Impl::Poll(); }

size_t WebRequest::ActiveCount() { return Impl::Pump::Get().active.size(); }

detail::WaitAwaiter WaitForRequest(std::shared_ptr<WebRequest> request) {
    return WaitUntil([request = std::move(request)] { return !request || request->IsDone(); });
}

// ---- network ----

void WebRequest::Impl::StartNetwork(WebRequest& request) {
    Impl& impl = *request.impl;
    Pump& pump = Pump::Get();
    impl.easy = curl_easy_init();
    if (!impl.easy) {
        request.Finish("Cannot start a web request");
        return;
    }
    CURL* e = impl.easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &request);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, impl.errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &request);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &request);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Impl::OnTransferInfo);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &request);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, CURL_BUFFER_SIZE);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    // Only the web: local files go through StartFile, and a server must not redirect there.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Keyfall");
    if (curl_multi_add_handle(pump.multi, e) != CURLM_OK) {
        curl_easy_cleanup(e);
        impl.easy = nullptr;
        request.Finish("Cannot start a web request");
        return;
    }
    pump.active.push_back(&request);
}

size_t WebRequest::Impl::OnWrite(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<WebRequest*>(user);
    const size_t n = size * count;
    if (std::chrono::steady_clock::now() >= Pump::Get().pollDeadline) {
        request.impl->paused = true;
        return CURL_WRITEFUNC_PAUSE;  // the same data comes again once resumed
    }
    if (request.bytes.empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(request.impl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            request.expected = static_cast<uint64_t>(length);
            request.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), MAX_RESERVE)));
        }
    }
    request.bytes.insert(request.bytes.end(), data, data + n);
    return n;
}

size_t WebRequest::Impl::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto& request = *static_cast<WebRequest*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
        request.impl->statusLine = std::string(line);
        // A redirect's size does not carry over to the response that follows it.
        request.expected.reset();
    }
    return n;
}

int WebRequest::Impl::OnTransferInfo(void* user, curl_off_t total, curl_off_t, curl_off_t, curl_off_t) {
    auto& request = *static_cast<WebRequest*>(user);
    if (total > 0) request.expected = static_cast<uint64_t>(total);
    return 0;
}

void WebRequest::Impl::FinishNetwork(WebRequest& request, CURLcode result) {
    Impl& impl = *request.impl;
    long status = 0;
    curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &status);
    request.status = status;
    std::string errorText;
    if (result != CURLE_OK) {
        errorText = impl.errorBuffer[0] ? std::string(impl.errorBuffer) : std::string(curl_easy_strerror(result));
    } else if (status >= 400) {
        errorText = impl.statusLine.empty() ? "HTTP error " + std::to_string(status) : impl.statusLine;
    }
    Release(request);
    request.Finish(std::move(errorText));
}

// ---- file:// ----

void WebRequest::Impl::StartFile(WebRequest& request) {
    std::string_view rest = std::string_view(request.url).substr(7);
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') {
        // file://host/... names another machine's file.
        request.Finish("Cannot read " + request.url + ": not a local file address");
        return;
    }
    // The address may carry the path as it is (what the asset cache writes) or escaped
    // (what FileUrl writes): the path as given wins when it names a file.
    fs::path path{std::string(rest)};
    if (!IsRegularFile(path)) {
        fs::path decoded{PercentDecode(rest)};
        if (IsRegularFile(decoded)) path = decoded;
    }
    if (!IsRegularFile(path)) {
        request.Finish("Cannot read " + path.string() + ": no such file");
        return;
    }
    Impl& impl = *request.impl;
    impl.file = std::fopen(path.c_str(), "rb");
    if (!impl.file) {
        request.Finish("Cannot read " + path.string() + ": " + std::strerror(errno));
        return;
    }
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) {
        request.expected = size;
        request.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(size, MAX_RESERVE)));
    }
    Pump::Get().active.push_back(&request);
}

void WebRequest::Impl::ReadSlice(WebRequest& request) {
    Impl& impl = *request.impl;
    const size_t before = request.bytes.size();
    // Read into the room reserved for the file's size; growing past it would copy everything.
    const size_t room = request.bytes.capacity() - before;
    const size_t want = room > 0 ? std::min(room, FILE_SLICE) : FILE_SLICE;
    size_t got = 0;
    if (room == 0 && request.expected && before >= *request.expected) {
        // At the announced size: done unless the file grew meanwhile.
        const int c = std::fgetc(impl.file);
        if (c != EOF) {
            std::ungetc(c, impl.file);
            request.expected.reset();  // its size is no longer known
            got = want;                // keep reading next time
        }
    } else {
        request.bytes.resize(before + want);
        got = std::fread(request.bytes.data() + before, 1, want, impl.file);
        request.bytes.resize(before + got);
    }
    if (got == want) return;
    const bool failed = std::ferror(impl.file) != 0;
    const std::string reason = failed ? std::strerror(errno) : "";
    Release(request);
    request.Finish(failed ? "Cannot read " + request.url + ": " + reason : "");
}

// ---- both ----

void WebRequest::Impl::Release(WebRequest& request) {
    Impl& impl = *request.impl;
    Pump& pump = Pump::Get();
    pump.active.erase(std::remove(pump.active.begin(), pump.active.end(), &request), pump.active.end());
    if (impl.easy) {
        curl_multi_remove_handle(pump.multi, impl.easy);
        curl_easy_cleanup(impl.easy);
        impl.easy = nullptr;
    }
    if (impl.file) {
        std::fclose(impl.file);
        impl.file = nullptr;
    }
}

void WebRequest::Impl::Poll() {
    Pump& pump = Pump::Get();
    if (pump.active.empty()) return;
    pump.pollDeadline = std::chrono::steady_clock::now() + POLL_BUDGET;
    // Resuming may deliver the held-back data at once, within this poll's budget.
    for (WebRequest* request : std::vector<WebRequest*>(pump.active)) {
        Impl& impl = *request->impl;
        if (impl.easy && impl.paused) {
            impl.paused = false;
            curl_easy_pause(impl.easy, CURLPAUSE_CONT);
        }
    }
    int running = 0;
    curl_multi_perform(pump.multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(pump.multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        WebRequest* request = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&request));
        if (request) FinishNetwork(*request, message->data.result);
    }
    pump.pollDeadline = std::chrono::steady_clock::time_point::max();
    // Finishing a read edits the list, so walk a copy.
    std::vector<WebRequest*> files;
    for (WebRequest* request : pump.active)
        if (request->impl->file) files.push_back(request);
    for (WebRequest* request : files) ReadSlice(*request);
}

}  // namespace Quaverly::Utils
