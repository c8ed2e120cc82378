#pragma once
// Web requests: a GET of an http(s):// or file:// address that moves on while the frame loop
// runs and never blocks a frame. The transfer lives in libcurl's multi interface; a component
// of the frame loop polls it once per frame (PollAll), so there is no thread of ours. file://
// addresses are read here, in slices per frame, through the same request object. A poll takes
// in data for at most a few milliseconds; a fast transfer that has more waits for the next frame.
//
//     auto request = WebRequest::Get(url);
//     co_await WaitForRequest(request);           // or WaitUntil([&] { return request->IsDone(); })
//     if (request->HasError()) Log::Warning("{}", request->Error());
//     else Use(request->Bytes());
//
// TLS certificates and host names are always verified. An HTTP status of 400 or more is an error
// whose text is the status line ("HTTP/1.1 404 Not Found"); the body stays readable.
#include "platform/Scheduler.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quaverly::Utils {

class WebRequest {
public:
    // Starts the request at once. A malformed address or an unsupported scheme gives a request
    // that is already done with an error.
    static std::shared_ptr<WebRequest> Get(const std::string& url);
    // A "file://" address for a local path, escaped so that any path survives the trip.
    static std::string FileUrl(const std::filesystem::path& path);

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
    uint64_t BytesReceived() const { return bytes.size(); }
    // The size announced by the server (or the file's size), when known.
    std::optional<uint64_t> ExpectedBytes() const { return expected; }
    // The final HTTP status; 0 for file:// addresses and when no response came.
    long StatusCode() const { return status; }
    const std::vector<uint8_t>& Bytes() const { return bytes; }
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

    // Stops the transfer; the request is then done with the error "Request aborted".
    void Cancel();

    // Moves every running request on without waiting; called by the frame loop each frame.
    static void PollAll();
    // Requests not yet done.
    static size_t ActiveCount();

    struct Impl;

private:
    WebRequest() = default;
    void Finish(std::string errorText);

    std::string url;
    std::vector<uint8_t> bytes;
    std::optional<uint64_t> expected;
    std::string error;
    long status = 0;
    bool done = false;
    std::unique_ptr<Impl> impl;
    friend struct Impl;
};

// Resumes the task at the first frame where the request is done.
detail::WaitAwaiter WaitForRequest(std::shared_ptr<WebRequest> request);

}  // namespace Quaverly::Utils
