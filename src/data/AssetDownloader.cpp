#include "data/AssetDownloader.h"

#include "core/FileUtilities.h"
#include "core/Settings.h"
#include "core/StringExtensions.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"

#include <algorithm>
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
double RealNow() { return Utils::Engine::Instance().GetClock().RealTimeSinceStartup(); }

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

// True when the path lies strictly inside the writable folder. Paths come from the database file,
// which sits on disk and may have been edited, so nothing outside may be read or deleted.
bool IsInsideWritableFolder(const std::string& path) {
    if (path.empty()) return false;
    const fs::path folder = Utils::FileSystem::WritableFolder().lexically_normal();
    const fs::path target = fs::path(path).lexically_normal();
    auto f = folder.begin(), t = target.begin();
    for (; f != folder.end() && !f->empty(); ++f, ++t)
        if (t == target.end() || *f != *t) return false;
    // Something must follow the folder itself, and it must not climb back out.
    if (t == target.end() || t->empty()) return false;
    for (; t != target.end(); ++t)
        if (*t == "..") return false;
    return true;
}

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
}

void AssetDownloader::SaveDatabase() {
    const std::string& password = Utils::GameSettings::Instance().assetDatabasePassword;
    if (!FileUtilities::SerializeObjectToFile(db, DB_FILE, password))
        Log::Warning("Cannot save the asset database");
}

TaskHandle AssetDownloader::DownloadAndCacheAsset(const std::string& url, int32_t version, ProgressCallback progress,
                                                  FailCallback fail, FinishedCallback finished,
                                                  bool hideRealFileName, double timeout) {
    return transfers.Start(C_DownloadAndCacheAsset(url, version, std::move(progress), std::move(fail),
                                                   std::move(finished), hideRealFileName, timeout));
}

TaskHandle AssetDownloader::DownloadAsset(const std::string& url, ProgressCallback progress, FailCallback fail,
                                          FinishedCallback finished, double timeout) {
    return transfers.Start(C_DownloadAsset(url, std::move(progress), std::move(fail), std::move(finished), timeout));
}

void AssetDownloader::Cancel(TaskHandle transfer) { transfers.Stop(transfer); }

Task AssetDownloader::C_Transfer(std::shared_ptr<WebRequest> request, const ProgressCallback& progress,
                                 const FailCallback& fail, double timeout, bool& succeeded) {
    succeeded = false;
    double clockStart = RealNow();
    float lastProgress = 0.0f;
    uint64_t lastBytes = 0;
    while (!request->IsDone()) {
        const float fraction = request->Progress();
        if (progress) progress(fraction);
        // Bytes count as progress too: without a announced size the fraction stays 0, and a
        // steady transfer must not be taken for a stalled one.
        if (fraction > lastProgress || request->BytesReceived() > lastBytes) {
            lastProgress = std::max(lastProgress, fraction);
            lastBytes = request->BytesReceived();
            clockStart = RealNow();
        }
        if (RealNow() - clockStart >= timeout) {
            request->Cancel();
            if (fail) fail(TIMED_OUT);
            co_return;
        }
        co_await Utils::WaitRealSeconds(waitWhenCheckProgress);
    }
    if (request->HasError()) {
        Log::Warning("Download error: {}", request->Error());
        if (fail) fail(request->Error());
        co_return;
    }
    succeeded = true;
}

Task AssetDownloader::C_DownloadAndCacheAsset(std::string url, int32_t version, ProgressCallback progress,
                                              FailCallback fail, FinishedCallback finished, bool hideRealFileName,
                                              double timeout) {
    LoadDatabase();
    std::string address = url;
    bool local = false;
    if (auto it = db.assets.find(url); it != db.assets.end()) {
        const DownloadedAssetItem& item = it->second;
        if (!IsInsideWritableFolder(item.localPath)) {
            Log::Warning("Asset database: ignoring the copy of {} outside the writable folder", url);
        } else if (item.version == version && FileUtilities::IsFileExist(item.localPath, true)) {
            address = "file://" + item.localPath;
            local = true;
        } else if (item.version != version) {
            FileUtilities::DeleteFile(item.localPath, true);
        }
        if (!local) db.assets.erase(it);
    }

    auto request = WebRequest::Get(address);
    bool succeeded = false;
    co_await C_Transfer(request, progress, fail, timeout, succeeded);
    if (!succeeded) co_return;
    if (finished && !local) StoreCopy(url, version, *request, hideRealFileName);
    if (finished) finished(*request);
}

void AssetDownloader::StoreCopy(const std::string& url, int32_t version, const WebRequest& response,
                                bool hideRealFileName) {
    std::string name = CachedFileName(url, hideRealFileName);
    auto path = FileUtilities::SaveFile(response.Bytes(), name);
    if (!path) {
        // The caller still gets the response; only the copy is missing, so it is fetched again later.
        Log::Warning("Cannot store the download of {}", url);
        return;
    }
    db.assets[url] = DownloadedAssetItem{url, *path, version, Utils::DateTime::UtcNow()};
    SaveDatabase();
}

Task AssetDownloader::C_DownloadAsset(std::string url, ProgressCallback progress, FailCallback fail,
                                      FinishedCallback finished, double timeout) {
    auto request = WebRequest::Get(url);
    bool succeeded = false;
    co_await C_Transfer(request, progress, fail, timeout, succeeded);
    if (!succeeded) co_return;
    if (finished) finished(*request);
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
