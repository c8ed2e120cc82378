#pragma once
// Who and where the device is: a prefixed, normalised device identifier with a replaceable
// network identifier, and the device's country from an IP-geolocation service.
//
// The geolocation service is off unless the setting GameSettings::geolocationHost names a host
// ("geo.example.com", or with a scheme, "http://127.0.0.1:8080"); a host without a scheme is
// asked over https. Until a reply arrives, GetLocalLocation serves the last reply kept in the
// preferences, or the shipped "geolocation" text.
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

class SystemHelper {
public:
    // "ANR_" + the platform's device identifier without "-", in lower case; "Default" when the
    // platform gives none. Fixed at the first read.
    static const std::string& deviceUniqueID();
    // deviceUniqueID unless ChangeNetworkIdForTesting set another.
    static const std::string& deviceNetworkUniqueID();
    static void ChangeNetworkIdForTesting(std::string testDeviceId);
    // Tests: forget both identifiers.
    static void Reset();

private:
    static std::optional<std::string>& DeviceUniqueIDStorage();
    static std::optional<std::string>& NetworkUniqueIDStorage();
};

}  // namespace Quaverly::Keyfall

namespace Quaverly::Utils {

// The geolocation service's reply, field names as the service sends them.
struct CountryCodeModel {
    std::string city;
    std::string country;
    std::string countryCode;
    std::string isp;
    float lat = 0.0f;
    float lon = 0.0f;
    std::string org;
    std::string query;
    std::string region;
    std::string regionName;
    std::string status;
    std::string timezone;

    // nullopt for text that is not a JSON object.
    static std::optional<CountryCodeModel> Parse(std::string_view text);
};

void to_json(nlohmann::ordered_json& json, const CountryCodeModel& model);
void from_json(const nlohmann::ordered_json& json, CountryCodeModel& model);

class GeoLocationManager : public Component, public MonoSingleton<GeoLocationManager> {
public:
    static constexpr const char* GEOLOCATION_KEY = "geolocation";
    static constexpr const char* SERVICE_PATH = "/json";
    // Real seconds before a request without answer is given up.
    static constexpr double REQUEST_TIMEOUT = 5.0;
    static constexpr double POLL_INTERVAL = 0.1;

    // Asks the service once, when no country is held and a host is set. Without a host the
    // country comes from GetLocalLocation.
    void Initialize();
    bool IsInitialize() const { return countryCode.has_value(); }
    const std::optional<CountryCodeModel>& CountryCode() const { return countryCode; }
    // The last reply kept in the preferences, else the shipped "geolocation" text.
    static std::string GetLocalLocation();
    // The address asked, "" when the service is off.
    static std::string ServiceURL();

    bool IsRequesting() const { return static_cast<bool>(request); }

    ~GeoLocationManager() override;

private:
    friend class MonoSingleton<GeoLocationManager>;
    GeoLocationManager() = default;

    Task C_RequestLocation(std::string url);
    void OnLocationReceived(bool success, const std::string& text);

    std::optional<CountryCodeModel> countryCode;
    TaskHandle request;
};

}  // namespace Quaverly::Utils
