#include "data/DeviceInfo.h"

#include "core/Settings.h"
#include "data/JsonFields.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/WebRequest.h"

#include <algorithm>
#include <cctype>

namespace Quaverly::Keyfall {

std::optional<std::string>& SystemHelper::DeviceUniqueIDStorage() {
    static std::optional<std::string> id;
    return id;
}

std::optional<std::string>& SystemHelper::NetworkUniqueIDStorage() {
    static std::optional<std::string> id;
    return id;
}

const std::string& SystemHelper::deviceUniqueID() {
    auto& stored = DeviceUniqueIDStorage();
    if (!stored) {
        std::string raw = Utils::Device::Current().DeviceUniqueIdentifier();
        if (raw.empty()) {
            Utils::Log::Error("SG Can't not get DeviceID {}", "the platform gave no identifier");
            stored = "Default";
        } else {
            std::string id = "ANR_" + raw;
            id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
            for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            stored = std::move(id);
        }
    }
    return *stored;
}

const std::string& SystemHelper::deviceNetworkUniqueID() {
    auto& stored = NetworkUniqueIDStorage();
    if (!stored) stored = deviceUniqueID();
    return *stored;
}

void SystemHelper::ChangeNetworkIdForTesting(std::string testDeviceId) { NetworkUniqueIDStorage() = std::move(testDeviceId); }

void SystemHelper::Reset() {
    DeviceUniqueIDStorage().reset();
    NetworkUniqueIDStorage().reset();
}

}  // namespace Quaverly::Keyfall

namespace Quaverly::Utils {
namespace JsonFields = Keyfall::JsonFields;

void to_json(nlohmann::ordered_json& json, const CountryCodeModel& m) {
    json = nlohmann::ordered_json::object();
    JsonFields::Write(json, "city", m.city);
    JsonFields::Write(json, "country", m.country);
    JsonFields::Write(json, "countryCode", m.countryCode);
    JsonFields::Write(json, "isp", m.isp);
    JsonFields::Write(json, "lat", m.lat);
    JsonFields::Write(json, "lon", m.lon);
    JsonFields::Write(json, "org", m.org);
    JsonFields::Write(json, "query", m.query);
    JsonFields::Write(json, "region", m.region);
    JsonFields::Write(json, "regionName", m.regionName);
    JsonFields::Write(json, "status", m.status);
    JsonFields::Write(json, "timezone", m.timezone);
}

void from_json(const nlohmann::ordered_json& json, CountryCodeModel& m) {
    JsonFields::Read(json, "city", m.city);
    JsonFields::Read(json, "country", m.country);
    JsonFields::Read(json, "countryCode", m.countryCode);
    JsonFields::Read(json, "isp", m.isp);
    JsonFields::Read(json, "lat", m.lat);
    JsonFields::Read(json, "lon", m.lon);
    JsonFields::Read(json, "org", m.org);
    JsonFields::Read(json, "query", m.query);
    JsonFields::Read(json, "region", m.region);
    JsonFields::Read(json, "regionName", m.regionName);
    JsonFields::Read(json, "status", m.status);
    JsonFields::Read(json, "timezone", m.timezone);
}

std::optional<CountryCodeModel> CountryCodeModel::Parse(std::string_view text) {
    return JsonFields::Parse<CountryCodeModel>(text);
}

GeoLocationManager::~GeoLocationManager() {
    if (request && Engine::Exists()) Scheduler::Main().Stop(request);
}

std::string GeoLocationManager::ServiceURL() {
    std::string host = GameSettings::Instance().geolocationHost;
    while (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) return {};
    if (host.find("://") == std::string::npos) host = "https://" + host;
    return host + SERVICE_PATH;
}

void GeoLocationManager::Initialize() {
    if (countryCode || request) return;
    const std::string url = ServiceURL();
    if (url.empty()) {
        Log::Info("No geolocation service set; using the local location");
        return;
    }
    request = Scheduler::Main().Start(C_RequestLocation(url));
}

Task GeoLocationManager::C_RequestLocation(std::string url) {
    auto web = WebRequest::Get(url);
    auto& clock = Engine::Instance().GetClock();
    const double start = clock.RealTimeSinceStartup();
    while (!web->IsDone()) {
        if (clock.RealTimeSinceStartup() - start >= REQUEST_TIMEOUT) {
            web->Cancel();
            request = {};
            OnLocationReceived(false, "Request timed out");
            co_return;
        }
        co_await WaitRealSeconds(POLL_INTERVAL);
    }
    request = {};
    if (web->HasError())
        OnLocationReceived(false, web->Error());
    else
        OnLocationReceived(true, web->Text());
}

void GeoLocationManager::OnLocationReceived(bool success, const std::string& text) {
    if (success) {
        if (auto model = CountryCodeModel::Parse(text)) {
            countryCode = std::move(*model);
            // Kept as the local answer for starts without the service.
            PlayerPrefs::SetString(GEOLOCATION_KEY, text);
            PlayerPrefs::Save();
            return;
        }
        Log::Warning("Geolocation reply is not readable; using the local location");
    } else {
        Log::Warning("Geolocation request failed: {}", text);
    }
    countryCode = CountryCodeModel::Parse(GetLocalLocation()).value_or(CountryCodeModel{});
}

std::string GeoLocationManager::GetLocalLocation() {
    std::string stored = PlayerPrefs::GetString(GEOLOCATION_KEY);
    if (!stored.empty()) return stored;
    return Resources::LoadText(GEOLOCATION_KEY).value_or(std::string());
}

}  // namespace Quaverly::Utils
