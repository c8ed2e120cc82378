#include "data/GameConfigModel.h"

#include "data/JsonFields.h"

namespace Quaverly::Keyfall {

// Declaration order: it is also the order of the keys in the written JSON.
#define KEYFALL_CONFIG_FIELDS(F)                                                                   \
    F(configVersion) F(TIME_DISCONNECT_ALLOW) F(ONLINE_URL_SERVER) F(maxLifeLinkedUser)           \
    F(maxLifeGuestUser) F(secondsPerLife) F(sessionTime) F(rubyForOnline) F(pecentRewardOnline)   \
    F(onesignal_app_id) F(google_project_id) F(adsInterval) F(priorityMopub) F(indexNativeAds)    \
    F(flagOnline) F(videoAdsReward) F(iap_values) F(iap_prices) F(lives_exchange_values)          \
    F(lives_exchange_prices) F(ga_ids) F(showFullscreenAds) F(adsMessages) F(adsImages) F(adsURL) \
    F(eventsURL) F(storeDataURL) F(achievementPropertiesURL) F(achievementURL) F(localizationURL) \
    F(maxDiamondPerGame) F(diamondChance) F(maxContinuePerGame) F(startingPriceToContinue)       \
    F(scoreToDropDiamond) F(speedToDropDiamond) F(TIME_SYNC_LIMIT) F(onlineChallenge)             \
    F(dailyrewardLives) F(dailyrewardDiamonds) F(defaultSpeedTable) F(enableTips) F(tipsKey)      \
    F(ratingCondition) F(urlCrossPromotion) F(crossPromotionIngame) F(crossDefault)               \
    F(enableNativeAdsHomeScreen)

void to_json(nlohmann::ordered_json& json, const GameConfigModel& config) {
    json = nlohmann::ordered_json::object();
#define F(field) JsonFields::Write(json, #field, config.field);
    KEYFALL_CONFIG_FIELDS(F)
#undef F
}

void from_json(const nlohmann::ordered_json& json, GameConfigModel& config) {
    config = GameConfigModel{};
#define F(field) JsonFields::Read(json, #field, config.field);
    KEYFALL_CONFIG_FIELDS(F)
#undef F
}

}  // namespace Quaverly::Keyfall
