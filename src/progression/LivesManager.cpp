/*
 * Gives back lives as wall-clock time passes and sells them for diamonds. The life count and the
 * countdown's start time are read from and written to ProfileHelper; this object holds the seconds
 * left, a running flag and the scheduler task. SetupCountdown credits the time already gone by and
 * resumes the rest, then C_CountDown ticks down to the next life. Regeneration goes on through the
 * message bus: a changed life count raises LifeChanged, and OnUserLifeChanged starts the next
 * countdown while the stock is short. The profile has to be loaded before Initialize, or no
 * countdown starts there.
 */
#include "progression/LivesManager.h"

#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "platform/Log.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quaverly::Utils {
namespace {

using Keyfall::GameManager;
using Keyfall::ProfileHelper;
using Bus = MessageBus::MessageBus;

// Callers add in 64 bits and narrow here, so a sum past the int32 range stops at the limit instead
// of wrapping: 2147483647 + 5 stays 2147483647.
int32_t Saturate(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

double UnixNow() { return TimeHelper::DateTimeToUnixTimeStamp(DateTime::UtcNow()); }

MessageBus::MessageHandler LifeChangedHandler(LivesManager* self) {
    return MessageBus::MessageHandler(self, &LivesManager::OnUserLifeChanged);
}

}  // namespace

const std::vector<LivesOffer>& LivesManager::DEFAULT_OFFERS() {
    static const std::vector<LivesOffer> offers{{5, 25}, {10, 45}, {20, 85}, {60, 200}};
    return offers;
}

LivesManager::LivesManager()
    : timeCountDownMessage(std::make_shared<MessageBus::Message>(MessageBus::MessageBusType::TimeLifeCountDown)) {}

LivesManager::~LivesManager() {
    // The bus may be destroyed before this service at shutdown, so it is asked for only while it
    // exists.
    if (subscribed && Bus::Exists())
        Bus::Instance().Unsubscribe(MessageBus::MessageBusType::LifeChanged, LifeChangedHandler(this));
    // The countdown's frame goes with its scheduler, before the state it reads.
    timingInstance.reset();
}

void LivesManager::Initialize() {
    if (!timingInstance) timingInstance = std::make_unique<Scheduler>();
    // The catch-up comes before the subscription, so on the first call the lives it adds are not
    // answered by OnUserLifeChanged with a full countdown; SetupCountdown starts one with the
    // right remainder itself.
    SetupCountdown();
    if (!subscribed) {
        Bus::Instance().Subscribe(MessageBus::MessageBusType::LifeChanged, LifeChangedHandler(this));
        subscribed = true;
    }
}

int32_t LivesManager::SecondsPerLife() const {
    const int32_t configured = GameManager::Instance().GameConfigs().secondsPerLife;
    return configured > 0 ? configured : DEFAULT_SECONDS_PER_LIFE;
}

void LivesManager::SetupCountdown() {
    if (timingInstance && countdownTask) timingInstance->Stop(countdownTask);
    countdownTask = {};
    isCountingDown = false;
    secondsRemaining = 0;

    auto& game = GameManager::Instance();
    if (game.HasGameConfigs() && game.GameConfigs().secondsPerLife <= 0)
        game.EditGameConfigs().secondsPerLife = DEFAULT_SECONDS_PER_LIFE;
    const int32_t perLife = SecondsPerLife();

    auto& profile = ProfileHelper::Instance();
    // Without a profile the stored start reads as 0.0, which would count as time elapsed since
    // 1970.
    if (!profile.IsInit()) {
        Log::Warning("Lives: no profile loaded yet, no countdown");
        return;
    }
    const double now = UnixNow();
    const double start = profile.LastLifeCountdownUnixTimeStamp();
    double elapsed = now - start;
    // A clock set back before the stored start (or a stamp that is no number) earns nothing.
    if (!(elapsed > 0.0)) elapsed = 0.0;

    if (elapsed > 0.0) {
        // Only whole periods earn a life. With 300 seconds per life, 750 elapsed seconds give n =
        // 2; a player at 1 of 5 goes to 3, the start moves on by 600 seconds, and the 150 left
        // over shorten the next countdown to 150.
        const float regenerated = std::floor(static_cast<float>(elapsed) / static_cast<float>(perLife));
        const int64_t n = regenerated >= static_cast<float>(std::numeric_limits<int32_t>::max())
                              ? std::numeric_limits<int32_t>::max()
                              : static_cast<int64_t>(regenerated);
        if (n >= 1) {
            const int64_t life = CurrentLife();
            const int64_t max = MaxLife();
            if (life + n > max) {
                // A stock already above the maximum, as after a purchase, is left as it is rather
                // than cut down to the maximum.
                if (life < max) SetLife(static_cast<int32_t>(max));
                // The stock is full: time spent full regenerates nothing, so no later start may
                // count it again. The next spent life starts a fresh countdown anyway.
                profile.SetLastLifeCountdownUnixTimeStamp(now);
                elapsed = 0.0;
            } else {
                SetLife(static_cast<int32_t>(life + n));
                // The lives just added used up n periods of the stored countdown: move its start
                // past them, or every later start would add the same lives again.
                const double used = static_cast<double>(n) * perLife;
                // Written after SetLife on purpose: on a repeated Initialize the LifeChanged
                // handler may already have started a full countdown and stored the current time,
                // which this puts right.
                profile.SetLastLifeCountdownUnixTimeStamp(start + used);
                // The quotient above was rounded as a float, so the used time can exceed the
                // elapsed time by a fraction; the remainder is kept from going negative.
                elapsed = std::max(0.0, elapsed - used);
            }
        }
    }

    // The fraction of a second is dropped and the argument stays within 0 to perLife. With nothing
    // elapsed, as after the clock was set back, it equals perLife, so StartCountDown also stores a
    // new start.
    if (CurrentLife() < MaxLife()) StartCountDown(perLife - static_cast<int32_t>(std::min<double>(elapsed, perLife)));
}

void LivesManager::StartCountDown(int32_t totalSeconds) {
    if (!timingInstance) timingInstance = std::make_unique<Scheduler>();
    // One countdown at a time: a task still waiting would otherwise go on with the new count.
    if (countdownTask) timingInstance->Stop(countdownTask);
    secondsRemaining = totalSeconds;
    isCountingDown = true;
    if (totalSeconds == SecondsPerLife()) ProfileHelper::Instance().SetLastLifeCountdownUnixTimeStamp(UnixNow());
    countdownTask = timingInstance->Start(C_CountDown(), Segment::SlowUpdate);
}

Task LivesManager::C_CountDown() {
    for (;;) {
        co_await NextFrame();  // the next slow step, once a second
        if (!isCountingDown) co_return;
        --secondsRemaining;
        // A countdown started with 0 seconds reaches -1 on its first step; that also counts as due
        // and is announced as 0.
        const bool lifeDue = secondsRemaining <= 0;
        if (lifeDue) {
            // Must be cleared before IncreaseLife: OnUserLifeChanged starts the next countdown
            // only when none is running, so regeneration would otherwise stop after one life.
            isCountingDown = false;
            secondsRemaining = 0;
        }
        // Stored before IncreaseLife, whose LifeChanged may start the next countdown and refill
        // secondsRemaining; the listeners still get 0 for this life.
        timeCountDownMessage->data = secondsRemaining;
        if (lifeDue) IncreaseLife(1);
        Bus::Annouce(timeCountDownMessage);
        if (lifeDue) co_return;
    }
}

void LivesManager::OnUserLifeChanged(const MessageBus::Message&) {
    if (CurrentLife() < MaxLife() && !isCountingDown) StartCountDown(SecondsPerLife());
}

int32_t LivesManager::CurrentLife() const { return ProfileHelper::Instance().CurrentLife(); }

int32_t LivesManager::MaxLife() const { return ProfileHelper::Instance().MaxLife(); }

bool LivesManager::CanPlaySong() const { return CurrentLife() > 0; }

void LivesManager::SuggestRechargeLives() {
    if (openLivesPopup) openLivesPopup();
    else Log::Warning("Lives: no lives popup to open");
}

bool LivesManager::IncreaseLife(int32_t value, bool /*limitbreak*/) {
    auto& profile = ProfileHelper::Instance();
    profile.SetCurrentLife(Saturate(static_cast<int64_t>(profile.CurrentLife()) + value));
    return true;
}

void LivesManager::SetLife(int32_t value) { ProfileHelper::Instance().SetCurrentLife(value); }

void LivesManager::EnsureOffersConfigured() {
    auto& game = GameManager::Instance();
    if (!game.GameConfigs().lives_exchange_values.empty()) return;
    auto& config = game.EditGameConfigs();
    config.lives_exchange_values.clear();
    // Old prices go too, or they would be paired by index with the default life counts.
    config.lives_exchange_prices.clear();
    for (const LivesOffer& offer : DEFAULT_OFFERS()) {
        config.lives_exchange_values.push_back(offer.livesValue);
        config.lives_exchange_prices.push_back(offer.price);
    }
}

std::vector<LivesOffer> LivesManager::LivesOffers() {
    EnsureOffersConfigured();
    const auto& config = GameManager::Instance().GameConfigs();
    const auto& values = config.lives_exchange_values;
    const auto& prices = config.lives_exchange_prices;
    if (prices.size() < values.size())
        Log::Warning("Lives: {} lives offers but {} prices; offers without a price are left out", values.size(),
                     prices.size());
    std::vector<LivesOffer> offers;
    const size_t count = std::min(values.size(), prices.size());
    offers.reserve(count);
    for (size_t i = 0; i < count; ++i) offers.push_back({values[i], prices[i]});
    return offers;
}

LivesPurchase LivesManager::BuyLives(int32_t livesValue, int32_t price) {
    auto& profile = ProfileHelper::Instance();
    if (profile.CurrentDiamond() < price) {
        if (openDiamondShop) openDiamondShop();
        else Log::Warning("Lives: no diamond shop to open");
        return {BuyLivesResult::NotEnoughDiamonds, 0, {}};
    }
    // Lives are added before the diamonds are taken because SetCurrentDiamond may save the whole
    // profile at once. In the other order that save would hold the payment without the lives.
    IncreaseLife(livesValue);
    profile.SetCurrentDiamond(Saturate(static_cast<int64_t>(profile.CurrentDiamond()) - price));

    LivesPurchase purchase{BuyLivesResult::Bought, 0, {}};
    EnsureOffersConfigured();
    const auto& values = GameManager::Instance().GameConfigs().lives_exchange_values;
    const auto found = std::find(values.begin(), values.end(), livesValue);
    if (found != values.end()) {
        // With the default offers, 20 lives are found at index 2, which gives triggerIndex 3 and
        // the trigger "life3".
        purchase.triggerIndex = static_cast<int32_t>(found - values.begin()) + 1;
        purchase.trigger = LIFE_BAR_TRIGGER_PREFIX + std::to_string(purchase.triggerIndex);
    }
    AnalyticsHelper::Instance().LogBuyInGameItem(PURCHASE_ITEM_TYPE, livesValue, price);
    return purchase;
}

}  // namespace Quaverly::Utils
