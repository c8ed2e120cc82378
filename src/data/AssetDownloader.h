#pragma once
// Fetches remote files and keeps a versioned copy of each in the writable folder, so that a
// file already fetched at the same version is read from the device instead of the network.
//
// The copies are listed in one database file (DB_FILE in the writable folder), protected with
// the password setting GameSettings::assetDatabasePassword. A missing or unreadable database
// starts empty and is replaced at the next save; the copies it listed stay on disk unreferenced.
//
// Transfers are timed tasks of this component. The bytes arrive on the platform's download
// thread; a transfer looks at its request every frame, reports progress every
// waitWhenCheckProgress seconds and fails with "Request timed out" once it has made no progress
// for `timeout` seconds. Both are measured on the wall clock, never on the game's (possibly
// virtual) clock: time without progress, not total time, so a slow transfer that keeps moving
// never times out. Each transfer ends with exactly one of `fail` or `finished`, an absent
// callback being skipped, unless it is cancelled.
//
// A network body is written to a temporary file in the writable folder while it arrives and is
// refused once it grows past the size limit. Only a body that the caller's validator accepts is
// committed (the file renamed to its cache name, then the database entry); a refused one leaves
// nothing behind and the transfer fails with the validator's text. A cached copy that no longer
// reads (or no longer passes the validator) is dropped and fetched again, once.
//
// Hidden cache names are the decimal text of two signed 32-bit FNV-1a hashes (of the cache key
// and of its file name) run together. A database entry is trusted only when its path is exactly
// the name this downloader gives its key, directly in the writable folder: any other path, even
// one inside the folder (the profile), is never read or deleted.
#include "core/MonoSingleton.h"
#include "core/TimeHelper.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"
#include "platform/WebRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

// One cached file.
struct DownloadedAssetItem {
    std::string url;        // the address exactly as the caller gave it (or its cache key)
    std::string localPath;  // full path of the copy in the writable folder
    int32_t version = 0;    // the version asked for when the copy was made
    Utils::DateTime dateCreated;  // UTC moment the copy was stored
};

struct DownloadedAssetDatabase {
    std::map<std::string, DownloadedAssetItem> assets;  // by address
};

// JSON: items as objects of their four fields; dateCreated as "YYYY-MM-DDTHH:MM:SS.fffffffZ".
// Reading is lenient: a malformed item is skipped, a missing map is an empty one.
void to_json(nlohmann::ordered_json& json, const DownloadedAssetItem& item);
void from_json(const nlohmann::ordered_json& json, DownloadedAssetItem& item);
void to_json(nlohmann::ordered_json& json, const DownloadedAssetDatabase& db);
void from_json(const nlohmann::ordered_json& json, DownloadedAssetDatabase& db);

// A finished transfer's body, handed to `finished`.
struct AssetResponse {
    std::string url;  // the address that was read (a "file://" one for a cached copy)
    std::vector<uint8_t> bytes;
    bool fromCache = false;
    const std::vector<uint8_t>& Bytes() const { return bytes; }
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

// "" when the body is usable, otherwise why not (the text the transfer then fails with).
using AssetValidator = std::function<std::string(std::span<const uint8_t> body)>;

struct AssetCacheOptions {
    // What the database knows the file by, and what its hidden name comes from; "" = the
    // address. Lets a file keep its copy when its address moves (shipped content).
    std::string cacheKey;
    // Largest body accepted; 0 = the maxDataDownloadBytes setting.
    uint64_t maxBytes = 0;
    // Absent: every body is usable.
    AssetValidator validate;
    // Seconds of wall-clock time the whole transfer may take, however steadily it moves; 0 = no
    // limit. A server that drips a byte at a time defeats the stall time-out, not this.
    double deadline = 0.0;
};

class AssetDownloader : public Utils::Component, public Utils::MonoSingleton<AssetDownloader> {
public:
    using ProgressCallback = std::function<void(float fraction)>;
    using FailCallback = std::function<void(const std::string& error)>;
    using FinishedCallback = std::function<void(const AssetResponse& response)>;
    using Validator = AssetValidator;

    using CacheOptions = AssetCacheOptions;

    static constexpr const char* DB_FILE = "4823754324275785482736";
    static constexpr const char* TIMED_OUT = "Request timed out";
    static constexpr const char* TOO_LONG = "Request took too long";
    // What every caller in the game passes.
    static constexpr double DEFAULT_TIMEOUT = 15.0;
    // Seconds of real time between two progress checks of a transfer.
    static inline double waitWhenCheckProgress = 0.1;

    // Loads the database once per instance; further calls do nothing.
    static void Initialize();

    // Cached transfer: a copy stored at the same version is read locally, otherwise the address
    // is fetched and, when `finished` is given, stored and listed before `finished` is called.
    Utils::TaskHandle DownloadAndCacheAsset(const std::string& url, int32_t version, ProgressCallback progress,
                                            FailCallback fail, FinishedCallback finished,
                                            bool hideRealFileName = true, double timeout = DEFAULT_TIMEOUT,
                                            CacheOptions options = {});
    // The same transfer without cache or database; bodies over `maxBytes` (0 = the
    // maxDataDownloadBytes setting) are refused.
    Utils::TaskHandle DownloadAsset(const std::string& url, ProgressCallback progress, FailCallback fail,
                                    FinishedCallback finished, double timeout = DEFAULT_TIMEOUT,
                                    uint64_t maxBytes = 0);
    // Abandons a transfer; neither of its callbacks is called.
    void Cancel(Utils::TaskHandle transfer);
    bool IsRunning(Utils::TaskHandle transfer) const { return transfers.IsRunning(transfer); }

    // "" for "", else the part from the last "/" on, the "/" included (the whole address when
    // it has no "/").
    static std::string ExtractFileNameFromURL(std::string_view url);
    // FNV-1a, 32 bits, over the UTF-8 bytes, read as a signed integer. Stable across runs and
    // platforms.
    static int32_t TextHash(std::string_view text);
    // The name a copy of `key` (the address, or the caller's cache key) is stored under in the
    // writable folder.
    static std::string CachedFileName(std::string_view key, bool hideRealFileName);

    bool IsInitialized() const { return isInitialized; }
    const DownloadedAssetDatabase& Database() const { return db; }

    void Update() override;
    double NextFrameDue(double now) const override { return transfers.NextFrameDue(now); }

    ~AssetDownloader() override;

private:
    friend class Utils::MonoSingleton<AssetDownloader>;
    AssetDownloader();

    void LoadDatabase();
    void SaveDatabase();
    Utils::Task C_DownloadAndCacheAsset(std::string url, int32_t version, ProgressCallback progress,
                                        FailCallback fail, FinishedCallback finished, bool hideRealFileName,
                                        double timeout, CacheOptions options);
    Utils::Task C_DownloadAsset(std::string url, ProgressCallback progress, FailCallback fail,
                                FinishedCallback finished, double timeout, uint64_t maxBytes);
    // Waits for the request, reporting progress; a stall, or a transfer still running after
    // `deadline` seconds (0: never), cancels it. `error` is left empty on success.
    static Utils::Task C_Transfer(std::shared_ptr<Utils::WebRequest> request, const ProgressCallback& progress,
                                  double timeout, std::string& error, double deadline = 0.0);
    // The copy listed for `key` when it is one of ours: exactly our name for it, directly in the
    // writable folder.
    static bool IsOwnCopy(const DownloadedAssetItem& item, std::string_view key, bool hideRealFileName);
    // Moves the finished body file to its cache name and lists it.
    void CommitCopy(const std::string& key, int32_t version, const std::filesystem::path& bodyFile,
                    bool hideRealFileName);

    // Kept per instance rather than per process so that a reset of the singletons (a restart in
    // tests) reads the database file again.
    DownloadedAssetDatabase db;
    bool isInitialized = false;
    Utils::Scheduler transfers;
};

}  // namespace Quaverly::Keyfall
