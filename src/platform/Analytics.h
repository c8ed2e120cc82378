#pragma once
// The analytics service: custom events with a name and an ordered parameter map.
//
// Every event is appended as one JSON line {"name":…,"parameters":{…},"time":…} to
// "analytics.jsonl" in the writable folder (time: seconds since 1970-01-01 UTC). The file is
// bounded: once it has reached MAX_FILE_BYTES it becomes "analytics.1.jsonl" (replacing the
// older one) and a new file starts, so at most two files of about that size are kept. When a
// collector address is set, each event is also posted there as that JSON text; an empty
// address (the default) sends nothing anywhere. Posts are web requests (WebRequest::Post, on the
// download thread), so a slow collector never blocks a frame; Poll(), called once per frame,
// logs and drops each post that failed (the file keeps the event) and forgets finished ones.
//
// Tests read events back through an AnalyticsCapture.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Utils::Analytics {

inline constexpr const char* FILE_NAME = "analytics.jsonl";
inline constexpr const char* OLDER_FILE_NAME = "analytics.1.jsonl";
inline constexpr size_t MAX_FILE_BYTES = 1024 * 1024;
// Tests: a smaller bound (0 puts MAX_FILE_BYTES back).
void SetMaxFileBytes(size_t bytes);
// Posts given up after this many seconds.
inline constexpr long POST_TIMEOUT_SECONDS = 10;

using Parameters = nlohmann::ordered_json;  // an object: key -> string, number or boolean

struct AnalyticsEvent {
    std::string name;
    Parameters parameters;
    double time = 0.0;  // seconds since 1970-01-01 UTC
};

// Records the event (file, captures) and posts it when a collector is set.
void LogEvent(std::string_view name, const Parameters& parameters);

// "" switches posting off. Only http:// and https:// addresses are used.
void SetCollectorURL(std::string url);
const std::string& CollectorURL();

// Takes in the posts that ended (see above).
void Poll();
size_t PendingPosts();
// Abandons running posts and forgets the collector.
void Reset();

// Records every event logged while it lives. Captures nest.
class AnalyticsCapture {
public:
    AnalyticsCapture();
    ~AnalyticsCapture();
    AnalyticsCapture(const AnalyticsCapture&) = delete;
    AnalyticsCapture& operator=(const AnalyticsCapture&) = delete;

    const std::vector<AnalyticsEvent>& Events() const { return events; }
    // Events of that name, in the order logged.
    std::vector<AnalyticsEvent> Named(std::string_view name) const;
    void Clear() { events.clear(); }

private:
    friend void LogEvent(std::string_view, const Parameters&);
    std::vector<AnalyticsEvent> events;
};

}  // namespace Quaverly::Utils::Analytics
