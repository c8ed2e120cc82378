#pragma once
// The purchase service between the screens and the platform store (platform/Purchases.h).
// A buy request goes to the store with the package's product identifier; the store's answer is
// handled here first, always (whether or not the shop is open): the diamonds of a diamond
// package are added, a remove-ads package is kept in the profile, and the profile is written,
// before ProductPurchased (payload: the package index as int) or PurchaseFailed is announced
// for the screens to show their effects.
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Purchases.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

// The shop's products by position.
enum class StorePackage : int32_t { SmallDiamond = 0, MediumDiamond = 1, BigDiamond = 2, RemoveAds = 3 };
// "SmallDiamond", "MediumDiamond", "BigDiamond", "RemoveAds"; "" for any other value.
std::string_view StorePackageName(StorePackage package);

class IAPManager : public Utils::Component, public Utils::MonoSingleton<IAPManager> {
public:
    static constexpr const char* DIAMOND_PACKAGE_TIER_1 = "tier1DiamondPackage";
    static constexpr const char* DIAMOND_PACKAGE_TIER_2 = "tier2DiamondPackage";
    static constexpr const char* DIAMOND_PACKAGE_TIER_3 = "tier3DiamondPackage";
    static constexpr const char* REMOVE_ADS = "removeAds";
    static constexpr int PACKAGE_COUNT = 4;

    // Diamonds per package when the configuration gives none.
    static const std::vector<int32_t>& DEFAULT_IAP_VALUES();
    // The configuration's diamonds per package, or the defaults when missing or empty.
    static std::vector<int32_t> IapValues();
    // The shown price of a package; empty when the configuration has none for it.
    static std::string PriceText(int index);
    // The product identifier of a package index ("" outside 0..3), and back (-1 when unknown).
    static std::string ProductID(int index);
    static int PackageIndex(std::string_view productId);

    // Starts listening to the store (outcomes kept by the store until now are handled at once).
    void Initialize();
    bool IsInitialized() const { return initialized; }
    // Purchases that stay owned (remove ads) are kept in the profile; this re-reads them.
    void RestorePurchases(bool autoRestore);
    void BuySmallDiamondPackage();
    void BuyMediumDiamondPackage();
    void BuyBigDiamondPackage();
    void BuyRemoveAdsPackage();
    void BuyProductID(const std::string& productId);

    struct ProductInfo {
        std::string productId;
        StorePackage package;
        int32_t diamonds;   // 0 for remove ads
        std::string price;  // may be empty
    };
    std::vector<ProductInfo> GetIAPInfor() const;

    // The store's answer (the listener of platform/Purchases.h).
    void OnStoreOutcome(const Utils::PurchaseOutcome& outcome);
    int PurchasesCredited() const { return purchasesCredited; }

    ~IAPManager() override;

private:
    friend class Utils::MonoSingleton<IAPManager>;
    IAPManager() = default;
    bool initialized = false;
    int purchasesCredited = 0;
};

// Advertising at every start: the ad service is ready (installed by the platform); a
// postponement left from an earlier run goes on (held to the longest the game gives).
class ADInit {
public:
    static constexpr int64_t LONGEST_HOLD_SECONDS = 15 * 60;
    static void Initialize();
};

// Buying a catalog song with diamonds, as every song row does.
enum class SongPurchaseResult { Bought, ShopOpened, AlreadyOwned, Unavailable };
class SongPurchase {
public:
    // Too few diamonds: the shop opens. Otherwise the song is added to the bought songs, its
    // price taken, the purchase reported (analytics, "numSongPlayed") and the profile saved. A
    // song that can only be bought (no stars unlock it) is also reported as a premium purchase.
    static SongPurchaseResult TryToBuySong(const std::string& storeID);
    // Premium: sold for diamonds and unlocked by no number of stars (0, or -1 in the catalog).
    static bool IsPremium(int32_t price, int32_t starsToUnlock) { return price > 0 && starsToUnlock <= 0; }
    // Set by the screens: opens the diamond shop.
    static inline std::function<void()> openDiamondShop;
};

}  // namespace Quaverly::Keyfall
