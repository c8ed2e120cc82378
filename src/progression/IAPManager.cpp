/*
 * Turns store answers into diamonds or ad removal in the profile, limits a leftover ad pause at
 * start, and sells catalog songs for diamonds. A package is known by its index, which links its
 * product identifier, configured diamonds and price text. BuyProductID only sends the request; the
 * credit happens in OnStoreOutcome when the answer comes back through the listener. Both kinds of
 * purchase change the profile first and then save it, and store purchases are announced only after
 * that save.
 */
#include "progression/IAPManager.h"

#include "core/MessageBus.h"
#include "core/SaturatingMath.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "data/ScreenState.h"
#include "platform/Log.h"
#include "progression/AchievementState.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"

#include <algorithm>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;

std::string_view StorePackageName(StorePackage package) {
    switch (package) {
        case StorePackage::SmallDiamond: return "SmallDiamond";
        case StorePackage::MediumDiamond: return "MediumDiamond";
        case StorePackage::BigDiamond: return "BigDiamond";
        case StorePackage::RemoveAds: return "RemoveAds";
    }
    // Reached only by a value cast from a number outside the enumeration.
    return "";
}

const std::vector<int32_t>& IAPManager::DEFAULT_IAP_VALUES() {
    static const std::vector<int32_t> values = {120, 250, 800};
    return values;
}

// A configured list is used as it stands, even when it is shorter than the defaults: two values
// leave the third diamond package without an amount, so callers must check the size.
std::vector<int32_t> IAPManager::IapValues() {
    if (GameManager::Exists() && GameManager::Instance().HasGameConfigs()) {
        const auto& values = GameManager::Instance().GameConfigs().iap_values;
        if (!values.empty()) return values;
    }
    return DEFAULT_IAP_VALUES();
}

std::string IAPManager::PriceText(int index) {
    // Negative indexes are refused before the cast below, which would turn them into huge unsigned
    // values.
    if (index < 0 || !GameManager::Exists() || !GameManager::Instance().HasGameConfigs()) return {};
    const auto& prices = GameManager::Instance().GameConfigs().iap_prices;
    return static_cast<size_t>(index) < prices.size() ? prices[static_cast<size_t>(index)] : std::string();
}

std::string IAPManager::ProductID(int index) {
    switch (index) {
        case 0: return DIAMOND_PACKAGE_TIER_1;
        case 1: return DIAMOND_PACKAGE_TIER_2;
        case 2: return DIAMOND_PACKAGE_TIER_3;
        case 3: return REMOVE_ADS;
        default: return {};
    }
}

// Searches through ProductID, so the identifiers are matched to indexes in one place. A new
// package needs a case there and a higher PACKAGE_COUNT to be found here.
int IAPManager::PackageIndex(std::string_view productId) {
    for (int i = 0; i < PACKAGE_COUNT; ++i)
        if (productId == ProductID(i)) return i;
    return -1;
}

IAPManager::~IAPManager() {
    // The listener holds a pointer to this object, so it must be removed before the object goes
    // away.
    if (initialized) Utils::Purchases::SetListener(nullptr);
}

// The profile should be loaded before this call, because outcomes the store has kept can reach
// OnStoreOutcome from within SetListener.
void IAPManager::Initialize() {
    initialized = true;
    Utils::Purchases::SetListener([this](const Utils::PurchaseOutcome& outcome) { OnStoreOutcome(outcome); });
    RestorePurchases(true);
}

// Reports the ad state and changes nothing; the flag only alters the log text.
void IAPManager::RestorePurchases(bool autoRestore) {
    // The desktop store keeps nothing of its own: what stays owned is in the profile already.
    const bool removed = ProfileHelper::Exists() && ProfileHelper::Instance().IsAdsRemoved();
    Log::Info("Purchases restored{}: ads {}", autoRestore ? " at start" : "", removed ? "removed" : "shown");
}

void IAPManager::BuySmallDiamondPackage() { BuyProductID(DIAMOND_PACKAGE_TIER_1); }
void IAPManager::BuyMediumDiamondPackage() { BuyProductID(DIAMOND_PACKAGE_TIER_2); }
void IAPManager::BuyBigDiamondPackage() { BuyProductID(DIAMOND_PACKAGE_TIER_3); }
void IAPManager::BuyRemoveAdsPackage() { BuyProductID(REMOVE_ADS); }

void IAPManager::BuyProductID(const std::string& productId) {
    // A first purchase sets up the listener before the request goes out, so its answer has
    // somewhere to arrive. The identifier is not checked here; an unknown one is turned down in
    // OnStoreOutcome.
    if (!initialized) Initialize();
    Log::Info("Buying {}", productId);
    Utils::Purchases::Current().Buy(productId);
}

std::vector<IAPManager::ProductInfo> IAPManager::GetIAPInfor() const {
    std::vector<ProductInfo> list;
    const auto values = IapValues();
    for (int i = 0; i < PACKAGE_COUNT; ++i) {
        const bool diamonds = i < 3;
        // A diamond package without an amount is left out, so list positions can differ from
        // package indexes: with two configured values, RemoveAds stands at position 2 but keeps
        // package 3. Callers should go by the package field.
        if (diamonds && static_cast<size_t>(i) >= values.size()) continue;
        list.push_back({ProductID(i), static_cast<StorePackage>(i), diamonds ? values[static_cast<size_t>(i)] : 0, PriceText(i)});
    }
    return list;
}

// Failed and unknown purchases are answered first, so the crediting part below works only with an
// index from 0 to 3 and a loaded profile.
void IAPManager::OnStoreOutcome(const Utils::PurchaseOutcome& outcome) {
    const int index = PackageIndex(outcome.productId);
    if (!outcome.purchased) {
        // Listeners get a non-empty reason when the store gives none, since the cancelled text
        // takes its place.
        const std::string reason = outcome.reason.empty() ? Utils::PurchaseOutcome::CANCELLED : outcome.reason;
        Log::Info("Purchase of {} failed: {}", outcome.productId, reason);
        MessageBus::Annouce(Message(MessageBusType::PurchaseFailed, reason));
        return;
    }
    if (index < 0) {
        Log::Error("The store sold an unknown product {}; nothing credited", outcome.productId);
        MessageBus::Annouce(Message(MessageBusType::PurchaseFailed, std::string("unknown product")));
        return;
    }
    auto& profile = ProfileHelper::Instance();
    if (!profile.IsInit()) {
        // Cannot happen once started (the listener is set after the profile loads); keep the
        // purchase rather than credit a profile that is not there.
        Log::Error("Purchase of {} arrived before the profile; kept for later", outcome.productId);
        return;
    }
    if (index == static_cast<int>(StorePackage::RemoveAds)) {
        profile.SetAdsRemoved(true);
    } else {
        // The amount is looked up when the answer arrives, not when the purchase was requested.
        // The sum stops at the integer limit, so a very large balance cannot wrap to a negative
        // one.
        const auto values = IapValues();
        if (static_cast<size_t>(index) < values.size())
            profile.SetCurrentDiamond(Utils::SaturatedAdd(profile.CurrentDiamond(), values[static_cast<size_t>(index)]));
        else
            Log::Error("No diamonds configured for {}", outcome.productId);
    }
    // Written before anything is shown, also during a run (where diamond changes wait).
    profile.PushUserData(true);
    // Counted after the save and before the announcement, so a listener that reads the count finds
    // this purchase included.
    ++purchasesCredited;
    Log::Info("Purchase of {} credited and saved", outcome.productId);
    MessageBus::Annouce(Message(MessageBusType::ProductPurchased, index));
}

void ADInit::Initialize() {
    Log::Info("Initializing ads");
    if (!ProfileHelper::Exists() || !ProfileHelper::Instance().RawUserData()) return;
    // A pause the player asked for lasts across starts. Only a hold beyond the longest one the
    // game gives (the clock was set back, or an edited file) is brought back to it.
    auto& profile = ProfileHelper::Instance();
    // With the limit of 900 seconds and a current time of 1000, a resume time of 5000 is cut to
    // 1900, while 1500 or one already past is left alone.
    const int64_t now = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now());
    if (profile.TimeToResumeAds() > now + LONGEST_HOLD_SECONDS) profile.SetTimeToResumeAds(now + LONGEST_HOLD_SECONDS);
}

SongPurchaseResult SongPurchase::TryToBuySong(const std::string& storeID) {
    auto& profile = ProfileHelper::Instance();
    const auto* song = GameManager::Instance().StoreData().GetSongDataModelByStoreId(storeID);
    auto* bought = profile.ListBoughtSongs();
    // Everything the purchase needs is checked before the first change, so a refusal leaves both
    // the balance and the song list untouched.
    if (!song || !bought || !profile.IsInit()) return SongPurchaseResult::Unavailable;
    if (std::find(bought->begin(), bought->end(), storeID) != bought->end()) return SongPurchaseResult::AlreadyOwned;
    // A balance equal to the price is enough and ends at 0; this check is what keeps the
    // subtraction below from going negative.
    if (profile.CurrentDiamond() < song->pricePrimary) {
        // The callback may be unset, and then nothing opens, but the result is still ShopOpened.
        if (openDiamondShop) openDiamondShop();
        return SongPurchaseResult::ShopOpened;
    }
    bought->push_back(storeID);
    profile.SetCurrentDiamond(profile.CurrentDiamond() - song->pricePrimary);
    Utils::AnalyticsHelper::Instance().LogBuyInGameItem("Song" + storeID, 1, song->pricePrimary);
    if (auto* achievements = AchievementState::Current()) achievements->LogAchievement("numSongPlayed", 1);
    if (IsPremium(song->pricePrimary, song->starsToUnlock)) Utils::AnalyticsHelper::Instance().LogBuyPremiumSong(song->name);
    // One save at the end covers the added song and the reduced balance together; saving between
    // the two steps could store a song not yet paid for.
    profile.PushUserData(true);
    return SongPurchaseResult::Bought;
}

}  // namespace Quaverly::Keyfall
