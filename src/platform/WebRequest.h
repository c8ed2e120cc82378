#pragma once
// Web requests: a GET of an http(s):// or file:// address that moves on while the game draws.
// Every transfer runs on one worker thread of the platform (libcurl's multi interface, and the
// reads of file:// addresses); the game's code never sees that thread. What the worker learns
// (bytes received, the expected size, the end, an error) is handed to the request at the start
// of the next frame (Engine::Frame calls DeliverResults), so a request's state changes only
// between frames and every callback of the game still runs on the main thread.
//
//     auto request = WebRequest::Get(url);
//     co_await WaitForRequest(request);           // or WaitUntil([&] { return request->IsDone(); })
//     if (request->HasError()) Log::Warning("{}", request->Error());
//     else Use(request->Bytes());
//
// TLS certificates and host names are always verified. An HTTP status of 400 or more is an error
// whose text is the status line ("HTTP/1.1 404 Not Found"); the body stays readable.
#include "platform/Scheduler.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils {

struct WebRequestOptions {
    // A body larger than this many bytes ends the request with an error, before any of it is
    // taken in when the size is announced. 0 = no limit.
    uint64_t maxBytes = 0;
    // When set, the body is also written to a new file in this folder (named BODY_FILE_PREFIX
    // and six more characters), flushed to the disk before the request counts as done;
    // BodyFile() then names it and the caller owns it. On an error or a cancel the file is removed.
    std::filesystem::path bodyFolder;
    // False: the body is not kept in memory (only in the body file).
    bool keepInMemory = true;
    // Seconds after which the transfer is given up with an error. 0 = no limit.
    long timeoutSeconds = 0;
};

class WebRequest {
public:
    static constexpr const char* BODY_FILE_PREFIX = ".download-";

    // Starts the request at once. A missing local file, one over the size limit, or a body file
    // that cannot be made gives a request that is already done with an error; every other
    // failure (a malformed address, an unsupported scheme, the server's) arrives at a later frame.
    static std::shared_ptr<WebRequest> Get(const std::string& url, WebRequestOptions options = {});
    // Posts `body` (sent as `contentType`) to an http(s):// address, on the same thread and with
    // the same answers as a GET; redirects are not followed and the connection is not kept. Any other address gives a request
    // that is already done with an error.
    static std::shared_ptr<WebRequest> Post(const std::string& url, std::string body, const std::string& contentType,
                                            WebRequestOptions options = {});
    // A "file://" address for a local path, escaped so that any path survives the trip.
    static std::string FileUrl(const std::filesystem::path& path);
    // Undoes %XX escapes (either case of hex digit); a "%" not followed by two hex digits stays.
    static std::string PercentDecode(std::string_view text);

    // Abandons an unfinished transfer.
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    const std::string& Url() const { return url; }
    bool IsDone() const { return done; }
    bool HasError() const { return !error.empty(); }
    // Empty while running and on success.
    const std::string& Error() const { return error; }
    // Fraction of the expected size received, 0 to 1; 0 while the size is unknown, 1 once done
    // without error.
    float Progress() const;
    uint64_t BytesReceived() const { return received; }
    // The size announced by the server (or the file's size), when known.
    std::optional<uint64_t> ExpectedBytes() const { return expected; }
    // The final HTTP status; 0 for file:// addresses and when no response came.
    long StatusCode() const { return status; }
    // The body, once done (empty before, and when it is not kept in memory).
    const std::vector<uint8_t>& Bytes() const { return bytes; }
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
    std::vector<uint8_t> TakeBytes() { return std::move(bytes); }
    // The file holding the body, once done without error (see WebRequestOptions::bodyFolder).
    const std::filesystem::path& BodyFile() const { return bodyFile; }
    // When the worker saw the last byte of the body (the end of the transfer); set once done.
    std::chrono::steady_clock::time_point LastByteAt() const { return lastByteAt; }

    // Stops the transfer; the request is then done with the error "Request aborted".
    void Cancel();

    // Hands what the worker learnt to the requests; called by the frame loop at the start of
    // each frame.
    static void DeliverResults();
    // Requests not yet done.
    static size_t ActiveCount();
    // Headless loops on a virtual clock: blocks until a request has ended on the download
    // thread (the next frame then delivers it), at most maxSeconds of real time. False at once
    // when no request is under way, or when none ended in time.
    static bool WaitForResults(double maxSeconds);

    struct Transfer;

private:
    WebRequest() = default;
    static std::shared_ptr<WebRequest> Start(std::shared_ptr<Transfer> t, const WebRequestOptions& options);
    void Finish(std::string errorText);

    std::string url;
    std::vector<uint8_t> bytes;
    std::filesystem::path bodyFile;
    uint64_t received = 0;
    std::optional<uint64_t> expected;
    std::string error;
    long status = 0;
    bool done = false;
    std::chrono::steady_clock::time_point lastByteAt{};
    std::shared_ptr<Transfer> transfer;
};

// Resumes the task at the first frame where the request is done.
detail::WaitAwaiter WaitForRequest(std::shared_ptr<WebRequest> request);

}  // namespace Quaverly::Utils
