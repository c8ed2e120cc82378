#include "core/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <stdlib.h>

#include <fstream>
#include <string>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

namespace {
class SettingsTest : public KeyfallTest {
protected:
    void TearDown() override {
        unsetenv("KEYFALL_ASSET_DATABASE_PASSWORD");
        unsetenv("KEYFALL_CONFIG_URL");
        unsetenv("KEYFALL_MAX_SONG_DOWNLOAD_BYTES");
        KeyfallTest::TearDown();
    }
    void WriteLocal(const std::string& text) { std::ofstream(Writable("settings.json")) << text; }
};
}  // namespace

TEST_F(SettingsTest, DefaultsComeFromTheShippedResource) {
    ASSERT_TRUE(Resources::Exists("settings"));
    const auto& s = GameSettings::Instance();
    EXPECT_EQ(s.assetDatabasePassword, "qvb5817");
    EXPECT_EQ(s.configURL, "");
    EXPECT_EQ(s.gameVersionURL, "");
    EXPECT_EQ(s.contentBaseURL, "");
    EXPECT_EQ(s.geolocationHost, "");
    EXPECT_EQ(s.analyticsCollectorURL, "");
    EXPECT_EQ(s.maxSongDownloadBytes, 16u * 1024 * 1024);
    EXPECT_EQ(s.maxDataDownloadBytes, 4u * 1024 * 1024);
}

TEST_F(SettingsTest, DownloadLimitsAreWholeNumbersAboveZero) {
    struct Case {
        std::string file;     // the value in settings.json
        const char* env;      // KEYFALL_MAX_SONG_DOWNLOAD_BYTES, or nullptr
        uint64_t expected;
    };
    const uint64_t def = 16u * 1024 * 1024;
    for (const Case& c : {Case{"1000", nullptr, 1000}, Case{"0", nullptr, def}, Case{"-5", nullptr, def},
                          Case{"2.5", nullptr, def}, Case{"\"1000\"", nullptr, def}, Case{"1000", "2000", 2000},
                          Case{"1000", "0", 1000}, Case{"1000", "12k", 1000}, Case{"1000", "", 1000}}) {
        SCOPED_TRACE(c.file + " / " + (c.env ? c.env : "unset"));
        WriteLocal(R"({"maxSongDownloadBytes":)" + c.file + "}");
        if (c.env) setenv("KEYFALL_MAX_SONG_DOWNLOAD_BYTES", c.env, 1);
        else unsetenv("KEYFALL_MAX_SONG_DOWNLOAD_BYTES");
        GameSettings::Instance().Reload();
        EXPECT_EQ(GameSettings::Instance().maxSongDownloadBytes, c.expected);
    }
}

TEST_F(SettingsTest, WritableFileOverridesKnownKeysOnly) {
    WriteLocal(R"({"configURL":"http://127.0.0.1:9/config","unknownKey":"x","gameVersionURL":42})");
    LogCapture log;
    const auto& s = GameSettings::Instance();
    EXPECT_EQ(s.configURL, "http://127.0.0.1:9/config");
    EXPECT_EQ(s.assetDatabasePassword, "qvb5817");  // missing key keeps its value
    EXPECT_EQ(s.gameVersionURL, "");                // not a string: ignored
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "gameVersionURL"));
}

TEST_F(SettingsTest, MalformedWritableFileKeepsDefaults) {
    WriteLocal(R"({"configURL": "http://)");
    LogCapture log;
    EXPECT_EQ(GameSettings::Instance().configURL, "");
    EXPECT_EQ(GameSettings::Instance().assetDatabasePassword, "qvb5817");
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "settings.json"));
}

TEST_F(SettingsTest, EnvironmentOverridesFileAndPasswordIsNeverLogged) {
    WriteLocal(R"({"configURL":"http://file/config","assetDatabasePassword":"from-file-pw"})");
    setenv("KEYFALL_ASSET_DATABASE_PASSWORD", "from-env-pw", 1);
    setenv("KEYFALL_CONFIG_URL", "", 1);  // set but empty still counts
    LogCapture log;
    const auto& s = GameSettings::Instance();
    EXPECT_EQ(s.assetDatabasePassword, "from-env-pw");
    EXPECT_EQ(s.configURL, "");
    for (const auto& entry : log.Entries()) {
        EXPECT_EQ(entry.text.find("from-env-pw"), std::string::npos) << entry.text;
        EXPECT_EQ(entry.text.find("from-file-pw"), std::string::npos) << entry.text;
    }

    // Reload starts again from the defaults.
    unsetenv("KEYFALL_ASSET_DATABASE_PASSWORD");
    unsetenv("KEYFALL_CONFIG_URL");
    std::filesystem::remove(Writable("settings.json"));
    GameSettings::Instance().Reload();
    EXPECT_EQ(s.assetDatabasePassword, "qvb5817");
}
