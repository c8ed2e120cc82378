#pragma once
// The analytics reporter: the one place that knows event names and parameter keys. Callers
// pass only values; each Log… clears the one parameter map, fills it in a fixed key order and
// hands the event to the platform's analytics service (platform/Analytics.h) while
// usePrimaryAnalytics is set. Nothing in the game reads events back.
#include "core/MonoSingleton.h"
#include "platform/Analytics.h"
#include "platform/Component.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Quaverly::Utils {

class AnalyticsHelper : public Component, public MonoSingleton<AnalyticsHelper> {
public:
    static constexpr const char* EVENT_START_GAME = "Start Level";
    static constexpr const char* EVENT_LEVEL_FISNIHED = "Level Finished";
    static constexpr const char* EVENT_BUY_INGAME_ITEM = "Buy Ingame Item";
    static constexpr const char* EVENT_ITEM_CLICKED = "Click";
    static constexpr const char* EVENT_DAILYREWARD_CLAIMED = "Daily reward";
    static constexpr const char* EVENT_ACHIEVEMENT_CLAIMED = "Claimed";
    static constexpr const char* EVENT_ACHIEVEMENT_UNLOCKED = "Unlocked";
    static constexpr const char* EVENT_PREMIUM_SONG_PURCHASE = "Premium song purchase";
    static constexpr const char* EVENT_SONG_START = "Song start";
    static constexpr const char* EVENT_ACHIEVEMENT_CLAIMED2 = "Achievement claimed";
    static constexpr const char* EVENT_ACHIEVEMENT_CLAIMABLE = "Achievement claimable";
    static constexpr const char* EVENT_OPEN_SCENE = "Open Scene";

    // Switches for other back ends; no event uses them.
    bool useGoogleAnalytics = true;
    bool useFabric = true;
    bool useFacebook = true;
    // Events are sent only while set.
    bool usePrimaryAnalytics = true;

    // The one parameter set, cleared and refilled for every event (kept after a send, or a
    // skipped send, until the next event).
    static inline Analytics::Parameters parameters = Analytics::Parameters::object();

    // Startup, once the configuration is loaded: points the service at the collector setting.
    // Sends nothing.
    void Initialize();
    void LogGameOpened(int32_t numStart);

    void LogOpenScene(std::string_view sceneName);
    void LogClickItem(std::string_view itemID);
    void LogLevelStarted(std::string_view levelName);
    void LogSongstart(std::string_view songName);
    // Only the stars and crowns are sent.
    void LogLevelFinished(std::string_view levelName, int32_t score, int32_t numStar, int32_t crown);
    void LogBuyInGameItem(std::string_view itemType, int32_t quantity, int32_t price);
    void LogBuyPremiumSong(std::string_view songName);
    // `index`: the offer text (date, "_", day index).
    void LogClaimDailyReward(std::string_view index);
    void LogUnlockAchievement(std::string_view achievementID);
    void LogClamiableAchievement(std::string_view achievementName);
    void LogClaimAchievement(std::string_view achievementID);
    void LogClaimedAchievement(std::string_view achievementName);

    // Moves the service's posts on.
    void Update() override;
    double NextFrameDue(double now) const override;

    ~AnalyticsHelper() override;

private:
    friend class MonoSingleton<AnalyticsHelper>;
    AnalyticsHelper() = default;
    void Send(const char* eventName);
};

}  // namespace Quaverly::Utils
