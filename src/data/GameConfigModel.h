#pragma once
// The tunable game configuration, shipped as JSON and refreshable from a server. Readers take
// the fields directly and apply their own fallbacks (an empty list stands for "not given").
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

struct GameConfigModel {
    int32_t configVersion = 0;  // 0 means never downloaded: always out of date
    int64_t TIME_DISCONNECT_ALLOW = 3600;
    std::string ONLINE_URL_SERVER;
    int32_t maxLifeLinkedUser = 0;  // lives cap for a profile linked to the social account
    int32_t maxLifeGuestUser = 0;   // lives cap otherwise
    int32_t secondsPerLife = 0;     // regeneration time of one life (below 1: 300)
    int32_t sessionTime = 30;
    int32_t rubyForOnline = 2;  // diamonds needed to open the online room
    float pecentRewardOnline = 1.0f;
    std::string onesignal_app_id;
    std::string google_project_id;
    float adsInterval = 0.0f;
    std::vector<bool> priorityMopub;
    std::vector<int32_t> indexNativeAds;  // positions of advertisement items in the song list
    bool flagOnline = true;               // false hides the online entry of the top bar
    int32_t videoAdsReward = 0;           // diamonds per watched reward video; 0 hides the offer
    std::vector<int32_t> iap_values;      // diamonds per shop package
    std::vector<std::string> iap_prices;  // shown price per package; entry 3 = remove ads
    std::vector<int32_t> lives_exchange_values;  // lives per exchange offer
    std::vector<int32_t> lives_exchange_prices;  // diamond price per exchange offer
    std::vector<std::string> ga_ids;
    std::vector<bool> showFullscreenAds;  // first entry true: the home screen's own ad popup
    std::vector<std::string> adsMessages;
    std::vector<std::string> adsImages;
    std::vector<std::string> adsURL;
    std::string eventsURL;
    std::string storeDataURL;  // address of the song catalog CSV
    std::string achievementPropertiesURL;
    std::string achievementURL;
    std::string localizationURL;
    int32_t maxDiamondPerGame = 0;        // most diamond tiles in one run
    float diamondChance = 0.0f;           // chance that an eligible new tile carries a diamond
    int32_t maxContinuePerGame = 0;       // continues allowed per run
    int32_t startingPriceToContinue = 0;  // the n-th continue costs this to the power n
    int32_t scoreToDropDiamond = 0;       // score from which diamond tiles may appear
    float speedToDropDiamond = 0.0f;      // speed from which diamond tiles may appear
    float TIME_SYNC_LIMIT = 0.1f;
    bool onlineChallenge = true;
    std::vector<int32_t> dailyrewardLives;     // daily reward lives, by day
    std::vector<int32_t> dailyrewardDiamonds;  // daily reward diamonds, by day
    std::vector<float> defaultSpeedTable;      // speed table of songs that have none
    bool enableTips = false;                   // shows a tip on the home screen
    std::vector<std::string> tipsKey;          // localization keys of the tips
    int32_t ratingCondition = 0;  // in-game rating prompt threshold; <= 0: the screen's default
    std::vector<std::string> urlCrossPromotion;
    std::vector<std::string> crossPromotionIngame;
    std::string crossDefault;
    bool enableNativeAdsHomeScreen = false;
};

void to_json(nlohmann::ordered_json& json, const GameConfigModel& config);
void from_json(const nlohmann::ordered_json& json, GameConfigModel& config);

}  // namespace Quaverly::Keyfall
