/*
 * Runs the popups that give or sell things: the daily reward, the diamond shop, the ad pause and
 * the confirmation dialog of the test store. They share the player's profile, which holds
 * diamonds, lives, the last daily claim and the time until which videos are held back. A daily
 * offer passes as one text from CheckDailyReward through the popup to the claimed item, which
 * stores it as the new claim. A purchase starts with a call to IAPManager and a loading overlay;
 * its answer comes later over the message bus, so the shop and the ad pause listen only between
 * OnActivated and OnDeactivated.
 */
#include "screens/EconomyScreens.h"

#include "achievements/AchievementHelper.h"
#include "core/SaturatingMath.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "platform/Ads.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"
#include "screens/SceneManager.h"

#include <algorithm>
#include <limits>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;
using Utils::AnalyticsHelper;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

namespace {
// In seconds: the hold arithmetic below counts a minute as 60.
int64_t NowEpoch() { return Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now()); }
}  // namespace

// ---- daily reward -----------------------------------------------------------------------------

void CheckDailyReward() {
    // One reading of the clock serves both the reset and the offer, so around midnight they cannot
    // work with different days. The reset comes first because the function returns early when
    // there is nothing to offer.
    const auto now = Utils::DateTime::Now();
    ResetDailyReward(now);
    // The claim the profile holds was saved with the reward it paid; the preference is only
    // newer when that save failed, and is read for profiles of older games.
    std::string stored = ProfileHelper::Exists() ? ProfileHelper::Instance().DailyRewardClaim() : std::string();
    if (stored.empty()) stored = Utils::PlayerPrefs::GetString(DailyRewardRules::PREF_DAILY_REWARD, "");
    const auto decision = DailyRewardRules::Decide(stored, now);
    if (!decision.offer) return;
    // The popup hands this text on to its items, and a claim writes it back unchanged, so it
    // becomes the stored value that the next Decide reads.
    SceneManager::Instance().OpenPopup(Scenes::DailyRewardPopUp, decision.offerText);
}

// When the user data is not loaded yet, nothing is reset and the saved date stays as it was, so a
// later call on the same day can still do the work.
void ResetDailyReward(const Utils::DateTime& localNow) {
    // Once per calendar day, whether or not a reward is offered or claimed: a second start of
    // the same day keeps the day's progress. The date is saved with the state it reset.
    if (!AchievementHelper::Exists() || !ProfileHelper::Exists() || !ProfileHelper::Instance().RawUserData()) return;
    auto& profile = ProfileHelper::Instance();
    const std::string today = DailyRewardRules::FormatDate(localNow);
    // Only equality is tested, so a clock set back to an earlier date also counts as a new day.
    if (profile.DailyAchievementsDate() == today) return;
    AchievementHelper::Instance().ResetAchievementsWithTag(AchievementHelper::DAILY_TAG);
    profile.SetDailyAchievementsDate(today);
    profile.PushUserData(true);
}

void DailyRewardItemView::InitUI(DailyRewardType dailyType, const std::string& offer, int dayindex) {
    type = dailyType;
    dayAndIndex = offer;
    lblDate->SetText(Tr("pu_daily_day") + std::to_string(dayindex + 1));
    // Both icons return to their bound places first, since an earlier call may have left one of
    // them in the middle.
    diamondObj->position.x = diamondX;
    heartObj->position.x = heartX;
    diamondObj->SetActive(diamondReward != 0);
    heartObj->SetActive(liveReward != 0);
    // An icon alone moves to the middle of the pair's place: the heart (the right one) to the
    // left, the diamond to the right.
    const float middle = (diamondX + heartX) * 0.5f;
    // With the icons bound at x = 40 and x = 100, a day of diamonds only shows its diamond at 70,
    // and a day of lives only shows its heart there.
    if (diamondReward != 0) lblDiamond->SetText("x" + std::to_string(diamondReward));
    else heartObj->position.x = middle;
    if (liveReward != 0) lblHeart->SetText("x" + std::to_string(liveReward));
    else diamondObj->position.x = middle;
    blurBG->SetActive(dailyType == DailyRewardType::Unclaimable);
    completedClaim->SetActive(dailyType == DailyRewardType::Claimed);
    btnClaim->SetActive(dailyType == DailyRewardType::Claimable);
}

void DailyRewardItemView::Claim() {
    // TakeClaim stands last because it uses up the popup's single claim: a call on a day that is
    // not claimable must fail before reaching it.
    if (type != DailyRewardType::Claimable || !popup || !popup->TakeClaim()) return;
    auto& profile = ProfileHelper::Instance();
    // The claim and what it pays reach the disk in one write of the profile: a crash leaves
    // either both or neither, so the reward can never be paid twice.
    profile.SetDailyRewardClaim(dayAndIndex);
    // The sums stop at the limit of the type, so a very rich player does not wrap round to a
    // negative balance.
    profile.SetCurrentLife(Utils::SaturatedAdd(profile.CurrentLife(), liveReward));
    profile.SetCurrentDiamond(Utils::SaturatedAdd(profile.CurrentDiamond(), diamondReward));
    // The lives are kept even when the diamonds did not change (a day of lives only).
    profile.PushUserData(true);
    // Also kept where older games looked for it.
    Utils::PlayerPrefs::SetString(DailyRewardRules::PREF_DAILY_REWARD, dayAndIndex);
    Utils::PlayerPrefs::Save();
    AnalyticsHelper::Instance().LogClaimDailyReward(dayAndIndex);
    SceneManager::Instance().CloseScene();
}

void DailyRewardPopUp::Bind(Binder& b) {
    b.Bind(btnClose, "btnClose");
    // Emptied first, so a second Bind does not append another seven days to the list.
    listDailyItem.clear();
    for (int i = 1; i <= 7; ++i) {
        DailyRewardItemView item;
        const std::string day = "day" + std::to_string(i);
        b.Bind(item.root, day);
        b.Bind(item.blurBG, day + "/blurBG");
        b.Bind(item.completedClaim, day + "/completedClaim");
        b.Bind(item.btnClaim, day + "/btnClaimDay" + std::to_string(i));
        b.Bind(item.lblDiamond, day + "/lblDiamond");
        b.Bind(item.lblHeart, day + "/lblHeart");
        b.Bind(item.diamondObj, day + "/diamondObj");
        b.Bind(item.heartObj, day + "/heartObj");
        b.Bind(item.lblDate, day + "/lblDate");
        listDailyItem.push_back(item);
    }
    if (!b.Ok()) return;
    // Done in a second loop because the list may move its items while it grows. The handlers
    // capture the index and look the item up at the click, so they hold no address of an item. The
    // loop reads through the bound nodes and therefore needs the Ok check before it.
    for (size_t i = 0; i < listDailyItem.size(); ++i) {
        auto& item = listDailyItem[i];
        item.popup = this;
        // Taken before InitUI has moved an icon; these values are the places it later returns to.
        item.diamondX = item.diamondObj->position.x;
        item.heartX = item.heartObj->position.x;
        item.btnClaim->onClick = [this, i] { listDailyItem[i].Claim(); };
    }
    btnClose->onClick = [this] { ClosePopUp(); };
}

void DailyRewardPopUp::OnSetData(const std::any& data) {
    const auto* text = std::any_cast<std::string>(&data);
    stringDateAndIndex = text ? *text : std::string();
    // A text that yields no day index counts as day index 0, which makes the first day claimable.
    dayIndex = DailyRewardRules::ParseDayIndex(stringDateAndIndex).value_or(0);
    claimTaken = false;
    InitUI();
}

void DailyRewardPopUp::OnActivated() { claimTaken = false; }

void DailyRewardPopUp::InitUI() {
    const auto diamonds = DailyRewardRules::Diamonds();
    const auto lives = DailyRewardRules::Lives();
    for (size_t i = 0; i < listDailyItem.size(); ++i) {
        auto& item = listDailyItem[i];
        // Where a reward table is shorter than the list, the item keeps the amount it already
        // holds.
        if (i < diamonds.size()) item.diamondReward = diamonds[i];
        if (i < lives.size()) item.liveReward = lives[i];
        const int index = static_cast<int>(i);
        // With dayIndex 2, days 1 and 2 show as claimed, day 3 can be claimed and days 4 to 7 are
        // still covered.
        const DailyRewardType type = index < dayIndex    ? DailyRewardType::Claimed
                                     : index == dayIndex ? DailyRewardType::Claimable
                                                         : DailyRewardType::Unclaimable;
        item.InitUI(type, stringDateAndIndex, index);
    }
}

// Gives the claim to the first caller only; a second press before the popup has closed gets false
// and pays nothing.
bool DailyRewardPopUp::TakeClaim() {
    if (claimTaken) return false;
    claimTaken = true;
    return true;
}

void DailyRewardPopUp::ClosePopUp() { SceneManager::Instance().CloseScene(); }

// ---- diamond shop -----------------------------------------------------------------------------

void DiamondIAPItem::InitUI() {
    // The package's enum value is its index in the value table. A package beyond the table hides
    // its button, and a later call with a longer table shows it again, which is why the visible
    // case sets the button active too.
    const auto values = IAPManager::IapValues();
    const auto index = static_cast<size_t>(diamondPackage);
    if (index >= values.size()) {
        button->SetActive(false);
        return;
    }
    button->SetActive(true);
    lblQuantityDiamond->SetText("x" + std::to_string(values[index]));
    // A package without a configured price shows no price rather than a wrong one.
    lblAmount->SetText(IAPManager::PriceText(static_cast<int>(index)));
}

void DiamondIAPItem::BuyDiamond() {
    if (IPAControl) IPAControl->BuyDiamondPackage(diamondPackage);
    AnalyticsHelper::Instance().LogClickItem("Try to buy diamond package " + std::string(StorePackageName(diamondPackage)));
}

void InAppPurchasePopUp::Bind(Binder& b) {
    b.Bind(lbCurrentDiamond, "lbCurrentDiamond");
    b.Bind(lblDiamondReward, "lblDiamondReward");
    b.Bind(diamondpackageEffect, "diamondpackageEffect");
    b.Bind(priceNoAds, "priceNoAds");
    b.Bind(isPuschased, "isPuschased");
    b.Bind(btnBuyNoAds, "btnBuyNoAds");
    b.Bind(btnVideo, "btnVideo");
    b.Bind(btnNoAdsItem, "btnNoAdsItem");
    b.Bind(btnClose, "btnClose");
    b.Bind(purchaseSparkles, "purchaseSparkles");
    items.clear();
    for (int i = 0; i < 3; ++i) {
        DiamondIAPItem item;
        const std::string name = "package" + std::to_string(i);
        // The number in the node's name is also the enum value, so package0 to package2 in the
        // layout must keep the order of StorePackage.
        item.diamondPackage = static_cast<StorePackage>(i);
        b.Bind(item.button, name);
        b.Bind(item.lblQuantityDiamond, name + "/lblQuantityDiamond");
        b.Bind(item.lblAmount, name + "/lblAmount");
        items.push_back(item);
    }
    if (!b.Ok()) return;
    for (size_t i = 0; i < items.size(); ++i) {
        items[i].IPAControl = this;
        items[i].button->onClick = [this, i] { items[i].BuyDiamond(); };
    }
    btnVideo->onClick = [this] { ShowVideoAds(); };
    btnNoAdsItem->onClick = [this] { NoAdsItemClick(); };
    btnBuyNoAds->onClick = [this] { BuyRemoveAds(); };
    btnClose->onClick = [this] { CloseThisPopUp(); };
    // The count of seconds without a video starts when the popup is bound, and starts over in
    // ShowVideoAds.
    counterStart = NowEpoch();
}

void InAppPurchasePopUp::OnShown() {
    const int32_t reward = VideoRewardDiamonds();
    lblDiamondReward->SetText("x" + std::to_string(reward));
    priceNoAds->SetText(IAPManager::PriceText(static_cast<int>(StorePackage::RemoveAds)));
    for (auto& item : items) item.InitUI();
}

// Redraws what may have changed while the popup was inactive, then starts listening. Each
// subscription here needs its counterpart in OnDeactivated, because the handlers point at this
// object.
void InAppPurchasePopUp::OnActivated() {
    RefreshRemoveAds();
    for (auto& item : items) item.InitUI();
    lbCurrentDiamond->SetText(std::to_string(ProfileHelper::Instance().CurrentDiamond()));
    auto& bus = MessageBus::Instance();
    bus.Subscribe(MessageBusType::DiamondChanged, MessageHandler(this, &InAppPurchasePopUp::OnDiamondChanged));
    bus.Subscribe(MessageBusType::ProductPurchased, MessageHandler(this, &InAppPurchasePopUp::OnProductPurchased));
    bus.Subscribe(MessageBusType::PurchaseFailed, MessageHandler(this, &InAppPurchasePopUp::OnProductPurchasedFailed));
}

void InAppPurchasePopUp::OnDeactivated() {
    if (!MessageBus::Exists()) return;
    auto& bus = MessageBus::Instance();
    // A handler built from the same object and method stands for the one given to Subscribe, so
    // both lists must name the same pairs.
    bus.Unsubscribe(MessageBusType::DiamondChanged, MessageHandler(this, &InAppPurchasePopUp::OnDiamondChanged));
    bus.Unsubscribe(MessageBusType::ProductPurchased, MessageHandler(this, &InAppPurchasePopUp::OnProductPurchased));
    bus.Unsubscribe(MessageBusType::PurchaseFailed, MessageHandler(this, &InAppPurchasePopUp::OnProductPurchasedFailed));
}

void InAppPurchasePopUp::RefreshRemoveAds() {
    // The bought package is kept in the profile, so the item shows it is owned.
    const bool owned = ProfileHelper::Instance().IsAdsRemoved();
    isPuschased->SetActive(owned);
    btnBuyNoAds->SetActive(!owned);
}

// The label and the payout both ask here, so they use the same rule: a configured amount above
// zero wins; a missing, zero or negative one gives way to the constant.
int32_t InAppPurchasePopUp::VideoRewardDiamonds() {
    const int32_t configured = GameManager::Instance().HasGameConfigs() ? GameManager::Instance().GameConfigs().videoAdsReward : 0;
    return configured > 0 ? configured : VIDEO_REWARD_DIAMONDS;
}

void InAppPurchasePopUp::BuyDiamondPackage(StorePackage diamondsize) {
    auto& iap = IAPManager::Instance();
    switch (diamondsize) {
        case StorePackage::SmallDiamond:
            Log::Info("Buy small diamond package");
            iap.BuySmallDiamondPackage();
            break;
        case StorePackage::MediumDiamond:
            Log::Info("Buy medium diamond package");
            iap.BuyMediumDiamondPackage();
            break;
        case StorePackage::BigDiamond:
            Log::Info("Buy big diamond package");
            iap.BuyBigDiamondPackage();
            break;
        default: Log::Error("No diamond package {}", static_cast<int>(diamondsize)); break;
    }
    SceneManager::Instance().SetLoadingVisible(true);
}

void InAppPurchasePopUp::BuyRemoveAds() {
    Log::Info("Buy remove ads package");
    IAPManager::Instance().BuyRemoveAdsPackage();
    // Either purchase message takes the overlay down again, in OnProductPurchased or
    // OnProductPurchasedFailed.
    SceneManager::Instance().SetLoadingVisible(true);
}

void InAppPurchasePopUp::CountSinceLastVideo() {
    // A clock set back gives 0 instead of a negative count, and a very long span is cut to what
    // the 32-bit field can hold.
    const int64_t since = std::max<int64_t>(0, NowEpoch() - counterStart);
    lastRewardedAdsShown = static_cast<int32_t>(std::min<int64_t>(since, std::numeric_limits<int32_t>::max()));
}

// True means the hold is still on and the player has been told so. Without a profile the resume
// time is 0, which lies in the past, so nothing is held back.
bool RewardedVideoHeldBack() {
    const int64_t now = NowEpoch();
    const int64_t resume = ProfileHelper::Exists() ? ProfileHelper::Instance().TimeToResumeAds() : 0;
    // A video may come a minute before the hold ends (the one-a-minute rule of the buttons).
    const int64_t wait = resume - 60 - now;
    if (wait <= 0) return false;
    // Rounded up to whole minutes: a hold that ends 200 seconds from now leaves a wait of 140, and
    // (140 + 59) / 60 gives 3.
    const int64_t minutes = std::max<int64_t>(1, (wait + 59) / 60);
    std::string text = Tr("video_held_back");
    // A translation without the placeholder is shown as it is, with no number.
    if (const auto at = text.find("{0}"); at != std::string::npos) text.replace(at, 3, std::to_string(minutes));
    MessageBoxDataModel box(text, [] {});
    box.messageYes = Tr("btn_ok");
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
    return true;
}

void InAppPurchasePopUp::ShowVideoAds() {
    auto& profile = ProfileHelper::Instance();
    const int64_t now = NowEpoch();
    const int64_t t = profile.TimeToResumeAds();
    CountSinceLastVideo();
    // The same limit as in RewardedVideoHeldBack, whose wait is zero or less exactly when t <= now
    // + 60. A hold that ends in 60 seconds lets the video through, one that ends in 61 does not.
    if (t <= now + 60) {
        Utils::Ads::Current().ShowRewardedVideo([this](bool completed) {
            if (!completed) return;
            auto& p = ProfileHelper::Instance();
            // The balance is read when the video ends and not at the click, so diamonds gained or
            // spent in between are kept. The callback uses this popup, which therefore has to
            // outlive the video.
            p.SetCurrentDiamond(Utils::SaturatedAdd(p.CurrentDiamond(), VideoRewardDiamonds()));
            OnViewedAds();
        });
        // The hold starts with the request, so a video that is broken off uses up the turn as
        // well.
        profile.SetTimeToResumeAds(now + VIDEO_HOLD_SECONDS);
        lastRewardedAdsShown = 0;
        counterStart = now;
        return;
    }
    // Reached only while the hold has more than a minute to run. With 600 seconds counted and a
    // hold that ends in 300, this press moves the resume time to now and shows no video; the next
    // press then passes the first test.
    if (lastRewardedAdsShown >= 600 && t <= now + 10 * 60) {
        profile.SetTimeToResumeAds(now);
        lastRewardedAdsShown = 0;
        counterStart = now;
        return;
    }
    RewardedVideoHeldBack();  // says how long the wait is
}

void InAppPurchasePopUp::NoAdsItemClick() { SceneManager::Instance().OpenPopup(Scenes::RemoveAdsPopUp); }

void InAppPurchasePopUp::CloseThisPopUp() { SceneManager::Instance().CloseScene(); }

void InAppPurchasePopUp::OnViewedAds() {
    diamondpackageEffect->SetTrigger("d0");
    purchaseSparkles->Emit();
}

void InAppPurchasePopUp::OnDiamondChanged(const Message&) {
    lbCurrentDiamond->SetText(std::to_string(ProfileHelper::Instance().CurrentDiamond()));
}

void InAppPurchasePopUp::OnProductPurchased(const Message& message) {
    // Comes before the data is looked at, so a message with an unknown payload still takes the
    // overlay down.
    SceneManager::Instance().SetLoadingVisible(false);
    // The cast matches the exact type only, so the sender has to put a plain int in the message.
    const int* index = std::any_cast<int>(&message.data);
    if (!index) return;
    // The diamonds were credited (and saved) by the purchase service; here only what shows it.
    switch (*index) {
        case 0: diamondpackageEffect->SetTrigger("d1"); break;
        case 1: diamondpackageEffect->SetTrigger("d2"); break;
        case 2: diamondpackageEffect->SetTrigger("d3"); break;
        // This package changes no diamonds, so it returns before the sparkles and the balance.
        case 3: RefreshRemoveAds(); return;
        default: return;
    }
    purchaseSparkles->Emit();
    lbCurrentDiamond->SetText(std::to_string(ProfileHelper::Instance().CurrentDiamond()));
}

void InAppPurchasePopUp::OnProductPurchasedFailed(const Message& message) {
    SceneManager::Instance().SetLoadingVisible(false);
    // A purchase that did not go through says so, and that the player paid nothing; one the
    // player called off needs no word.
    const auto* reason = std::any_cast<std::string>(&message.data);
    // A payload that is not a string gives no reason, and the failure is then shown like any
    // other.
    if (reason && *reason == Utils::PurchaseOutcome::CANCELLED) return;
    MessageBoxDataModel box(Tr("shop_purchase_failed"), [] {});
    box.messageYes = Tr("btn_ok");
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
}

// ---- ad postponement --------------------------------------------------------------------------

void RemoveAdsPopUp::Bind(Binder& b) {
    b.Bind(lbPriceNoAdsItem, "lbPriceNoAdsItem");
    b.Bind(isPuschased, "isPuschased");
    b.Bind(btnBuyNoAds, "btnBuyNoAds");
    b.Bind(btnPostpone, "btnPostpone");
    b.Bind(btnClose, "btnClose");
    if (!b.Ok()) return;
    btnPostpone->onClick = [this] { OnPostponeAdsClicked(); };
    btnBuyNoAds->onClick = [this] { OnBuyRemoveAdsClicked(); };
    btnClose->onClick = [this] { ClosePopUp(); };
}

void RemoveAdsPopUp::OnActivated() {
    InitUI();
    auto& bus = MessageBus::Instance();
    // One handler takes both answers, since both need the overlay down and the popup redrawn; it
    // tells them apart by the message type.
    bus.Subscribe(MessageBusType::ProductPurchased, MessageHandler(this, &RemoveAdsPopUp::OnPurchaseAnswered));
    bus.Subscribe(MessageBusType::PurchaseFailed, MessageHandler(this, &RemoveAdsPopUp::OnPurchaseAnswered));
}

void RemoveAdsPopUp::OnDeactivated() {
    if (!MessageBus::Exists()) return;
    auto& bus = MessageBus::Instance();
    bus.Unsubscribe(MessageBusType::ProductPurchased, MessageHandler(this, &RemoveAdsPopUp::OnPurchaseAnswered));
    bus.Unsubscribe(MessageBusType::PurchaseFailed, MessageHandler(this, &RemoveAdsPopUp::OnPurchaseAnswered));
}

void RemoveAdsPopUp::InitUI() {
    // Pausing is free; removing ads for good is the shop's package at its price, offered here too.
    const bool removed = ProfileHelper::Instance().IsAdsRemoved();
    // In this popup the label text says that ads are removed, so isPuschased stays hidden in both
    // cases.
    isPuschased->SetActive(false);
    btnBuyNoAds->SetActive(!removed);
    lbPriceNoAdsItem->SetText(removed ? Tr("noads_removed")
                                      : Tr("shop_noads") + ": " + IAPManager::PriceText(static_cast<int>(StorePackage::RemoveAds)));
}

void RemoveAdsPopUp::OnBuyRemoveAdsClicked() {
    AnalyticsHelper::Instance().LogClickItem("Remove ads in SETTING: buy");
    IAPManager::Instance().BuyRemoveAdsPackage();
    SceneManager::Instance().SetLoadingVisible(true);
}

void RemoveAdsPopUp::OnPurchaseAnswered(const Message& message) {
    SceneManager::Instance().SetLoadingVisible(false);
    InitUI();
    // A successful purchase ends here, as InitUI has already shown the new state; only a failure
    // goes on to the message box.
    if (message.messageType != MessageBusType::PurchaseFailed) return;
    const auto* reason = std::any_cast<std::string>(&message.data);
    if (reason && *reason == Utils::PurchaseOutcome::CANCELLED) return;
    MessageBoxDataModel box(Tr("shop_purchase_failed"), [] {});
    box.messageYes = Tr("btn_ok");
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
}

void RemoveAdsPopUp::OnPostponeAdsClicked() {
    auto& profile = ProfileHelper::Instance();
    // Ends a running hold before the video is requested. The new pause is counted from the time
    // after that request, so pressing again restarts the pause and does not add to it.
    profile.SetTimeToResumeAds(NowEpoch());
    Utils::Ads::Current().ShowRewardedVideo([](bool) {});
    // Held back whether or not the video ran to its end, and kept at once: the pause lasts
    // across starts.
    profile.SetTimeToResumeAds(NowEpoch() + POSTPONE_SECONDS);
    profile.PushUserData(true);
}

void RemoveAdsPopUp::ClosePopUp() { SceneManager::Instance().CloseScene(); }

// ---- the desktop test store -------------------------------------------------------------------

void DesktopTestStore::Buy(const std::string& productId) {
    TestStoreConfirmController::Request request{productId, failAll};
    // Without the dialog nobody would answer the request, and the buyer would wait under the
    // loading overlay, so the failure is reported at once.
    if (!KeyfallSceneManager::Instance().OpenPopup(CONFIRM_SCENE, request))
        Utils::Purchases::Report({productId, false, "the test store could not open its confirmation"});
}

// The ad package is tested before the value table, so it can never be read as an amount of
// diamonds. An index outside the table, a negative one included, falls back to the product id.
std::string TestStoreConfirmController::PackageText(const std::string& productId) {
    const int index = IAPManager::PackageIndex(productId);
    if (index == static_cast<int>(StorePackage::RemoveAds)) return Tr("shop_noads");
    const auto values = IAPManager::IapValues();
    if (index >= 0 && static_cast<size_t>(index) < values.size())
        return std::to_string(values[static_cast<size_t>(index)]) + " " + Tr("store_diamonds");
    return productId;
}

void TestStoreConfirmController::Bind(Binder& b) {
    b.Bind(lbPackage, "lbPackage");
    b.Bind(lbPrice, "lbPrice");
    b.Bind(lbFailNote, "lbFailNote");
    b.Bind(btnBuy, "btnBuy");
    b.Bind(btnCancel, "btnCancel");
    if (!b.Ok()) return;
    btnBuy->onClick = [this] { Answer(true); };
    btnCancel->onClick = [this] { Answer(false); };
}

void TestStoreConfirmController::OnSetData(const std::any& data) {
    // A repeated request for the same product is not reported as replaced; the one answer given
    // later serves both.
    if (const auto* r = std::any_cast<Request>(&data)) {
        // A second request while one is open: the first is answered as cancelled.
        if (!answered && r->productId != request.productId)
            Utils::Purchases::Report({request.productId, false, "replaced by another purchase"});
        request = *r;
        answered = false;
    }
    lbPackage->SetText(PackageText(request.productId));
    lbPrice->SetText(IAPManager::PriceText(IAPManager::PackageIndex(request.productId)));
    lbFailNote->SetActive(request.fail);
}

// Checked on each update because the shop raises its overlay after the purchase call has returned,
// when this dialog may already be open.
void TestStoreConfirmController::Update(float) {
    // The store's own dialog stands where a platform's purchase sheet would: above the
    // waiting overlay the shop puts up.
    if (Stack().IsLoadingShown() && Stack().TopPopup() == this) Stack().HideLoading();
}

void TestStoreConfirmController::OnDeactivated() {
    // Closed any other way (a screen change): not bought.
    if (!answered) Answer(false);
}

void TestStoreConfirmController::OnBackKey() { Answer(false); }

void TestStoreConfirmController::Answer(bool buy) {
    if (answered) return;
    // Set before the popup closes, because closing can run OnDeactivated, which would otherwise
    // answer a second time.
    answered = true;
    const bool purchased = buy && !request.fail;
    // Three results are possible: a sale with no reason, a refusal with a text when the request is
    // marked to fail, and CANCELLED, which the purchase handlers of the shop and the ad pause pass
    // over without a message box.
    Utils::PurchaseOutcome outcome{request.productId, purchased,
                                   purchased ? std::string() : (buy ? "the test store declines every purchase" : Utils::PurchaseOutcome::CANCELLED)};
    // Closed before the report, so a message box opened by the answer is not the popup that gets
    // closed.
    if (Stack().TopPopup() == this) SceneManager::Instance().CloseScene();
    Utils::Purchases::Report(std::move(outcome));
}

}  // namespace Quaverly::Keyfall
