// Which controller drives which scene, and the way into the game.
#include "core/Settings.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "achievements/AchievementHelper.h"
#include "screens/AchievementScreens.h"
#include "screens/DesktopAds.h"
#include "screens/EconomyScreens.h"
#include "screens/GameIcons.h"
#include "screens/MainGameScreen.h"
#include "screens/MainMenuController.h"
#include "screens/MenuScreens.h"
#include "screens/RunScreens.h"
#include "screens/SongScreens.h"
#include "screens/SceneManager.h"
#include "screens/SplashScreen.h"

namespace Quaverly::Keyfall {
using namespace Utils::UI;

KeyfallSceneManager::KeyfallSceneManager() {
    InstallTextIcons();
    RegisterGameScenes();
}

void KeyfallSceneManager::RegisterGameScenes() {
    auto reg = [this]<class T>(Scenes scene, T*) {
        RegisterScene(GetName(scene), [] { return std::make_unique<T>(); });
    };
    reg(Scenes::SplashScreen, static_cast<SplashScreenController*>(nullptr));
    reg(Scenes::MainMenu, static_cast<MainMenuController*>(nullptr));
    reg(Scenes::HomeUI, static_cast<HomeSceneController*>(nullptr));
    reg(Scenes::SettingUI, static_cast<SettingSceneController*>(nullptr));
    reg(Scenes::ChooseLanguagePopUp, static_cast<ChooseLanguagePopUp*>(nullptr));
    reg(Scenes::LivesPopup, static_cast<LivesPopUpController*>(nullptr));
    reg(Scenes::MessageBoxPopup, static_cast<MessageBoxController*>(nullptr));
    reg(Scenes::MessageInviteFriends, static_cast<MessageInviteFriends*>(nullptr));
    reg(Scenes::MainGame, static_cast<MainGameSceneController*>(nullptr));
    reg(Scenes::SongList, static_cast<SongListSceneController*>(nullptr));
    reg(Scenes::ContinuePopup, static_cast<ContinuePopUpController*>(nullptr));
    reg(Scenes::ResultUI, static_cast<ResultSceneController*>(nullptr));
    reg(Scenes::SongUnlockedPopup, static_cast<UnlockSongPopupController*>(nullptr));
    reg(Scenes::AchievementListUI, static_cast<AchievementListSceneController*>(nullptr));
    reg(Scenes::IAP, static_cast<InAppPurchasePopUp*>(nullptr));
    reg(Scenes::RemoveAdsPopUp, static_cast<RemoveAdsPopUp*>(nullptr));
    reg(Scenes::DailyRewardPopUp, static_cast<DailyRewardPopUp*>(nullptr));
    RegisterScene(AchievementBanner::SCENE, [] { return std::make_unique<AchievementBanner>(); });
    RegisterScene(DesktopTestStore::CONFIRM_SCENE, [] { return std::make_unique<TestStoreConfirmController>(); });
    AchievementHelper::onUnlockAnnounced = [](const std::string& title, const std::string& description) {
        AchievementBanner::Announce(title, description);
    };
    RegisterScene(DesktopAdService::HOUSE_CARD_SCENE, [] { return std::make_unique<HouseAdCardController>(); });
    // The home screen's advertisement popup is our own house card.
    RegisterScene(GetName(Scenes::AdsPopup), [] { return std::make_unique<HouseAdCardController>(); },
                  LayoutOf{DesktopAdService::HOUSE_CARD_SCENE});
    RegisterScene(DesktopAdService::PREVIEW_SCENE, [] { return std::make_unique<ListeningPreviewController>(); });
    RegisterScene(GetName(Scenes::RatePopUp), [] {
        auto popup = std::make_unique<SimplePopupController>();
        popup->onAction = [] {
            Utils::Device::Current().OpenURL(Utils::GameSettings::Instance().storePageURL);
            SceneManager::Instance().CloseScene();
        };
        return popup;
    });

    auto motion = [](bool transition) {
        return [transition](Node& root, const MotionClips& motion) -> std::unique_ptr<ScreenMotion> {
            auto* player = motion.player.empty() ? nullptr : root.FindAs<AnimationPlayer>(motion.player);
            if (!motion.player.empty() && !player)
                Utils::Log::Warning("Motion player {} not found under {}", motion.player, root.Path());
            if (transition) return std::make_unique<TransactionAnimationScene>(player, motion.show, motion.hide);
            return std::make_unique<PopupMotion>(player, motion.show, motion.hide);
        };
    };
    RegisterMotion("popup", motion(false));
    RegisterMotion("transition", motion(true));
}

void KeyfallSceneManager::OnFirstSceneLoaded() {
    if (!enterGameOnFirstFrame) return;
    SplashScreenController::LoadShippedTexts();
    SceneManager::Instance().OpenScene(Scenes::SplashScreen, {}, false);
}

}  // namespace Quaverly::Keyfall
