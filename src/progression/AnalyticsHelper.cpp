/*
 * Turns happenings in the game into named analytics events. The event methods build a fresh object
 * in the shared parameters member, fill in their fields and call Send, which passes it to
 * Analytics if reporting is switched on. Initialize has to set the collector's address from the
 * settings, and Update must keep being called so that running posts are polled.
 */
#include "progression/AnalyticsHelper.h"

#include "core/Settings.h"
#include "platform/Log.h"

namespace Quaverly::Utils {

// Posts still running belong to this process only; the next reporter starts clean.
AnalyticsHelper::~AnalyticsHelper() { Analytics::Reset(); }

void AnalyticsHelper::Initialize() { Analytics::SetCollectorURL(GameSettings::Instance().analyticsCollectorURL); }

// Goes to the log only; no event is sent.
void AnalyticsHelper::LogGameOpened(int32_t numStart) { Log::Info("Game opened, start number {}", numStart); }

void AnalyticsHelper::Update() { Analytics::Poll(); }
// While posts are pending a frame is due at once, so that Update gets to poll them; otherwise this
// asks for none.
double AnalyticsHelper::NextFrameDue(double now) const { return Analytics::PendingPosts() > 0 ? now : NEVER; }

// With reporting off the event is dropped, not kept for later.
void AnalyticsHelper::Send(const char* eventName) {
    if (!usePrimaryAnalytics) return;
    Analytics::LogEvent(eventName, parameters);
}

void AnalyticsHelper::LogOpenScene(std::string_view sceneName) {
    // Starting from an empty object keeps fields of the previous event out of this one.
    parameters = Analytics::Parameters::object();
    parameters["Scene name"] = sceneName;
    Send(EVENT_OPEN_SCENE);
}

void AnalyticsHelper::LogClickItem(std::string_view itemID) {
    parameters = Analytics::Parameters::object();
    parameters["item"] = itemID;
    Send(EVENT_ITEM_CLICKED);
}

void AnalyticsHelper::LogLevelStarted(std::string_view levelName) {
    parameters = Analytics::Parameters::object();
    parameters["Song name"] = levelName;
    Send(EVENT_START_GAME);
}

// The key here is "Song_name", while LogLevelStarted uses "Song name" and LogBuyPremiumSong
// "song_name". To a reader of the events these are three different keys, so renaming one splits
// its data.
void AnalyticsHelper::LogSongstart(std::string_view songName) {
    parameters = Analytics::Parameters::object();
    parameters["Song_name"] = songName;
    Send(EVENT_SONG_START);
}

// The first two arguments are not sent; only stars and crowns are.
void AnalyticsHelper::LogLevelFinished(std::string_view, int32_t, int32_t numStar, int32_t crown) {
    parameters = Analytics::Parameters::object();
    parameters["stars"] = numStar;
    parameters["crowns"] = crown;
    Send(EVENT_LEVEL_FISNIHED);
}

void AnalyticsHelper::LogBuyInGameItem(std::string_view itemType, int32_t quantity, int32_t price) {
    parameters = Analytics::Parameters::object();
    parameters["Item Type"] = itemType;
    parameters["Quantity"] = quantity;
    parameters["Price"] = price;
    Send(EVENT_BUY_INGAME_ITEM);
}

void AnalyticsHelper::LogBuyPremiumSong(std::string_view songName) {
    parameters = Analytics::Parameters::object();
    parameters["song_name"] = songName;
    Send(EVENT_PREMIUM_SONG_PURCHASE);
}

// The day arrives as text and is sent as text, not as a number.
void AnalyticsHelper::LogClaimDailyReward(std::string_view index) {
    parameters = Analytics::Parameters::object();
    parameters["Day"] = index;
    Send(EVENT_DAILYREWARD_CLAIMED);
}

void AnalyticsHelper::LogUnlockAchievement(std::string_view achievementID) {
    parameters = Analytics::Parameters::object();
    parameters["achievement"] = achievementID;
    Send(EVENT_ACHIEVEMENT_UNLOCKED);
}

// Sends under "Name of the achievement", where LogUnlockAchievement uses "achievement".
void AnalyticsHelper::LogClamiableAchievement(std::string_view achievementName) {
    parameters = Analytics::Parameters::object();
    parameters["Name of the achievement"] = achievementName;
    Send(EVENT_ACHIEVEMENT_CLAIMABLE);
}

void AnalyticsHelper::LogClaimAchievement(std::string_view achievementID) {
    parameters = Analytics::Parameters::object();
    parameters["achievement"] = achievementID;
    Send(EVENT_ACHIEVEMENT_CLAIMED);
}

// A separate event from the one LogClaimAchievement sends, with its own name and key.
void AnalyticsHelper::LogClaimedAchievement(std::string_view achievementName) {
    parameters = Analytics::Parameters::object();
    parameters["Name of the achievement"] = achievementName;
    Send(EVENT_ACHIEVEMENT_CLAIMED2);
}

}  // namespace Quaverly::Utils
