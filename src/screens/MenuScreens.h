#pragma once
// The screens and popups around the menus: settings, the language choice, the lives popup,
// the message box, the title-and-buttons popup, the tab placeholder, and the small popups.
#include "core/MessageBus.h"
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"

#include <functional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// ---- settings and language ------------------------------------------------------------------

class SettingSceneController : public Utils::UI::ScreenController {
public:
    ~SettingSceneController() override;
    std::string linkGame;  // the store page, from the settings
    Utils::UI::AnimationPlayer* anmController = nullptr;
    Utils::UI::Toggle* toggleSound = nullptr;
    Utils::UI::Button* btnLanguage = nullptr;
    Utils::UI::Button* btnNoAds = nullptr;
    Utils::UI::Button* btnInfo = nullptr;
    Utils::UI::Node* infoRow = nullptr;  // the Rate button's row, hidden without a store page
    Utils::UI::Label* lbLanguageValue = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;

    void OnSoundTogglePressed(bool enableSound);
    void OnChooseLanuageClicked();
    void OnNoAdsClicked();
    void OnInforButtonClicked();

private:
    void RefreshLanguageName();
    void ShowSoundIcon(bool on);
    Utils::UI::Sprite* soundIcon = nullptr;
    int sceneChangeListener = 0;
    bool syncing = false;
};

class ChooseLanguageItemView {
public:
    Utils::UI::Label* lbLanguage = nullptr;
    Utils::UI::Node* selected = nullptr;
    Utils::UI::Node* chooseLanuage = nullptr;
    Utils::UI::Button* btnChoose = nullptr;
    std::string language;

    void InitUI(const std::string& currLanguage);
    void ChooseLanguageClick();
};

class ChooseLanguagePopUp : public Utils::UI::ScreenController {
public:
    std::vector<ChooseLanguageItemView> listLanguage;
    Utils::UI::Button* btnClose = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void SelectLanguageController(const std::string& currLanguage);
    void OnLanguageChanged(const Utils::MessageBus::Message& message);
    void ClosePopUp();
};

// ---- lives popup ----------------------------------------------------------------------------

class LivesExchangeItem {
public:
    Utils::UI::Label* lblEnergySupply = nullptr;
    Utils::UI::Label* lblRubyPrice = nullptr;
    Utils::UI::Button* button = nullptr;
    int livesValue = 0;
    int price = 0;
    std::function<void(LivesExchangeItem&)> OnLifeItemClicked;

    void InitUI();
    void BuyEnergySupply();
};

class LivesPopUpController : public Utils::UI::ScreenController {
public:
    Utils::UI::Label* lbCurrentLives = nullptr;
    std::vector<LivesExchangeItem> listLivesExchangeItem;
    Utils::UI::AnimationPlayer* lifeBarEffect = nullptr;
    Utils::UI::Button* btnClose = nullptr;
    Utils::UI::Button* btnVideo = nullptr;
    Utils::UI::Label* lbCountdown = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnShown() override;
    void OnLivesChanged(const Utils::MessageBus::Message& message);
    void OnCountdown(const Utils::MessageBus::Message& message);
    void OnLifeItemClicked(LivesExchangeItem& item);
    void CloseThisPopUp();
    // The video offer: the listening preview; watched to its end, it pays VIDEO_LIVES.
    void GetSupplyX2();
    void OnFocus() override;
    static constexpr int VIDEO_LIVES = 1;

private:
    static bool VideoAvailable();
};

// ---- message boxes --------------------------------------------------------------------------

class MessageBoxController : public Utils::UI::ScreenController {
public:
    Utils::UI::Label* lbMessage = nullptr;
    Utils::UI::Button* btnYes = nullptr;
    Utils::UI::Label* lbYesButton = nullptr;
    Utils::UI::Button* btnNo = nullptr;
    Utils::UI::Label* lbNoButton = nullptr;
    Utils::UI::Grid* buttonContainer = nullptr;
    MessageBoxDataModel data;
    bool hasData = false;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void RefreshUI();
    void OnYesButtonClicked();
    void OnNoButtonClicked();

private:
    Utils::UI::Node* containerParent = nullptr;
    void Place(Utils::UI::Button* button, Utils::UI::Label* label, const std::string& text);
};

class MessageInviteFriends : public Utils::UI::ScreenController {
public:
    Utils::UI::Label* lbtitle = nullptr;
    Utils::UI::Button* okBtn = nullptr;
    Utils::UI::Button* yesBtn = nullptr;
    Utils::UI::Button* noBtn = nullptr;
    Utils::UI::Label* yesLb = nullptr;
    Utils::UI::Label* noLb = nullptr;
    MessageBoxDataModel mess;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void Close();
    void OnYesClick();
    void OnNoClick();
};

// ---- screens of the tabs --------------------------------------------------------------------

// A tab screen whose content is not there yet; back asks before quitting, like every tab.
class TabPlaceholderController : public Utils::UI::ScreenController {
public:
    void OnBackKey() override;
};

// A popup with a close button (and, for the rating popup, a button that opens the store page).
class SimplePopupController : public Utils::UI::ScreenController {
public:
    Utils::UI::Button* btnClose = nullptr;
    Utils::UI::Button* btnAction = nullptr;  // optional
    std::function<void()> onAction;
    void Bind(Utils::UI::Binder& binder) override;
};

}  // namespace Quaverly::Keyfall
