// The configuration and catalog records: defaults, lenient reading, exact writing.
#include "data/GameConfigModel.h"
#include "data/GameVersionModel.h"
#include "data/JsonFields.h"
#include "data/SongDataModel.h"
#include "data/StoreDataModel.h"
#include "platform/Resources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace Quaverly::Keyfall {
namespace {

using Json = nlohmann::ordered_json;
using JsonFields::Parse;
using JsonFields::Serialize;

uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(GameConfigModelTest, FreshConfigurationHasTheDocumentedDefaults) {
    const GameConfigModel config;
    EXPECT_EQ(config.configVersion, 0);
    EXPECT_EQ(config.TIME_DISCONNECT_ALLOW, 3600);
    EXPECT_EQ(config.sessionTime, 30);
    EXPECT_EQ(config.rubyForOnline, 2);
    EXPECT_EQ(config.pecentRewardOnline, 1.0f);
    EXPECT_EQ(config.TIME_SYNC_LIMIT, 0.1f);
    EXPECT_TRUE(config.flagOnline);
    EXPECT_TRUE(config.onlineChallenge);
    EXPECT_FALSE(config.enableTips);
    EXPECT_FALSE(config.enableNativeAdsHomeScreen);
    EXPECT_EQ(config.secondsPerLife, 0);
    EXPECT_TRUE(config.iap_values.empty());
    EXPECT_TRUE(config.storeDataURL.empty());

    // An empty object reads as a fresh configuration, field for field.
    const auto parsed = Parse<GameConfigModel>("{}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Serialize(*parsed), Serialize(config));
}

TEST(GameConfigModelTest, WritesEveryFieldInDeclarationOrder) {
    Json json;
    to_json(json, GameConfigModel{});
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    const std::vector<std::string> expected = {
        "configVersion", "TIME_DISCONNECT_ALLOW", "ONLINE_URL_SERVER", "maxLifeLinkedUser",
        "maxLifeGuestUser", "secondsPerLife", "sessionTime", "rubyForOnline", "pecentRewardOnline",
        "onesignal_app_id", "google_project_id", "adsInterval", "priorityMopub", "indexNativeAds",
        "flagOnline", "videoAdsReward", "iap_values", "iap_prices", "lives_exchange_values",
        "lives_exchange_prices", "ga_ids", "showFullscreenAds", "adsMessages", "adsImages", "adsURL",
        "eventsURL", "storeDataURL", "achievementPropertiesURL", "achievementURL", "localizationURL",
        "maxDiamondPerGame", "diamondChance", "maxContinuePerGame", "startingPriceToContinue",
        "scoreToDropDiamond", "speedToDropDiamond", "TIME_SYNC_LIMIT", "onlineChallenge",
        "dailyrewardLives", "dailyrewardDiamonds", "defaultSpeedTable", "enableTips", "tipsKey",
        "ratingCondition", "urlCrossPromotion", "crossPromotionIngame", "crossDefault",
        "enableNativeAdsHomeScreen"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(json["TIME_SYNC_LIMIT"].dump(), "0.1");  // short, not 0.100000001490116
    EXPECT_EQ(json["iap_values"].dump(), "[]");
}

TEST(GameConfigModelTest, ReadingIsLenient) {
    const auto config = Parse<GameConfigModel>(R"({
        "secondsPerLife": 3e2,
        "maxLifeGuestUser": 9.0,
        "maxLifeLinkedUser": 11.6,
        "sessionTime": "45",
        "rubyForOnline": null,
        "configVersion": 99999999999,
        "TIME_DISCONNECT_ALLOW": 1e12,
        "diamondChance": 1,
        "speedToDropDiamond": 1e300,
        "flagOnline": 0,
        "enableTips": true,
        "tipsKey": ["a", 3, "c"],
        "iap_values": [10, 2.0, "x", 4e1],
        "defaultSpeedTable": [1, 1.5, 2e0],
        "showFullscreenAds": true,
        "storeDataURL": 12,
        "crossDefault": "ok",
        "someFutureField": {"nested": [1, 2]}
    })");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->secondsPerLife, 300);
    EXPECT_EQ(config->maxLifeGuestUser, 9);
    EXPECT_EQ(config->maxLifeLinkedUser, 12);      // fractions round
    EXPECT_EQ(config->sessionTime, 30);            // a string is not a number: default
    EXPECT_EQ(config->rubyForOnline, 2);           // null: default
    EXPECT_EQ(config->configVersion, 0);           // beyond 32 bits: default
    EXPECT_EQ(config->TIME_DISCONNECT_ALLOW, 1000000000000LL);  // 64-bit field holds it
    EXPECT_EQ(config->diamondChance, 1.0f);
    EXPECT_EQ(config->speedToDropDiamond, 0.0f);   // beyond float range: default
    EXPECT_TRUE(config->flagOnline);               // a number is not a boolean: default
    EXPECT_TRUE(config->enableTips);
    EXPECT_EQ(config->tipsKey, (std::vector<std::string>{"a", "", "c"}));  // positions kept
    EXPECT_EQ(config->iap_values, (std::vector<int32_t>{10, 2, 0, 40}));
    EXPECT_EQ(config->defaultSpeedTable, (std::vector<float>{1.0f, 1.5f, 2.0f}));
    EXPECT_TRUE(config->showFullscreenAds.empty());  // not a list: default
    EXPECT_TRUE(config->storeDataURL.empty());
    EXPECT_EQ(config->crossDefault, "ok");
}

TEST(GameConfigModelTest, TextThatIsNotAnObjectIsNotParsed) {
    for (const char* text : {"", "not json", "[1,2]", "42", "null", "{\"configVersion\": 1"})
        EXPECT_FALSE(Parse<GameConfigModel>(text)) << text;
}

TEST(GameConfigModelTest, RoundTripKeepsEveryValueAndFloatBits) {
    GameConfigModel config;
    config.configVersion = 7;
    config.TIME_DISCONNECT_ALLOW = (int64_t{1} << 40) + 3;
    config.ONLINE_URL_SERVER = "http://127.0.0.1:9/\"quoted\"\n";
    config.secondsPerLife = -5;
    config.pecentRewardOnline = 0.3f;
    config.adsInterval = 1.0f / 3.0f;
    config.priorityMopub = {true, false, true};
    config.flagOnline = false;
    config.iap_prices = {"$0.99", "Ü 1,99 €"};
    config.diamondChance = std::numeric_limits<float>::denorm_min();
    config.speedToDropDiamond = std::numeric_limits<float>::max();
    config.TIME_SYNC_LIMIT = -0.0f;
    config.defaultSpeedTable = {1.0f, 1.1f, 1.25f, 16777217.0f, 0.05f};
    config.onlineChallenge = false;
    config.enableNativeAdsHomeScreen = true;

    const std::string text = Serialize(config);
    const auto back = Parse<GameConfigModel>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(Serialize(*back), text);
    EXPECT_EQ(back->TIME_DISCONNECT_ALLOW, config.TIME_DISCONNECT_ALLOW);
    EXPECT_EQ(back->ONLINE_URL_SERVER, config.ONLINE_URL_SERVER);
    EXPECT_EQ(back->priorityMopub, config.priorityMopub);
    EXPECT_EQ(back->iap_prices, config.iap_prices);
    EXPECT_EQ(Bits(back->adsInterval), Bits(config.adsInterval));
    EXPECT_EQ(Bits(back->diamondChance), Bits(config.diamondChance));
    EXPECT_EQ(Bits(back->speedToDropDiamond), Bits(config.speedToDropDiamond));
    EXPECT_EQ(back->defaultSpeedTable, config.defaultSpeedTable);
}

TEST(JsonFieldsTest, EveryFloatReadsBackBitExact) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<uint32_t> anyBits;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t bits = anyBits(random);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const Json json = JsonFields::FromFloat(value);
        const auto back = JsonFields::ToFloat(Json::parse(json.dump()));
        ASSERT_TRUE(back) << json.dump();
        ASSERT_EQ(Bits(*back), bits) << json.dump();
    }
    // No JSON form: written as null, read back as the default.
    EXPECT_TRUE(JsonFields::FromFloat(std::numeric_limits<float>::quiet_NaN()).is_null());
    EXPECT_TRUE(JsonFields::FromFloat(std::numeric_limits<float>::infinity()).is_null());
}

TEST(JsonFieldsTest, IntegerConversionRespectsRange) {
    struct Case {
        const char* json;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {"3", 3},           {"3.0", 3},         {"3e0", 3},          {"-2.5", -3},
        {"2.5", 3},         {"-7", -7},         {"2147483647", 2147483647},
        {"2147483648", {}}, {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-2147483649", {}}, {"2147483647.4", 2147483647}, {"2147483647.6", {}},
        {"18446744073709551615", {}}, {"true", {}}, {"\"3\"", {}}, {"[3]", {}}, {"1e400", {}},
    };
    for (const auto& c : cases) {
        // 1e400 does not even parse as JSON; that also must not throw.
        const Json value = Json::parse(c.json, nullptr, false);
        EXPECT_EQ(JsonFields::ToInteger<int32_t>(value), c.expected) << c.json;
    }
    EXPECT_EQ(JsonFields::ToInteger<int64_t>(Json::parse("9223372036854775807")), INT64_MAX);
    EXPECT_EQ(JsonFields::ToInteger<int64_t>(Json::parse("9223372036854775808")), std::nullopt);
    EXPECT_EQ(JsonFields::ToInteger<int64_t>(Json::parse("9.3e18")), std::nullopt);
}

TEST(GameVersionModelTest, DefaultsReadAndWrite) {
    const GameVersionModel fresh;
    EXPECT_EQ(Serialize(fresh),
              R"({"config":0,"store":0,"achievement":0,"leveltable":0,"events":0,"localization":0})");
    const auto versions =
        Parse<GameVersionModel>(R"({"store": 4.0, "config": 3, "events": "x", "extra": 1})");
    ASSERT_TRUE(versions);
    EXPECT_EQ(versions->config, 3);
    EXPECT_EQ(versions->store, 4);
    EXPECT_EQ(versions->events, 0);
    EXPECT_EQ(versions->localization, 0);
}

TEST(SongDataModelTest, RoundTripAndDefaults) {
    SongDataModel song;
    EXPECT_EQ(Serialize(song),
              R"({"ID":0,"name":"","author":"","songURL":"","storeID":"","version":0,"pricePrimary":0,)"
              R"("starsToUnlock":0,"maxBPM":0.0,"tickPerTile":0,"speedModifier":0.0,"speedPerStar":[],"type":0})");
    song.ID = 12;
    song.name = "The \"Entertainer\"";
    song.author = "Für";
    song.songURL = "S12.mid";
    song.storeID = "S12";
    song.version = 3;
    song.pricePrimary = 120;
    song.starsToUnlock = -1;
    song.maxBPM = 160.0f;
    song.tickPerTile = 240;
    song.speedModifier = 1.05f;
    song.speedPerStar = {1.0f, 1.1f};
    song.type = SongItemType::New;
    const std::string text = Serialize(song);
    EXPECT_NE(text.find(R"("speedModifier":1.05)"), std::string::npos) << text;
    const auto back = Parse<SongDataModel>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(Serialize(*back), text);
    EXPECT_EQ(back->type, SongItemType::New);
    EXPECT_EQ(back->name, song.name);
}

TEST(StoreDataModelTest, LookupAndRoundTrip) {
    StoreDataModel store;
    EXPECT_EQ(store.GetSongDataModelById(1), nullptr);
    for (int i = 1; i <= 3; ++i) {
        SongDataModel song;
        song.ID = i;
        song.storeID = "S" + std::to_string(i);
        song.type = i == 2 ? SongItemType::Hot : SongItemType::Normal;
        store.listAllSongs.push_back(song);
    }
    SongDataModel duplicate;
    duplicate.ID = 2;
    duplicate.storeID = "second";
    store.listAllSongs.push_back(duplicate);
    store.listHotSongs.push_back(store.listAllSongs[1]);
    store.version = 5;

    ASSERT_NE(store.GetSongDataModelById(2), nullptr);
    EXPECT_EQ(store.GetSongDataModelById(2)->storeID, "S2");  // the first match
    EXPECT_EQ(store.GetSongDataModelById(9), nullptr);
    ASSERT_NE(store.GetSongDataModelByStoreId("second"), nullptr);
    EXPECT_EQ(store.GetSongDataModelByStoreId("second")->ID, 2);
    EXPECT_EQ(store.GetSongDataModelByStoreId("S9"), nullptr);

    const std::string text = Serialize(store);
    EXPECT_EQ(text.rfind(R"({"version":5,"listAllSongs":[)", 0), 0u) << text;
    const auto back = Parse<StoreDataModel>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(Serialize(*back), text);
    ASSERT_EQ(back->listHotSongs.size(), 1u);
    EXPECT_EQ(back->listHotSongs[0].storeID, "S2");

    // A song entry of the wrong kind becomes a default song; the others stay in place.
    const auto mixed = Parse<StoreDataModel>(R"({"listAllSongs":[{"ID":4}, 7, {"ID":5}]})");
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->listAllSongs.size(), 3u);
    EXPECT_EQ(mixed->listAllSongs[1].ID, 0);
    EXPECT_EQ(mixed->listAllSongs[2].ID, 5);
}

class ShippedDataTest : public Testing::KeyfallTest {};

// The shipped configuration must name only real fields (a typo would silently fall back to a
// default) and must survive our own reading and writing unchanged.
TEST_F(ShippedDataTest, ConfigurationAndVersionsUseOnlyKnownFieldsWithUsableValues) {
    for (const char* resource : {"config", "version"}) {
        const auto text = Utils::Resources::LoadText(resource);
        ASSERT_TRUE(text) << resource;
        const Json raw = Json::parse(*text, nullptr, false);
        ASSERT_TRUE(raw.is_object()) << resource;
        Json written;
        if (std::string(resource) == "config")
            to_json(written, *Parse<GameConfigModel>(*text));
        else
            to_json(written, *Parse<GameVersionModel>(*text));
        for (const auto& item : raw.items()) {
            ASSERT_TRUE(written.contains(item.key())) << resource << ": unknown key " << item.key();
            EXPECT_EQ(written[item.key()], item.value()) << resource << ": " << item.key();
        }
    }

    const auto config = Parse<GameConfigModel>(*Utils::Resources::LoadText("config"));
    const auto versions = Parse<GameVersionModel>(*Utils::Resources::LoadText("version"));
    ASSERT_TRUE(config && versions);
    // Stamped like a downloaded copy, so a refresh with the shipped versions skips the download.
    EXPECT_EQ(config->configVersion, versions->config);
    EXPECT_GT(versions->store, 0);  // the song list ignores a catalog of version 0
    EXPECT_GT(config->secondsPerLife, 0);
    EXPECT_GT(config->maxLifeGuestUser, 0);
    EXPECT_GE(config->maxLifeLinkedUser, config->maxLifeGuestUser);
    EXPECT_GE(config->iap_prices.size(), 4u);
    EXPECT_EQ(config->lives_exchange_prices.size(), config->lives_exchange_values.size());
    EXPECT_EQ(config->dailyrewardLives.size(), 7u);
    EXPECT_EQ(config->dailyrewardDiamonds.size(), 7u);
    EXPECT_GE(config->defaultSpeedTable.size(), 6u);
    EXPECT_GT(config->startingPriceToContinue, 1);
    EXPECT_GT(config->maxContinuePerGame, 0);
}

}  // namespace
}  // namespace Quaverly::Keyfall
