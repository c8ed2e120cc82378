#include "data/DeviceInfo.h"

#include "core/Settings.h"
#include "data/ContentServer.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <memory>
#include <string>

using namespace Quaverly::Keyfall;
using namespace Quaverly::Utils;
using Quaverly::Testing::ContentServer;
using Quaverly::Testing::RunRealTime;

namespace {

class FixedIdDevice : public HeadlessDevice {
public:
    explicit FixedIdDevice(std::string id) : id(std::move(id)) {}
    std::string DeviceUniqueIdentifier() override { return id; }
    std::string id;
};

class DeviceInfoTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        SystemHelper::Reset();
    }
    void TearDown() override {
        SystemHelper::Reset();
        KeyfallTest::TearDown();
    }
};

TEST_F(DeviceInfoTest, TheSystemIdentifierIsPrefixedAndNormalisedOnce) {
    Device::Install(std::make_unique<FixedIdDevice>("AB-cd-12-EF"));
    EXPECT_EQ(SystemHelper::deviceUniqueID(), "anr_abcd12ef");
    EXPECT_EQ(SystemHelper::deviceNetworkUniqueID(), "anr_abcd12ef");
    Device::Install(std::make_unique<FixedIdDevice>("other"));
    EXPECT_EQ(SystemHelper::deviceUniqueID(), "anr_abcd12ef") << "fixed at the first read";
    SystemHelper::ChangeNetworkIdForTesting("tester");
    EXPECT_EQ(SystemHelper::deviceNetworkUniqueID(), "tester");

    SystemHelper::Reset();
    Device::Install(std::make_unique<FixedIdDevice>(""));
    LogCapture log;
    EXPECT_EQ(SystemHelper::deviceUniqueID(), "Default");
    EXPECT_TRUE(log.Contains(LogLevel::Error, "SG Can't not get DeviceID "));
}

TEST_F(DeviceInfoTest, WithoutAHostTheServiceStaysOffAndTheLocalLocationServes) {
    ASSERT_EQ(GameSettings::Instance().geolocationHost, "") << "off by default";
    auto& geo = GeoLocationManager::Instance();
    geo.Initialize();
    EXPECT_FALSE(geo.IsRequesting());
    EXPECT_FALSE(geo.IsInitialize());
    EXPECT_EQ(GeoLocationManager::GetLocalLocation(), Resources::LoadText("geolocation").value_or("?"));
    EXPECT_TRUE(CountryCodeModel::Parse(GeoLocationManager::GetLocalLocation()).has_value());

    PlayerPrefs::SetString(GeoLocationManager::GEOLOCATION_KEY, R"({"countryCode":"VN"})");
    EXPECT_EQ(GeoLocationManager::GetLocalLocation(), R"({"countryCode":"VN"})");
}

TEST_F(DeviceInfoTest, TheServicesReplyIsKeptAndAFailureFallsBackToTheLocalText) {
    ContentServer server;
    server.Put("json", R"({"city":"Hanoi","country":"Vietnam","countryCode":"VN","lat":21.03,"lon":105.85,)"
                       R"("status":"success","timezone":"Asia/Ho_Chi_Minh","extra":1})");
    std::string base = server.Base();
    GameSettings::Instance().geolocationHost = base;
    EXPECT_EQ(GeoLocationManager::ServiceURL(), server.Url("json"));

    auto& geo = GeoLocationManager::Instance();
    geo.Initialize();
    ASSERT_TRUE(RunRealTime(Platform(), [&] { return geo.IsInitialize(); }));
    EXPECT_EQ(geo.CountryCode()->countryCode, "VN");
    EXPECT_FLOAT_EQ(geo.CountryCode()->lon, 105.85f);
    EXPECT_NE(GeoLocationManager::GetLocalLocation().find("Hanoi"), std::string::npos) << "kept for later starts";
    geo.Initialize();
    EXPECT_FALSE(geo.IsRequesting()) << "asked once";
    EXPECT_EQ(server.Hits(), 1);

    // A service that fails: the kept reply fills the model.
    SingletonRegistry::ResetAll();
    GameSettings::Instance().geolocationHost = server.Url("nothing-here");
    auto& again = GeoLocationManager::Instance();
    LogCapture log;
    again.Initialize();
    ASSERT_TRUE(RunRealTime(Platform(), [&] { return again.IsInitialize(); }));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "404"));
    EXPECT_EQ(again.CountryCode()->city, "Hanoi");
}

TEST_F(DeviceInfoTest, AServiceThatNeverAnswersIsGivenUpAfterFiveSeconds) {
    // A listening socket that accepts nothing: the request hangs.
    httplib::Server silent;
    const int port = silent.bind_to_any_port("127.0.0.1");
    GameSettings::Instance().geolocationHost = "http://127.0.0.1:" + std::to_string(port);
    auto& geo = GeoLocationManager::Instance();
    LogCapture log;
    geo.Initialize();
    Platform().RunSeconds(4.5);
    EXPECT_FALSE(geo.IsInitialize());
    Platform().RunSeconds(1.0);
    EXPECT_TRUE(geo.IsInitialize());
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Request timed out"));
    EXPECT_EQ(geo.CountryCode()->status, "local") << "the shipped fallback";
}

}  // namespace
