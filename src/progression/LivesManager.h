#pragma once
// The lives service: every run costs one life, and while the player holds fewer than the
// maximum a countdown of `secondsPerLife` seconds runs and adds one life each time it runs out.
// The life count itself belongs to the profile (ProfileHelper); this service owns the
// countdown, its catch-up for the time the game was closed, and the purchase of lives with
// diamonds that the lives popup offers.
//
// The countdown's start is kept in the profile (LastLifeCountdownUnixTimeStamp, Unix seconds
// of the wall clock), so it survives a restart. While a countdown runs, TimeLifeCountDown is
// announced once a second with the seconds remaining (an int32_t payload; 0 with the life).
//
// Use by the screens:
//
//     auto& lives = LivesManager::Instance();
//     if (!lives.CanPlaySong()) { lives.SuggestRechargeLives(); return; }   // opens the popup
//
// The lives popup:
//
//     for (const LivesOffer& offer : lives.LivesOffers()) ...   // one item per offer, in order
//     const LivesPurchase bought = lives.BuyLives(item.livesValue, item.price);
//     if (bought.result == BuyLivesResult::Bought && !bought.trigger.empty())
//         lifeBar.SetTrigger(bought.trigger);                   // "life1" for the first offer
//     // NotEnoughDiamonds: the diamond shop has been asked for and nothing was spent.
//
// The screens set openLivesPopup and openDiamondShop once the screen stack exists; without
// them the request is logged and nothing opens.
#include "core/MessageBus.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Utils {

// One offer of the lives popup: so many lives for so many diamonds.
struct LivesOffer {
    int32_t livesValue = 0;
    int32_t price = 0;
    friend bool operator==(const LivesOffer&, const LivesOffer&) = default;
};

enum class BuyLivesResult {
    Bought,             // lives added, diamonds taken, purchase recorded
    NotEnoughDiamonds,  // nothing changed; the diamond shop was asked for
};

struct LivesPurchase {
    BuyLivesResult result = BuyLivesResult::NotEnoughDiamonds;
    // Position (from 1) of the first offer with the bought number of lives; 0 when none has it.
    int32_t triggerIndex = 0;
    // The life bar's animation trigger for that offer, "life" + triggerIndex; empty when 0.
    std::string trigger;
};

class LivesManager : public Component, public MonoSingleton<LivesManager> {
public:
    // Regeneration time used when the configuration gives none (0 or less).
    static constexpr int32_t DEFAULT_SECONDS_PER_LIFE = 300;
    // Item name of a lives purchase in the analytics record.
    static constexpr const char* PURCHASE_ITEM_TYPE = "life";
    // Prefix of the life bar's animation triggers ("life1" .. "life4").
    static constexpr const char* LIFE_BAR_TRIGGER_PREFIX = "life";
    // Offers used when the configuration lists none: 5/25, 10/45, 20/85, 60/200.
    static const std::vector<LivesOffer>& DEFAULT_OFFERS();

    // Set by the screens: opens the lives popup ("LivesPopup") / the diamond shop ("IAP").
    std::function<void()> openLivesPopup;
    std::function<void()> openDiamondShop;

    // Startup, once the profile is loaded: makes the service's own scheduler (stepping its slow
    // segment once a second), catches up (SetupCountdown) and listens to LifeChanged. A later
    // call catches up again; it does not subscribe twice.
    void Initialize();

    // Adds the lives regenerated since the stored countdown start (up to the maximum) and moves
    // that start on by the time they used up, then resumes the countdown where it stood by the
    // wall clock when the stock is still short. A configured secondsPerLife of 0 or less becomes
    // 300 in the loaded configuration.
    void SetupCountdown();
    // Runs a countdown of `totalSeconds` (any running one is replaced). A full one
    // (secondsPerLife) stores the current wall-clock time as the countdown start; a shorter one
    // resumes a countdown begun earlier and keeps the stored start.
    void StartCountDown(int32_t totalSeconds);
    // On every LifeChanged: a short stock with no countdown running starts a full one. A running
    // countdown is left alone, and adds its life even when the stock is full by then.
    void OnUserLifeChanged(const MessageBus::Message& message);

    // Forwarded from the profile.
    int32_t CurrentLife() const;
    int32_t MaxLife() const;
    // The configured regeneration time, or DEFAULT_SECONDS_PER_LIFE when it is 0 or less.
    int32_t SecondsPerLife() const;

    // True while at least one life is left.
    bool CanPlaySong() const;
    // Opens the lives popup (through openLivesPopup).
    void SuggestRechargeLives();

    // CurrentLife += value, without any bound (`limitbreak` changes nothing); always true.
    bool IncreaseLife(int32_t value, bool limitbreak = false);
    bool ReduceLife() { return IncreaseLife(-1); }
    bool AddLife() { return IncreaseLife(1); }
    void SetLife(int32_t value);

    bool IsCountingDown() const { return isCountingDown; }
    int32_t SecondsRemaining() const { return secondsRemaining; }

    // The popup's offers, in order: the configured lives_exchange_values with their
    // lives_exchange_prices. Without configured values both lists are replaced by the defaults
    // in the loaded configuration. A value without a price is left out (and logged).
    std::vector<LivesOffer> LivesOffers();
    // Buys `livesValue` lives for `price` diamonds: with too few diamonds, asks for the diamond
    // shop and changes nothing; otherwise adds the lives (no cap: the stock may pass the
    // maximum), takes the diamonds and records the purchase for analytics.
    LivesPurchase BuyLives(int32_t livesValue, int32_t price);

    // The one TimeLifeCountDown message, reused for every announcement.
    const std::shared_ptr<MessageBus::Message>& TimeCountDownMessage() const { return timeCountDownMessage; }
    // The service's own scheduler; nullptr before Initialize.
    Scheduler* TimingInstance() const { return timingInstance.get(); }

    ~LivesManager() override;

private:
    friend class MonoSingleton<LivesManager>;
    LivesManager();

    Task C_CountDown();
    // Puts the default offers into the loaded configuration when it lists none.
    static void EnsureOffersConfigured();

    std::unique_ptr<Scheduler> timingInstance;
    bool isCountingDown = false;
    int32_t secondsRemaining = 0;
    std::shared_ptr<MessageBus::Message> timeCountDownMessage;
    TaskHandle countdownTask;
    bool subscribed = false;
};

}  // namespace Quaverly::Utils
