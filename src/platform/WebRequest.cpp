/*
 * Fetches http(s) and file addresses on one worker thread and hands the results to the main
 * thread. Start checks the address, opens the local source and the body file, and queues a
 * Transfer; the worker then drives curl's multi handle and reads local files a chunk per turn.
 * What the worker learns goes into Transfer::shared under Worker::mutex, and DeliverResults takes
 * it from there into the request. A request sits in Live() as long as it holds a transfer. The
 * open files pass to the worker once Worker::Start accepts the transfer.
 */
#include "platform/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Quaverly::Utils {
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {
// Larger reads than curl's 16 KB default: fewer trips through the write callback.
constexpr long CURL_BUFFER_SIZE = 512 * 1024;
// A file:// read takes this much per turn of the worker, so network transfers keep moving.
constexpr size_t FILE_CHUNK = 1024 * 1024;
// Announced sizes above this are not reserved up front (a lying header must not eat memory).
constexpr uint64_t MAX_RESERVE = 256ull * 1024 * 1024;
constexpr long MAX_REDIRECTS = 10;
// How long the worker sleeps when nothing happens; a new request or a cancel wakes it at once.
constexpr int IDLE_WAIT_MS = 1000;
constexpr const char* ABORTED = "Request aborted";
constexpr const char* CANNOT_START = "Cannot start a web request";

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

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string TooLarge(uint64_t limit) {
    return "The response is larger than the limit of " + std::to_string(limit) + " bytes";
}

// Room for a body of `size` bytes. A large body is asked to live in huge pages where the system
// offers them: taking in 50 MB would otherwise spend much of its time faulting in 4 KB pages.
void Reserve(std::vector<uint8_t>& body, uint64_t size) {
    // The cap limits only the reservation: an announced 1 GB body reserves 256 MB here, and the
    // vector grows past that as bytes really arrive.
    body.reserve(static_cast<size_t>(std::min<uint64_t>(size, MAX_RESERVE)));
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HUGE_PAGE = 2u << 20;
    if (body.capacity() < 2 * HUGE_PAGE) return;
    // The start is rounded up and the end down to 2 MB borders, so the advice covers only whole
    // pages inside the vector's own memory. A 5 MB buffer that begins 1 MB past a border is
    // advised for its last 4 MB.
    const auto begin = (reinterpret_cast<uintptr_t>(body.data()) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const auto end = (reinterpret_cast<uintptr_t>(body.data()) + body.capacity()) & ~(HUGE_PAGE - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// write may take only part of the data, so the loop advances by what went out. On false errno
// still holds the reason, which Accept puts into its message.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

// One transfer, shared by its request (main thread) and the worker.
struct WebRequest::Transfer {
    // Fixed before the worker sees the transfer.
    std::string url;
    uint64_t maxBytes = 0;
    bool keepInMemory = true;
    fs::path bodyPath;
    int bodyFd = -1;              // owned by the worker once queued
    std::FILE* source = nullptr;  // file:// source, owned by the worker once queued
    std::optional<std::string> postBody;  // set: a POST of this body
    std::string contentType;
    long timeoutSeconds = 0;

    // The worker's alone.
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string statusLine;
    std::vector<uint8_t> body;
    uint64_t got = 0;
    std::optional<uint64_t> size;
    bool lengthChecked = false;
    std::string failure;  // our own reason to stop (size limit, a failed write)
    Steady::time_point lastByteAt{};
    bool finished = false;
    // Set by Complete for a body file that was written, flushed and closed without error. Abort
    // reads it to know that a finished transfer still has a file to remove.
    bool bodyFileKept = false;

    // Published to the main thread, under Worker::mutex.
    struct Shared {
        uint64_t received = 0;
        std::optional<uint64_t> expected;
        bool done = false;
        std::string error;
        long status = 0;
        std::vector<uint8_t> body;
        Steady::time_point lastByteAt{};
    } shared;
};

namespace {
using Transfer = WebRequest::Transfer;

// The one thread that moves every transfer.
class Worker {
public:
    // nullptr once the program is exiting.
    static Worker* Get() {
        // Never destroyed: requests may outlive every other static at exit; the thread is
        // stopped by an exit handler instead.
        static Worker* worker = [] {
            auto* w = new Worker();
            if (!w->multi) return w;
            w->thread = std::thread([w] { w->Run(); });
            std::atexit([] { Get()->Stop(); });
            return w;
        }();
        return worker;
    }

    // On false nothing has been queued and the caller still owns the open source and body file. On
    // true the worker owns them, and the caller must leave the worker's fields alone.
    bool Start(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (stopping || !multi) return false;
            incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
        return true;
    }

    // Only queues the transfer, because a curl handle must not be touched while the worker is
    // using it; Abort does the cleanup on the worker's thread.
    void Cancel(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            cancels.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    // Guards incoming, cancels, stopping and the shared part of each transfer.
    std::mutex mutex;
    // Signalled whenever a transfer ends.
    std::condition_variable ended;

private:
    Worker() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
    }

    void Stop() {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
    }

    // Each turn empties both queues, moves the transfers one step and then sleeps in
    // curl_multi_poll. The lock is not held during curl_multi_perform or file reads, so the main
    // thread waits only briefly.
    void Run() {
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> starts, stops;
            bool stop;
            {
                std::lock_guard lock(mutex);
                starts.swap(incoming);
                stops.swap(cancels);
                stop = stopping;
            }
            // Starts come before stops: a transfer queued and cancelled between two turns is in
            // both lists, and aborting it first would let Begin start it afterwards with nobody
            // left to stop it.
            for (auto& t : starts) Begin(t);
            for (auto& t : stops) Abort(t);
            if (stop) {
                // Iterates over a copy, since Abort erases from running.
                for (auto& t : std::vector(running)) Abort(t);
                return;
            }
            Step();
            bool reading = false;
            // A local file has no socket that could end the poll, so while one is being read the
            // wait is 0 and the next turn reads on.
            for (auto& t : running) reading |= t->source != nullptr;
            bool idle;
            {
                std::lock_guard lock(mutex);
                idle = incoming.empty() && cancels.empty();
            }
            if (idle) curl_multi_poll(multi, nullptr, 0, reading ? 0 : IDLE_WAIT_MS, nullptr);
        }
    }

    void Begin(const std::shared_ptr<Transfer>& t) {
        running.push_back(t);
        if (t->source) return;
        t->easy = curl_easy_init();
        if (!t->easy) {
            Complete(*t, CANNOT_START);
            return;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
        // This raw pointer comes back in Step. It stays valid because running holds a reference
        // until the handle has been released.
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnWrite);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        // Keeps curl from using signals for its timeouts, which do not mix with a program of
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, CURL_BUFFER_SIZE);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        // Only the web: local files are read here, and a server must not redirect there.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_USERAGENT, "Keyfall");
        if (t->timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, t->timeoutSeconds);
        if (t->postBody) {
            // Overrides the setting above. A 302 answer to a post is therefore the final response,
            // and being below 400 it counts as success.
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
            // Posts are few and far between: no connection is kept open for the next one.
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            // curl does not copy this data, so postBody must stay unchanged until Release. The
            // explicit size lets a body contain zero bytes, which would otherwise end it.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postBody->data());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->postBody->size()));
            if (!t->contentType.empty()) {
                t->headers = curl_slist_append(nullptr, ("Content-Type: " + t->contentType).c_str());
                curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
            }
        }
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            Release(*t);
            Complete(*t, CANNOT_START);
        }
    }

    // One turn: every network transfer as far as the data at hand goes, a chunk of every file.
    void Step() {
        int still = 0;
        curl_multi_perform(multi, &still);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            // The result is passed by value because finishing removes the easy handle, after which
            // curl no longer guarantees the message.
            if (t) FinishNetwork(*t, message->data.result);
        }
        // Finishing a read does not change the list (Step's end does), so no copy is needed.
        for (size_t i = 0; i < running.size(); ++i)
            if (running[i]->source) ReadChunk(*running[i]);
        // Progress goes out once per turn rather than per piece, which keeps Accept free of
        // locking. Finished transfers leave the list here.
        std::lock_guard lock(mutex);
        for (auto& t : running) {
            t->shared.received = t->got;
            t->shared.expected = t->size;
        }
        running.erase(std::remove_if(running.begin(), running.end(), [](auto& t) { return t->finished; }), running.end());
    }

    void FinishNetwork(Transfer& t, CURLcode result) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        std::string error;
        // Our own reason comes first: when OnWrite refuses data, curl reports only a general write
        // error. A status of 400 or more comes last, and without a status line it reads like "HTTP
        // error 404".
        if (!t.failure.empty()) {
            error = t.failure;
        } else if (result != CURLE_OK) {
            error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(result));
        } else if (status >= 400) {
            error = t.statusLine.empty() ? "HTTP error " + std::to_string(status) : t.statusLine;
        }
        {
            std::lock_guard lock(mutex);
            t.shared.status = status;
        }
        Complete(t, std::move(error));
    }

    // One chunk per turn; a read shorter than FILE_CHUNK means the end or an error. A 2.5 MB file
    // takes reads of 1, 1 and 0.5 MB, while one of exactly 2 MB needs a third read that returns 0.
    void ReadChunk(Transfer& t) {
        if (t.body.capacity() == 0 && t.keepInMemory && t.size) Reserve(t.body, *t.size);
        chunk.resize(FILE_CHUNK);
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), t.source);
        if (got > 0 && !Accept(t, chunk.data(), got)) {
            Complete(t, t.failure);
            return;
        }
        if (got == chunk.size()) return;
        const bool failed = std::ferror(t.source) != 0;
        Complete(t, failed ? "Cannot read " + t.url + ": " + std::strerror(errno) : "");
    }

    // Ends the transfer with `error` ("" = success) and publishes the end.
    void Complete(Transfer& t, std::string error) {
        if (t.finished) return;
        Release(t);
        if (t.bodyFd >= 0) {
            // A write error may show up only at fsync or close, so both can still turn a success
            // into a failure. The first error found is the one reported.
            if (error.empty() && ::fsync(t.bodyFd) != 0)
                error = "Cannot write " + t.bodyPath.string() + ": " + std::strerror(errno);
            if (::close(t.bodyFd) != 0 && error.empty())
                error = "Cannot write " + t.bodyPath.string() + ": " + std::strerror(errno);
            t.bodyFd = -1;
            t.bodyFileKept = error.empty();
            if (!t.bodyFileKept) RemoveBodyFile(t);
        }
        t.finished = true;
        {
            std::lock_guard lock(mutex);
            t.shared.received = t.got;
            t.shared.expected = t.size;
            t.shared.error = std::move(error);
            // The body is moved on errors too, which is how the page of a 404 stays readable.
            t.shared.body = std::move(t.body);
            t.shared.lastByteAt = t.lastByteAt == Steady::time_point{} ? Steady::now() : t.lastByteAt;
            t.shared.done = true;
        }
        ended.notify_all();
    }

    // The request gave up on the transfer: nothing of it stays, not even a finished body file
    // that was never handed over.
    void Abort(const std::shared_ptr<Transfer>& t) {
        Release(*t);
        if (t->bodyFd >= 0) {
            ::close(t->bodyFd);
            t->bodyFd = -1;
        }
        // An unfinished file is removed, and so is a finished one that its request never took; a
        // failed one was already removed by Complete. DeliverResults drops the request's
        // reference, so a delivered file cannot come here through a cancel.
        if (!t->bodyPath.empty() && (!t->finished || t->bodyFileKept)) RemoveBodyFile(*t);
        t->finished = true;
        running.erase(std::remove(running.begin(), running.end(), t), running.end());
    }

    // Pointers are cleared after freeing, so a second call does nothing. curl wants the easy
    // handle out of the multi handle before its cleanup, and the header list must outlive the
    // handle that uses it.
    void Release(Transfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
        }
        if (t.headers) {
            curl_slist_free_all(t.headers);
            t.headers = nullptr;
        }
        if (t.source) {
            std::fclose(t.source);
            t.source = nullptr;
        }
    }

    static void RemoveBodyFile(Transfer& t) {
        std::error_code ec;
        fs::remove(t.bodyPath, ec);
        t.bodyFileKept = false;
    }

    // Takes in a piece of the body; false (with the reason in failure) to stop the transfer.
    static bool Accept(Transfer& t, const char* data, size_t n) {
        // The check comes before anything is stored, so an oversized piece is dropped whole: with
        // a limit of 100 and 90 bytes taken in, a piece of 20 fails and got stays 90. Reaching
        // exactly 100 is allowed.
        if (t.maxBytes && t.got + n > t.maxBytes) {
            t.failure = TooLarge(t.maxBytes);
            return false;
        }
        if (t.bodyFd >= 0 && !WriteAll(t.bodyFd, data, n)) {
            t.failure = "Cannot write " + t.bodyPath.string() + ": " + std::strerror(errno);
            return false;
        }
        if (t.keepInMemory) t.body.insert(t.body.end(), data, data + n);
        t.got += n;
        t.lastByteAt = Steady::now();
        return true;
    }

    // The announced length is asked for at the first piece of a response; curl gives -1 when there
    // is none, and size stays empty. Returning less than n makes curl stop the transfer.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        if (!t.lengthChecked) {
            t.lengthChecked = true;
            curl_off_t length = -1;
            if (curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
                t.size = static_cast<uint64_t>(length);
                // Refused before any of it is taken in.
                if (t.maxBytes && *t.size > t.maxBytes) {
                    t.failure = TooLarge(t.maxBytes);
                    return 0;
                }
                if (t.keepInMemory) Reserve(t.body, *t.size);
            }
        }
        return Accept(t, data, n) ? n : 0;
    }

    // The text is not zero-terminated, hence the view with its length. A line starting with
    // "HTTP/" opens a new response, so after redirects statusLine is that of the last one.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto& t = *static_cast<Transfer*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        if (line.starts_with("HTTP/")) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
                line.remove_suffix(1);
            t.statusLine = std::string(line);
            // A redirect's size does not carry over to the response that follows it.
            t.size.reset();
            t.lengthChecked = false;
        }
        return n;
    }

    CURLM* multi = nullptr;
    std::thread thread;
    // Under mutex.
    std::vector<std::shared_ptr<Transfer>> incoming, cancels;
    bool stopping = false;
    // The worker's alone.
    std::vector<std::shared_ptr<Transfer>> running;
    std::vector<char> chunk;
};

// Requests not yet done, as the main thread sees them.
std::vector<WebRequest*>& Live() {
    // Never freed, so that requests destroyed during exit can still call Forget. It belongs to the
    // main thread, hence no lock.
    static auto* live = new std::vector<WebRequest*>();
    return *live;
}

void Forget(WebRequest* request) {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), request), live.end());
}
}  // namespace

std::shared_ptr<WebRequest> WebRequest::Get(const std::string& url, WebRequestOptions options) {
    auto t = std::make_shared<Transfer>();
    t->url = url;
    return Start(std::move(t), options);
}

std::shared_ptr<WebRequest> WebRequest::Post(const std::string& url, std::string body, const std::string& contentType,
                                             WebRequestOptions options) {
    auto t = std::make_shared<Transfer>();
    t->url = url;
    // Checked here because Start also accepts file addresses and would read the file, ignoring the
    // body.
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
        std::shared_ptr<WebRequest> request(new WebRequest());
        request->url = url;
        request->Finish("Cannot post to " + url + ": not an http(s) address");
        return request;
    }
    t->postBody = std::move(body);
    t->contentType = contentType;
    return Start(std::move(t), options);
}

// Failures found here return a request that is already done and never entered Live(). An exit
// after a file has been opened must close it.
std::shared_ptr<WebRequest> WebRequest::Start(std::shared_ptr<Transfer> t, const WebRequestOptions& options) {
    std::shared_ptr<WebRequest> request(new WebRequest());
    const std::string& url = t->url;
    request->url = url;
    t->maxBytes = options.maxBytes;
    t->keepInMemory = options.keepInMemory;
    t->timeoutSeconds = options.timeoutSeconds;

    if (StartsWithNoCase(url, "file://")) {
        std::string_view rest = std::string_view(url).substr(7);
        if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
        if (rest.empty() || rest.front() != '/') {
            // file://host/... names another machine's file.
            request->Finish("Cannot read " + url + ": not a local file address");
            return request;
        }
        // The address may carry the path as it is or escaped (what FileUrl writes): the path as
        // given wins when it names a file.
        fs::path path{std::string(rest)};
        if (!IsRegularFile(path)) {
            fs::path decoded{PercentDecode(rest)};
            if (IsRegularFile(decoded)) path = decoded;
        }
        if (!IsRegularFile(path)) {
            request->Finish("Cannot read " + path.string() + ": no such file");
            return request;
        }
        std::error_code ec;
        const auto size = fs::file_size(path, ec);
        if (!ec) {
            if (options.maxBytes && size > options.maxBytes) {
                request->Finish(TooLarge(options.maxBytes));
                return request;
            }
            t->size = size;
            request->expected = size;
        }
        t->source = std::fopen(path.c_str(), "rb");
        if (!t->source) {
            request->Finish("Cannot read " + path.string() + ": " + std::strerror(errno));
            return request;
        }
    }

    if (!options.bodyFolder.empty()) {
        std::error_code ec;
        fs::create_directories(options.bodyFolder, ec);
        // mkstemp replaces the six X characters in place, so pattern holds the real name
        // afterwards. A folder that could not be created surfaces as mkstemp's error.
        std::string pattern = (options.bodyFolder / (std::string(BODY_FILE_PREFIX) + "XXXXXX")).string();
        t->bodyFd = ::mkstemp(pattern.data());
        if (t->bodyFd < 0) {
            // Saved first, because fclose may change errno.
            const std::string reason = std::strerror(errno);
            if (t->source) std::fclose(t->source);
            request->Finish("Cannot write into " + options.bodyFolder.string() + ": " + reason);
            return request;
        }
        t->bodyPath = pattern;
    }

    Worker* worker = Worker::Get();
    if (!worker->Start(t)) {
        if (t->source) std::fclose(t->source);
        if (t->bodyFd >= 0) {
            ::close(t->bodyFd);
            std::error_code ec;
            fs::remove(t->bodyPath, ec);
        }
        request->Finish(CANNOT_START);
        return request;
    }
    request->transfer = std::move(t);
    Live().push_back(request.get());
    return request;
}

std::string WebRequest::PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%2F" becomes 2 * 16 + 15 = 47, a slash, while
        // "a%2" stays as it is.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The percent sign is escaped as well, so PercentDecode restores the exact path. A space, 32,
// becomes %20 from 32 >> 4 = 2 and 32 & 15 = 0. Start refuses the address of a relative path.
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

// A transfer is present only while the request is under way, so destroying a delivered request
// leaves its body file alone. The worker keeps the transfer alive through its own reference.
WebRequest::~WebRequest() {
    if (transfer) {
        Forget(this);
        Worker::Get()->Cancel(std::move(transfer));
    }
}

float WebRequest::Progress() const {
    if (done && error.empty()) return 1.0f;
    if (!expected || *expected == 0) return 0.0f;
    return static_cast<float>(std::min(1.0, static_cast<double>(received) / static_cast<double>(*expected)));
}

// Takes effect at once instead of at the next frame; the worker cleans up later. A request that is
// already done keeps its result.
void WebRequest::Cancel() {
    if (done) return;
    if (transfer) {
        Forget(this);
        Worker::Get()->Cancel(std::move(transfer));
    }
    Finish(ABORTED);
}

void WebRequest::Finish(std::string errorText) {
    error = std::move(errorText);
    done = true;
}

void WebRequest::DeliverResults() {
    auto& live = Live();
    if (live.empty()) return;
    Worker* worker = Worker::Get();
    std::vector<WebRequest*> finished;
    {
        // The body is moved under the lock instead of copied. Finished requests are only collected
        // here, since Forget erases from the vector this loop walks.
        std::lock_guard lock(worker->mutex);
        for (WebRequest* request : live) {
            Transfer::Shared& shared = request->transfer->shared;
            request->received = shared.received;
            request->expected = shared.expected;
            if (!shared.done) continue;
            request->status = shared.status;
            request->bytes = std::move(shared.body);
            request->lastByteAt = shared.lastByteAt;
            request->error = std::move(shared.error);
            if (request->error.empty()) request->bodyFile = request->transfer->bodyPath;
            finished.push_back(request);
        }
    }
    for (WebRequest* request : finished) {
        Forget(request);
        // With the reference gone the destructor no longer cancels; otherwise Abort would delete a
        // body file that now belongs to the caller.
        request->transfer.reset();
        request->done = true;
    }
}

size_t WebRequest::ActiveCount() { return Live().size(); }

bool WebRequest::WaitForResults(double maxSeconds) {
    auto& live = Live();
    if (live.empty()) return false;
    Worker* worker = Worker::Get();
    std::unique_lock lock(worker->mutex);
    return worker->ended.wait_for(lock, std::chrono::duration<double>(maxSeconds), [&] {
        return std::any_of(live.begin(), live.end(), [](WebRequest* r) { return r->transfer->shared.done; });
    });
}

detail::WaitAwaiter WaitForRequest(std::shared_ptr<WebRequest> request) {
    return WaitUntil([request = std::move(request)] { return !request || request->IsDone(); });
}

}  // namespace Quaverly::Utils
