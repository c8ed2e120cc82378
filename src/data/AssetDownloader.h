#pragma once
// Fetches remote files and keeps a versioned copy of each in the writable folder, so that a
// file already fetched at the same version is read from the device instead of the network.
//
// The copies are listed in one database file (DB_FILE in the writable folder), protected with
// the password setting GameSettings::assetDatabasePassword. A missing or unreadable database
// starts empty and is replaced at the next save; the copies it listed stay on disk unreferenced.
//
// Transfers are timed tasks of this component; each polls its request every
// waitWhenCheckProgress seconds of real time and fails with "Request timed out" once it has
// made no progress for `timeout` seconds (time without progress, not total time: a slow
// transfer that keeps moving never times out). Each transfer ends with exactly one of `fail`
// or `finished`, an absent callback being skipped, unless it is cancelled.
//
// Hidden cache names are the decimal text of two signed 32-bit FNV-1a hashes (of the address
// and of its file name) run together. Any name, hidden or not, is one plain file name inside
// the writable folder; a stored path that points elsewhere is never read or deleted.
#include "core/MonoSingleton.h"
#include "core/TimeHelper.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"
#include "platform/WebRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

// One cached file.
struct DownloadedAssetItem {
    std::string url;        // the address exactly as the caller gave it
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

class AssetDownloader : public Utils::Component, public Utils::MonoSingleton<AssetDownloader> {
public:
    using ProgressCallback = std::function<void(float fraction)>;
    using FailCallback = std::function<void(const std::string& error)>;
    using FinishedCallback = std::function<void(const Utils::WebRequest& response)>;

    static constexpr const char* DB_FILE = "4823754324275785482736";
    static constexpr const char* TIMED_OUT = "Request timed out";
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
                                            bool hideRealFileName = true, double timeout = DEFAULT_TIMEOUT);
    // The same transfer without cache or database.
    Utils::TaskHandle DownloadAsset(const std::string& url, ProgressCallback progress, FailCallback fail,
                                    FinishedCallback finished, double timeout = DEFAULT_TIMEOUT);
    // Abandons a transfer; neither of its callbacks is called.
    void Cancel(Utils::TaskHandle transfer);
    bool IsRunning(Utils::TaskHandle transfer) const { return transfers.IsRunning(transfer); }

    // "" for "", else the part from the last "/" on, the "/" included (the whole address when
    // it has no "/").
    static std::string ExtractFileNameFromURL(std::string_view url);
    // FNV-1a, 32 bits, over the UTF-8 bytes, read as a signed integer. Stable across runs and
    // platforms.
    static int32_t TextHash(std::string_view text);
    // The name a copy of `url` is stored under in the writable folder.
    static std::string CachedFileName(std::string_view url, bool hideRealFileName);

    bool IsInitialized() const { return isInitialized; }
    const DownloadedAssetDatabase& Database() const { return db; }

    void Update() override;

    ~AssetDownloader() override;

private:
    friend class Utils::MonoSingleton<AssetDownloader>;
    AssetDownloader();

    void LoadDatabase();
    void SaveDatabase();
    Utils::Task C_DownloadAndCacheAsset(std::string url, int32_t version, ProgressCallback progress,
                                        FailCallback fail, FinishedCallback finished, bool hideRealFileName,
                                        double timeout);
    Utils::Task C_DownloadAsset(std::string url, ProgressCallback progress, FailCallback fail,
                                FinishedCallback finished, double timeout);
    // Waits for the request, reporting progress. A stall (the request is cancelled) or an error
    // is reported through fail; succeeded tells the caller whether to go on.
    static Utils::Task C_Transfer(std::shared_ptr<Utils::WebRequest> request, const ProgressCallback& progress,
                                  const FailCallback& fail, double timeout, bool& succeeded);
    void StoreCopy(const std::string& url, int32_t version, const Utils::WebRequest& response, bool hideRealFileName);

    // Kept per instance rather than per process so that a reset of the singletons (a restart in
    // tests) reads the database file again.
    DownloadedAssetDatabase db;
    bool isInitialized = false;
    Utils::Scheduler transfers;
};

}  // namespace Quaverly::Keyfall
