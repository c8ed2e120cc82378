#include "data/AssetDownloader.h"

#include "core/FileUtilities.h"
#include "core/Settings.h"
#include "core/StringExtensions.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace Quaverly::Keyfall {
namespace fs = std::filesystem;
using Utils::FileUtilities;
namespace Log = Utils::Log;
using Utils::Task;
using Utils::TaskHandle;
using Utils::WebRequest;
using Json = nlohmann::ordered_json;

namespace {
std::string FormatUtc(const Utils::DateTime& t) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lldZ", t.Year(), t.Month(), t.Day(), t.Hour(),
                  t.Minute(), t.Second(), static_cast<long long>(t.Ticks() % Utils::DateTime::TICKS_PER_SECOND));
    return text;
}

std::optional<Utils::DateTime> ParseUtc(const std::string& text) {
    int year, month, day, hour, minute, second, used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
        return std::nullopt;
    if (!Utils::DateTime::IsValid(year, month, day, hour, minute, second)) return std::nullopt;
    int64_t fraction = 0;
    size_t pos = static_cast<size_t>(used);
    if (pos < text.size() && text[pos] == '.') {
        int64_t scale = Utils::DateTime::TICKS_PER_SECOND;
        for (++pos; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
            if (scale > 1) fraction += (text[pos] - '0') * (scale /= 10);
    }
    return Utils::DateTime(year, month, day, hour, minute, second, 0, Utils::DateTimeKind::Utc).AddTicks(fraction);
}

// Seconds on the wall clock: a virtual game clock (the simulator's) races ahead of a server.
double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RemoveQuietly(const fs::path& path) { Utils::FileSystem::RemoveFile(path); }

// One plain file name of our own: not empty, no separator, not "." or "..", not the database.
bool IsSafeFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos &&
           name != AssetDownloader::DB_FILE;
}

std::string HiddenName(std::string_view url) {
    return std::to_string(AssetDownloader::TextHash(url)) +
           std::to_string(AssetDownloader::TextHash(AssetDownloader::ExtractFileNameFromURL(url)));
}
}  // namespace

// ---- JSON ----

void to_json(Json& json, const DownloadedAssetItem& item) {
    json = Json::object();
    json["url"] = item.url;
    json["localPath"] = item.localPath;
    json["version"] = item.version;
    json["dateCreated"] = FormatUtc(item.dateCreated);
}

void from_json(const Json& json, DownloadedAssetItem& item) {
    item = {};
    if (!json.is_object()) return;
    if (auto it = json.find("url"); it != json.end() && it->is_string()) item.url = it->get<std::string>();
    if (auto it = json.find("localPath"); it != json.end() && it->is_string()) item.localPath = it->get<std::string>();
    if (auto it = json.find("version"); it != json.end() && it->is_number_integer()) {
        const auto v = it->get<int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) item.version = static_cast<int32_t>(v);
    }
    if (auto it = json.find("dateCreated"); it != json.end() && it->is_string())
        if (auto t = ParseUtc(it->get<std::string>())) item.dateCreated = *t;
}

void to_json(Json& json, const DownloadedAssetDatabase& db) {
    Json assets = Json::object();
    for (const auto& [url, item] : db.assets) assets[url] = item;
    json = Json::object();
    json["assets"] = std::move(assets);
}

void from_json(const Json& json, DownloadedAssetDatabase& db) {
    db.assets.clear();
    if (!json.is_object()) return;
    auto it = json.find("assets");
    if (it == json.end() || !it->is_object()) return;
    for (const auto& [url, value] : it->items()) {
        DownloadedAssetItem item = value.get<DownloadedAssetItem>();
        if (!value.is_object() || item.localPath.empty()) {
            Log::Warning("Asset database: skipping a malformed entry for {}", url);
            continue;
        }
        item.url = url;
        db.assets[url] = std::move(item);
    }
}

// ---- the component ----

AssetDownloader::AssetDownloader() {
    // The transfers are this component's own tasks: they move while it is active and end with it.
    Utils::Engine::Instance().RemoveComponent(&transfers);
}

AssetDownloader::~AssetDownloader() = default;

void AssetDownloader::Update() { transfers.Update(); }

void AssetDownloader::Initialize() { Instance().LoadDatabase(); }

void AssetDownloader::LoadDatabase() {
    if (isInitialized) return;
    const std::string& password = Utils::GameSettings::Instance().assetDatabasePassword;
    auto loaded = FileUtilities::DeserializeObjectFromFile<DownloadedAssetDatabase>(DB_FILE, password);
    db = loaded ? std::move(*loaded) : DownloadedAssetDatabase{};
    isInitialized = true;
    // Bodies of downloads that a crash interrupted: never committed, never listed.
    for (const auto& file : Utils::FileSystem::FilesIn(Utils::FileSystem::WritableFolder()))
        if (file.filename().string().starts_with(WebRequest::BODY_FILE_PREFIX)) RemoveQuietly(file);
}

void AssetDownloader::SaveDatabase() {
    const std::string& password = Utils::GameSettings::Instance().assetDatabasePassword;
    if (!FileUtilities::SerializeObjectToFile(db, DB_FILE, password))
        Log::Warning("Cannot save the asset database");
}

TaskHandle AssetDownloader::DownloadAndCacheAsset(const std::string& url, int32_t version, ProgressCallback progress,
                                                  FailCallback fail, FinishedCallback finished,
                                                  bool hideRealFileName, double timeout, CacheOptions options) {
    return transfers.Start(C_DownloadAndCacheAsset(url, version, std::move(progress), std::move(fail),
                                                   std::move(finished), hideRealFileName, timeout,
                                                   std::move(options)));
}

TaskHandle AssetDownloader::DownloadAsset(const std::string& url, ProgressCallback progress, FailCallback fail,
                                          FinishedCallback finished, double timeout, uint64_t maxBytes) {
    return transfers.Start(
        C_DownloadAsset(url, std::move(progress), std::move(fail), std::move(finished), timeout, maxBytes));
}

void AssetDownloader::Cancel(TaskHandle transfer) { transfers.Stop(transfer); }

Task AssetDownloader::C_Transfer(std::shared_ptr<WebRequest> request, const ProgressCallback& progress,
                                 double timeout, std::string& error, double deadline) {
    error.clear();
    const double started = WallNow();
    double lastAdvance = started;
    double lastReport = -1e300;
    float lastProgress = 0.0f;
    uint64_t lastBytes = 0;
    // The request changes only between frames, so looking once a frame misses nothing.
    while (!request->IsDone()) {
        const double now = WallNow();
        const float fraction = request->Progress();
        if (progress && now - lastReport >= waitWhenCheckProgress) {
            progress(fraction);
            lastReport = now;
        }
        // Bytes count as progress too: without an announced size the fraction stays 0, and a
        // steady transfer must not be taken for a stalled one.
        if (fraction > lastProgress || request->BytesReceived() > lastBytes) {
            lastProgress = std::max(lastProgress, fraction);
            lastBytes = request->BytesReceived();
            lastAdvance = now;
        }
        if (now - lastAdvance >= timeout) {
            request->Cancel();
            error = TIMED_OUT;
            co_return;
        }
        if (deadline > 0.0 && now - started >= deadline) {
            request->Cancel();
            error = TOO_LONG;
            co_return;
        }
        co_await Utils::NextFrame();
    }
    if (request->HasError()) error = request->Error();
}

bool AssetDownloader::IsOwnCopy(const DownloadedAssetItem& item, std::string_view key, bool hideRealFileName) {
    if (item.localPath.empty()) return false;
    const fs::path path = fs::path(item.localPath).lexically_normal();
    return path.parent_path() == Utils::FileSystem::WritableFolder().lexically_normal() &&
           path.filename() == CachedFileName(key, hideRealFileName);
}

Task AssetDownloader::C_DownloadAndCacheAsset(std::string url, int32_t version, ProgressCallback progress,
                                              FailCallback fail, FinishedCallback finished, bool hideRealFileName,
                                              double timeout, CacheOptions options) {
    LoadDatabase();
    const std::string key = options.cacheKey.empty() ? url : options.cacheKey;
    const uint64_t limit = options.maxBytes ? options.maxBytes : Utils::GameSettings::Instance().maxDataDownloadBytes;
    auto failWith = [&](const std::string& error) {
        if (fail) fail(error);
    };

    // A stored copy first, when the database lists one of ours at this version.
    std::string damaged;  // why the stored copy could not be used
    if (auto it = db.assets.find(key); it != db.assets.end()) {
        const DownloadedAssetItem item = it->second;
        db.assets.erase(it);  // listed again below when it serves
        if (!IsOwnCopy(item, key, hideRealFileName)) {
            Log::Warning("Asset database: ignoring the entry for {}, its path is not one of the downloader's", key);
        } else if (item.version != version) {
            FileUtilities::DeleteFile(item.localPath, true);
        } else if (FileUtilities::IsFileExist(item.localPath, true)) {
            Utils::WebRequestOptions read;
            read.maxBytes = limit;
            auto request = WebRequest::Get(WebRequest::FileUrl(item.localPath), read);
            std::string error;
            co_await C_Transfer(request, progress, timeout, error);
            if (error == TIMED_OUT) {
                db.assets[key] = item;  // a slow disk is no reason to drop the copy
                failWith(error);
                co_return;
            }
            AssetResponse response{request->Url(), request->TakeBytes(), true};
            if (error.empty() && options.validate) error = options.validate(response.bytes);
            if (error.empty()) {
                db.assets[key] = item;
                if (finished) finished(response);
                co_return;
            }
            damaged = error;
            Log::Warning("The stored copy of {} is not usable ({}); fetching it again", key, damaged);
            FileUtilities::DeleteFile(item.localPath, true);
        }
    }

    // The network. Only a body that reads as usable becomes the stored copy.
    Utils::WebRequestOptions fetch;
    fetch.maxBytes = limit;
    fetch.bodyFolder = Utils::FileSystem::WritableFolder();
    auto request = WebRequest::Get(url, fetch);
    std::string error;
    co_await C_Transfer(request, progress, timeout, error, options.deadline);
    const fs::path bodyFile = request->BodyFile();
    AssetResponse response{url, request->TakeBytes(), false};
    if (!error.empty()) {
        Log::Warning("Download error: {}", error);
    } else if (options.validate) {
        error = options.validate(response.bytes);
        if (!error.empty()) Log::Warning("The download of {} is not usable: {}", url, error);
    }
    if (!error.empty()) {
        if (!bodyFile.empty()) RemoveQuietly(bodyFile);
        if (!damaged.empty() && error != damaged)
            error = "The stored copy was damaged (" + damaged + ") and fetching it again failed: " + error;
        failWith(error);
        co_return;
    }
    // Without `finished` nobody wants the body, so nothing is stored.
    if (finished) CommitCopy(key, version, bodyFile, hideRealFileName);
    else if (!bodyFile.empty()) RemoveQuietly(bodyFile);
    if (finished) finished(response);
}

void AssetDownloader::CommitCopy(const std::string& key, int32_t version, const fs::path& bodyFile,
                                 bool hideRealFileName) {
    const fs::path target = Utils::FileSystem::WritableFolder() / CachedFileName(key, hideRealFileName);
    std::string error;
    if (bodyFile.empty() || !Utils::FileSystem::Rename(bodyFile, target, &error)) {
        // The caller still gets the response; only the copy is missing, so it is fetched again later.
        Log::Warning("Cannot store the download of {}{}", key, error.empty() ? "" : ": " + error);
        if (!bodyFile.empty()) RemoveQuietly(bodyFile);
        return;
    }
    db.assets[key] = DownloadedAssetItem{key, target.string(), version, Utils::DateTime::UtcNow()};
    SaveDatabase();
}

Task AssetDownloader::C_DownloadAsset(std::string url, ProgressCallback progress, FailCallback fail,
                                      FinishedCallback finished, double timeout, uint64_t maxBytes) {
    const uint64_t limit = maxBytes ? maxBytes : Utils::GameSettings::Instance().maxDataDownloadBytes;
    Utils::WebRequestOptions fetch;
    fetch.maxBytes = limit;
    auto request = WebRequest::Get(url, fetch);
    std::string error;
    co_await C_Transfer(request, progress, timeout, error);
    if (!error.empty()) {
        if (fail) fail(error);
        co_return;
    }
    if (finished) finished(AssetResponse{url, request->TakeBytes(), false});
}

// ---- names ----

std::string AssetDownloader::ExtractFileNameFromURL(std::string_view url) {
    if (url.empty()) return "";
    const size_t slash = url.rfind('/');
    if (slash == std::string_view::npos) return std::string(url);
    return std::string(url.substr(slash));
}

int32_t AssetDownloader::TextHash(std::string_view text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return static_cast<int32_t>(hash);
}

std::string AssetDownloader::CachedFileName(std::string_view url, bool hideRealFileName) {
    std::string name = hideRealFileName ? HiddenName(url) : ExtractFileNameFromURL(url);
    name = Utils::StringExtensions::Sanitize(name);
    name.erase(std::remove(name.begin(), name.end(), '%'), name.end());
    // The file name keeps its leading "/"; the copy goes into the folder itself.
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    if (!IsSafeFileName(name)) {
        Log::Warning("Cannot store {} under its own name, using a hidden one", url);
        name = HiddenName(url);
    }
    return name;
}

}  // namespace Quaverly::Keyfall
