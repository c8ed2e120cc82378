#pragma once
// The screens of the economy: the daily reward popup, the diamond shop with its package items,
// the ad postponement popup, and the desktop test store with its confirmation.
#include "core/MessageBus.h"
#include "platform/Purchases.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "progression/DailyReward.h"
#include "progression/IAPManager.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// ---- daily reward -----------------------------------------------------------------------------

// Of the home screen, at the end of its first start: starts the daily achievements afresh on a
// new calendar day, then opens the daily reward popup when today brings an offer.
void CheckDailyReward();
// Rewarded videos wait while advertising is held back (one a minute, or a pause the player
// asked for): true when this one must wait, and a message box says for how long.
bool RewardedVideoHeldBack();
// The daily achievements start over when the profile's date of their last reset is not today's
// local date (saved at once).
void ResetDailyReward(const Utils::DateTime& localNow);

class DailyRewardPopUp;

class DailyRewardItemView {
public:
    Utils::UI::Node* root = nullptr;
    Utils::UI::Node* blurBG = nullptr;
    Utils::UI::Node* completedClaim = nullptr;
    Utils::UI::Button* btnClaim = nullptr;
    Utils::UI::Label* lblDiamond = nullptr;
    Utils::UI::Label* lblHeart = nullptr;
    Utils::UI::Node* diamondObj = nullptr;
    Utils::UI::Node* heartObj = nullptr;
    Utils::UI::Label* lblDate = nullptr;
    int32_t diamondReward = 0;
    int32_t liveReward = 0;
    std::string dayAndIndex;
    DailyRewardType type = DailyRewardType::Unclaimable;

    void InitUI(DailyRewardType dailyType, const std::string& dayAndIndex, int dayindex);
    // Pays, stores the claim, records it and closes the popup; only once per opening.
    void Claim();

private:
    friend class DailyRewardPopUp;
    DailyRewardPopUp* popup = nullptr;
    float diamondX = 0, heartX = 0;  // laid-out places, restored before each set-up
};

class DailyRewardPopUp : public Utils::UI::ScreenController {
public:
    std::vector<DailyRewardItemView> listDailyItem;
    int32_t dayIndex = 0;
    std::string stringDateAndIndex;
    Utils::UI::Button* btnClose = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void InitUI();
    void ClosePopUp();
    // True the first time after an opening: a claim pays once however fast it is pressed.
    bool TakeClaim();

private:
    bool claimTaken = false;
};

// ---- diamond shop -----------------------------------------------------------------------------

class InAppPurchasePopUp;

class DiamondIAPItem {
public:
    StorePackage diamondPackage = StorePackage::SmallDiamond;
    InAppPurchasePopUp* IPAControl = nullptr;
    Utils::UI::Button* button = nullptr;
    Utils::UI::Label* lblQuantityDiamond = nullptr;
    Utils::UI::Label* lblAmount = nullptr;

    void InitUI();
    void BuyDiamond();
};

class InAppPurchasePopUp : public Utils::UI::ScreenController {
public:
    // What one watched video pays when the configuration names no amount.
    static constexpr int32_t VIDEO_REWARD_DIAMONDS = 10;
    static constexpr int64_t VIDEO_HOLD_SECONDS = 2 * 60;

    Utils::UI::Label* lbCurrentDiamond = nullptr;
    Utils::UI::Label* lblDiamondReward = nullptr;
    Utils::UI::AnimationPlayer* diamondpackageEffect = nullptr;
    Utils::UI::Label* priceNoAds = nullptr;
    Utils::UI::Node* isPuschased = nullptr;
    Utils::UI::Button* btnBuyNoAds = nullptr;
    // Seconds since this shop last showed a video (or since it was first opened).
    int32_t lastRewardedAdsShown = 0;
    std::vector<DiamondIAPItem> items;
    Utils::UI::Button* btnVideo = nullptr;
    Utils::UI::Button* btnNoAdsItem = nullptr;
    Utils::UI::Button* btnClose = nullptr;
    Utils::UI::Particles* purchaseSparkles = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnShown() override;
    void OnActivated() override;
    void OnDeactivated() override;

    void BuyDiamondPackage(StorePackage diamondsize);
    void BuyRemoveAds();
    void ShowVideoAds();
    void NoAdsItemClick();
    void CloseThisPopUp();
    void OnViewedAds();
    // What the video package pays: the amount shown (the configuration's), else 10.
    static int32_t VideoRewardDiamonds();

    void OnDiamondChanged(const Utils::MessageBus::Message& message);
    void OnProductPurchased(const Utils::MessageBus::Message& message);
    void OnProductPurchasedFailed(const Utils::MessageBus::Message& message);

private:
    void RefreshRemoveAds();
    void CountSinceLastVideo();
    int64_t counterStart = 0;  // epoch seconds the count above starts from
};

class RemoveAdsPopUp : public Utils::UI::ScreenController {
public:
    static constexpr int64_t POSTPONE_SECONDS = 15 * 60;
    Utils::UI::Label* lbPriceNoAdsItem = nullptr;
    Utils::UI::Node* isPuschased = nullptr;
    Utils::UI::Button* btnBuyNoAds = nullptr;
    Utils::UI::Button* btnPostpone = nullptr;
    Utils::UI::Button* btnClose = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void InitUI();
    void OnPostponeAdsClicked();
    // The shop's remove-ads package, bought from here too.
    void OnBuyRemoveAdsClicked();
    void ClosePopUp();

private:
    void OnPurchaseAnswered(const Utils::MessageBus::Message& message);
};

// ---- the desktop test store -------------------------------------------------------------------

// Charges nothing: every buy request asks for a confirmation naming the package and its
// configured price; Buy reports the purchase, Cancel (or closing) reports a failure. When set
// to fail, the confirmation says so and Buy reports a failure too.
class DesktopTestStore : public Utils::IPurchaseService {
public:
    static constexpr const char* CONFIRM_SCENE = "TestStoreConfirm";
    explicit DesktopTestStore(bool failEveryPurchase = false) : failAll(failEveryPurchase) {}
    void Buy(const std::string& productId) override;
    bool FailsEveryPurchase() const { return failAll; }

private:
    bool failAll;
};

class TestStoreConfirmController : public Utils::UI::ScreenController {
public:
    struct Request {
        std::string productId;
        bool fail = false;
    };
    Utils::UI::Label* lbPackage = nullptr;
    Utils::UI::Label* lbPrice = nullptr;
    Utils::UI::Node* lbFailNote = nullptr;
    Utils::UI::Button* btnBuy = nullptr;
    Utils::UI::Button* btnCancel = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnDeactivated() override;
    void Update(float dt) override;
    void OnBackKey() override;
    // The package's name as the confirmation shows it ("800 diamonds", "Remove ads").
    static std::string PackageText(const std::string& productId);

private:
    void Answer(bool buy);
    Request request;
    bool answered = true;
};

}  // namespace Quaverly::Keyfall
