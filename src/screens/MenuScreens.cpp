/*
 * Drives the settings screen, the language and lives popups, the message boxes and the small
 * popups. Each Bind looks its widgets up by node name and attaches click handlers only once the
 * binder reports success, and the later methods count on that. Activation fills the widgets from
 * current state and subscribes to changes, and deactivation takes the bus subscriptions back.
 * Clicks mostly change shared state (the localization table, the profile, the preferences), and
 * labels follow through listeners or bus messages. The message boxes get their content through
 * OnSetData instead and run the actions carried in it.
 */
#include "screens/MenuScreens.h"

#include "core/Settings.h"
#include "data/GameManager.h"
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "core/TimeHelper.h"
#include "platform/Ads.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/EconomyScreens.h"
#include "screens/SceneManager.h"
#include "screens/SplashScreen.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;
using Utils::AnalyticsHelper;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

namespace {
// Compares ASCII-style, byte by byte. The size check comes first because std::equal is given only
// the end of a and would read past a shorter b. The casts to unsigned char are needed because
// std::tolower is undefined for negative char values, which bytes of UTF-8 text can be.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

// ---- settings -------------------------------------------------------------------------------

void SettingSceneController::Bind(Binder& b) {
    // Widgets bound here are used without null checks in the other methods, so a new widget that
    // is used that way has to be bound before the Ok() test.
    b.Bind(anmController, "anmController");
    b.Bind(toggleSound, "toggleSound");
    b.Bind(btnLanguage, "btnLanguage");
    b.Bind(btnNoAds, "btnNoAds");
    b.Bind(btnInfo, "btnInfo");
    b.Bind(lbLanguageValue, "lbLanguageValue");
    // Runs before the Ok() test, so btnInfo may still be null here. OnActivated checks infoRow for
    // the same reason.
    infoRow = btnInfo ? btnInfo->Parent() : nullptr;
    if (!b.Ok()) return;
    // Looked up outside the binder, so a layout without this sprite still works: ShowSoundIcon
    // does nothing when the pointer is null.
    soundIcon = Root().FindAs<Sprite>("soundRowIcon");
    // The icon follows any change of the switch, but logging and storing happen only for a change
    // by the player. OnActivated raises syncing while it sets the switch itself, so opening the
    // screen is not counted as a press.
    toggleSound->onValueChanged = [this](bool on) {
        ShowSoundIcon(on);
        if (!syncing) OnSoundTogglePressed(on);
    };
    btnLanguage->onClick = [this] { OnChooseLanuageClicked(); };
    btnNoAds->onClick = [this] { OnNoAdsClicked(); };
    btnInfo->onClick = [this] { OnInforButtonClicked(); };
    // Registered with this as its key, which the destructor uses to take it out again. It stays
    // through deactivation, so the language name also changes while a popup covers this screen.
    Localization::Instance().AddListener(this, [this] { RefreshLanguageName(); });
}

SettingSceneController::~SettingSceneController() {
    // The table outlives the screens: it must not call a controller that is gone.
    Localization::Instance().RemoveListener(this);
}

void SettingSceneController::OnActivated() {
    linkGame = Utils::GameSettings::Instance().storePageURL;
    // Rating needs a page to rate on: without one configured the row is not offered.
    if (infoRow) infoRow->SetActive(!linkGame.empty());
    // Slides the screen in; the scene change listener registered below plays the matching exit.
    anmController->SetTrigger("showtoleft");
    // The switch shows the sound as it is now, not as the layout was made.
    syncing = true;
    // The switch means sound on while the manager stores mute, hence the negation: MuteSFX true
    // shows the switch off.
    toggleSound->SetIsOn(!Utils::AudioManager::Instance().MuteSFX, false);
    ShowSoundIcon(toggleSound->IsOn());
    syncing = false;
    RefreshLanguageName();
    // The returned id is kept so that OnDeactivated can remove this listener. Without the removal
    // each activation would add one more, and the exit animation would be triggered several times.
    sceneChangeListener = SceneManager::Instance().AddSceneChangeListener([this](Scenes) {
        anmController->SetTrigger("hidetoright");
    });
}

void SettingSceneController::OnDeactivated() {
    // An id of 0 stands for no listener. The Exists() test keeps shutdown from reaching for a
    // scene manager that has already gone.
    if (sceneChangeListener && SceneManager::Exists()) SceneManager::Instance().RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = 0;
}

void SettingSceneController::RefreshLanguageName() {
    if (!lbLanguageValue) return;
    const std::string& language = Localization::Instance().CurrentLanguage();
    // Shows the translated name when the table has one. For a language "French" the key is
    // "lang_French"; without that entry the label shows "French" itself.
    lbLanguageValue->SetText(Localization::Instance().Has("lang_" + language) ? Tr("lang_" + language) : language);
}

// The speaker says what the switch says: struck through while the music is off.
void SettingSceneController::ShowSoundIcon(bool on) {
    if (soundIcon) soundIcon->image = on ? "Icons/sound-on" : "Icons/sound-off";
}

void SettingSceneController::OnBackKey() { SceneManager::Instance().OpenExitConfirmation(); }

void SettingSceneController::OnSoundTogglePressed(bool enableSound) {
    // The log speaks of muting, the opposite of the switch: turning the switch on logs "Mute
    // sound: False".
    AnalyticsHelper::Instance().LogClickItem(std::string("Mute sound: ") + (enableSound ? "False" : "True"));
    Utils::AudioManager::Instance().MuteSFX = !enableSound;
    // MuteSFX is set for the running game, and the choice is also handed to the MIDI player's
    // stored music setting. Both must change together, because OnActivated reads the switch back
    // from MuteSFX alone.
    MidiPlayer::StoreBackgroundMusicOn(enableSound);
}

void SettingSceneController::OnChooseLanuageClicked() {
    AnalyticsHelper::Instance().LogClickItem("ChooseLanguage");
    SceneManager::Instance().OpenPopup(Scenes::ChooseLanguagePopUp);
}

void SettingSceneController::OnNoAdsClicked() {
    AnalyticsHelper::Instance().LogClickItem("Remove ads in SETTING");
    SceneManager::Instance().OpenPopup(Scenes::RemoveAdsPopUp);
}

void SettingSceneController::OnInforButtonClicked() {
    // The row is hidden when there is no page, and this check covers a click that arrives anyway.
    if (linkGame.empty()) return;
    AnalyticsHelper::Instance().LogClickItem("Rate in SETTING");
    if (!Utils::Device::Current().OpenURL(linkGame)) Log::Warning("Could not open {}", linkGame);
}

// ---- language popup -------------------------------------------------------------------------

void ChooseLanguageItemView::InitUI(const std::string& currLanguage) {
    lbLanguage->SetText(Localization::Instance().Has("lang_" + language) ? Tr("lang_" + language) : language);
    // Case is ignored, so "french" still marks the row "French". The two nodes below get opposite
    // states, so a row shows either the selected mark or the choose mark, not both.
    const bool isCurrent = EqualsIgnoreCase(currLanguage, language);
    selected->SetActive(isCurrent);
    chooseLanuage->SetActive(!isCurrent);
}

// Switches the table first and then saves and announces what the table reports as current, so the
// stored preference and the message follow the table rather than the row. The popup redraws its
// rows from the LanguageChanged message, not from here.
void ChooseLanguageItemView::ChooseLanguageClick() {
    auto& table = Localization::Instance();
    table.SetLanguage(language);
    Utils::PlayerPrefs::SetString(SplashScreenController::PREF_LANGUAGE, table.CurrentLanguage());
    Utils::PlayerPrefs::Save();
    // The payload has to be a std::string: OnLanguageChanged casts to exactly that type and
    // ignores anything else.
    MessageBus::Annouce(Message(MessageBusType::LanguageChanged, std::string(table.CurrentLanguage())));
}

void ChooseLanguagePopUp::Bind(Binder& b) {
    b.Bind(btnClose, "btnClose");
    listLanguage.clear();
    // Builds one row per supported language from node names: "French" binds "rowFrench" as the
    // button and "rowFrench/lbLanguage", "rowFrench/selected" and "rowFrench/chooseLanuage" below
    // it. A newly supported language therefore needs such a row in the layout.
    for (const auto& language : GameInitializer::SUPPORTED_LANGUAGES()) {
        ChooseLanguageItemView row;
        row.language = language;
        const std::string prefix = "row" + language + "/";
        b.Bind(row.lbLanguage, prefix + "lbLanguage");
        b.Bind(row.selected, prefix + "selected");
        b.Bind(row.chooseLanuage, prefix + "chooseLanuage");
        b.Bind(row.btnChoose, "row" + language);
        // The row is copied into the list, so its pointers must be bound before this line.
        listLanguage.push_back(row);
    }
    if (!b.Ok()) return;
    // Handlers are attached after the list is complete and capture an index, not a reference to a
    // row, because push_back may move the elements while the list grows.
    for (size_t i = 0; i < listLanguage.size(); ++i)
        listLanguage[i].btnChoose->onClick = [this, i] { listLanguage[i].ChooseLanguageClick(); };
    btnClose->onClick = [this] { ClosePopUp(); };
}

void ChooseLanguagePopUp::OnActivated() {
    // Subscribed only while the popup is active. OnDeactivated has to build its handler from the
    // same object and method to name this subscription.
    MessageBus::Instance().Subscribe(MessageBusType::LanguageChanged, MessageHandler(this, &ChooseLanguagePopUp::OnLanguageChanged));
    SelectLanguageController(Localization::Instance().CurrentLanguage());
}

void ChooseLanguagePopUp::OnDeactivated() {
    if (MessageBus::Exists())
        MessageBus::Instance().Unsubscribe(MessageBusType::LanguageChanged, MessageHandler(this, &ChooseLanguagePopUp::OnLanguageChanged));
}

void ChooseLanguagePopUp::SelectLanguageController(const std::string& currLanguage) {
    for (auto& row : listLanguage) row.InitUI(currLanguage);
}

void ChooseLanguagePopUp::OnLanguageChanged(const Message& message) {
    const auto* language = std::any_cast<std::string>(&message.data);
    if (!language) return;
    // The font is set up before the rows are rewritten, so the new texts are set with the font for
    // that language already chosen.
    GameManager::Instance().SetupGameFont(*language);
    SelectLanguageController(*language);
    AnalyticsHelper::Instance().LogClickItem("Change language " + *language);
}

void ChooseLanguagePopUp::ClosePopUp() { SceneManager::Instance().CloseScene(); }

// ---- lives popup ----------------------------------------------------------------------------

void LivesExchangeItem::InitUI() {
    lblEnergySupply->SetText("x" + std::to_string(livesValue));
    lblRubyPrice->SetText("x" + std::to_string(price));
}

// The handler is empty until OnShown fills it, and stays empty for a row without an offer, so a
// click on such a row does nothing.
void LivesExchangeItem::BuyEnergySupply() {
    if (OnLifeItemClicked) OnLifeItemClicked(*this);
}

void LivesPopUpController::Bind(Binder& b) {
    b.Bind(lbCurrentLives, "lbCurrentLives");
    b.Bind(lifeBarEffect, "lifeBarEffect");
    b.Bind(btnClose, "btnClose");
    b.Bind(btnVideo, "btnVideo");
    b.Bind(lbCountdown, "lbCountdown");
    listLivesExchangeItem.clear();
    // The layout numbers its offers from 1 while the list counts from 0: "offer1" is element 0 and
    // "offer4" is element 3. OnShown pairs these elements with the configured offers by position.
    for (int i = 1; i <= 4; ++i) {
        LivesExchangeItem item;
        const std::string name = "offer" + std::to_string(i);
        b.Bind(item.button, name);
        b.Bind(item.lblEnergySupply, name + "/lblEnergySupply");
        b.Bind(item.lblRubyPrice, name + "/lblRubyPrice");
        listLivesExchangeItem.push_back(item);
    }
    if (!b.Ok()) return;
    for (size_t i = 0; i < listLivesExchangeItem.size(); ++i)
        listLivesExchangeItem[i].button->onClick = [this, i] { listLivesExchangeItem[i].BuyEnergySupply(); };
    btnClose->onClick = [this] { CloseThisPopUp(); };
    btnVideo->onClick = [this] { GetSupplyX2(); };
}

void LivesPopUpController::OnActivated() {
    lbCurrentLives->SetText(std::to_string(ProfileHelper::Instance().CurrentLife()));
    // Hidden until a TimeLifeCountDown message brings a positive number of seconds.
    lbCountdown->SetActive(false);
    btnVideo->SetActive(VideoAvailable());
    auto& bus = MessageBus::Instance();
    bus.Subscribe(MessageBusType::LifeChanged, MessageHandler(this, &LivesPopUpController::OnLivesChanged));
    bus.Subscribe(MessageBusType::TimeLifeCountDown, MessageHandler(this, &LivesPopUpController::OnCountdown));
}

void LivesPopUpController::OnDeactivated() {
    if (!MessageBus::Exists()) return;
    auto& bus = MessageBus::Instance();
    bus.Unsubscribe(MessageBusType::LifeChanged, MessageHandler(this, &LivesPopUpController::OnLivesChanged));
    bus.Unsubscribe(MessageBusType::TimeLifeCountDown, MessageHandler(this, &LivesPopUpController::OnCountdown));
}

void LivesPopUpController::OnShown() {
    const auto offers = Utils::LivesManager::Instance().LivesOffers();
    // The loop runs over the rows, so configured offers past the fourth are not shown. Offers are
    // read anew each time the popup is shown.
    for (size_t i = 0; i < listLivesExchangeItem.size(); ++i) {
        auto& item = listLivesExchangeItem[i];
        // Items beyond the configured offers stay as laid out, without a handler.
        if (i >= offers.size()) continue;
        item.price = offers[i].price;
        item.livesValue = offers[i].livesValue;
        // Must be set on the element inside the list, since the button handler from Bind calls
        // that element by index.
        item.OnLifeItemClicked = [this](LivesExchangeItem& it) { OnLifeItemClicked(it); };
        item.InitUI();
    }
}

void LivesPopUpController::OnLivesChanged(const Message&) {
    lbCurrentLives->SetText(std::to_string(ProfileHelper::Instance().CurrentLife()));
}

// Takes the remaining seconds as an int; another payload type is ignored. Zero or less hides the
// label.
void LivesPopUpController::OnCountdown(const Message& message) {
    const int* seconds = std::any_cast<int>(&message.data);
    if (!seconds) return;
    lbCountdown->SetActive(*seconds > 0);
    if (*seconds > 0) {
        char text[16];
        // 75 seconds reads "01:15" (75 / 60 = 1, 75 % 60 = 15). The % 100 keeps the minutes to two
        // digits, so the text takes five characters and fits the buffer.
        std::snprintf(text, sizeof text, "%02d:%02d", *seconds / 60 % 100, *seconds % 60);
        lbCountdown->SetText(text);
    }
}

// Price and amount come from the row as OnShown filled it. The number of lives is not rewritten
// here: the label follows the LifeChanged message.
void LivesPopUpController::OnLifeItemClicked(LivesExchangeItem& item) {
    const auto bought = Utils::LivesManager::Instance().BuyLives(item.livesValue, item.price);
    if (bought.result != Utils::BuyLivesResult::Bought) return;  // the shop was asked for
    // The purchase result names the animation to play; an empty name means there is none.
    if (!bought.trigger.empty()) lifeBarEffect->SetTrigger(bought.trigger);
    // The purchase is kept at once: a quit right after must not lose the diamonds spent.
    MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
}

void LivesPopUpController::CloseThisPopUp() { SceneManager::Instance().CloseScene(); }

// False until the profile is initialised. Otherwise the button opens 60 seconds before the stored
// resume time: with a resume time of 1120 it is offered from second 1060 on.
bool LivesPopUpController::VideoAvailable() {
    if (!ProfileHelper::Exists() || !ProfileHelper::Instance().IsInit()) return false;
    const int64_t now = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now());
    return now + 60 >= ProfileHelper::Instance().TimeToResumeAds();
}

void LivesPopUpController::GetSupplyX2() {
    // Videos come at most once a minute, as everywhere; while held back the button is hidden.
    if (!VideoAvailable()) {
        btnVideo->SetActive(false);
        return;
    }
    Log::Info("show Ads for reward life");
    auto& profile = ProfileHelper::Instance();
    // With VideoAvailable's 60 second lead, 120 makes a hold of one minute: shown at 1000, the
    // resume time is 1120 and the next video is possible at 1060. It is set before the video
    // starts, so a video broken off counts as well.
    profile.SetTimeToResumeAds(Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now()) + 120);
    btnVideo->SetActive(false);
    // The callback captures nothing of the popup, which may be closed by the time the video ends.
    // It checks the profile again for the same reason, and pays only for a completed video.
    Utils::Ads::Current().ShowRewardedVideo([](bool completed) {
        if (!completed || !ProfileHelper::Exists() || !ProfileHelper::Instance().IsInit()) return;
        Utils::LivesManager::Instance().IncreaseLife(VIDEO_LIVES, true);
        // Kept at once: a quit right after must not lose the life earned.
        MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
    });
}

// The hold runs out with time alone and no message tells of it, so the button is worked out again
// when focus returns.
void LivesPopUpController::OnFocus() { btnVideo->SetActive(VideoAvailable()); }

// ---- message box ----------------------------------------------------------------------------

void MessageBoxController::Bind(Binder& b) {
    b.Bind(lbMessage, "lbMessage");
    b.Bind(btnYes, "btnYes");
    b.Bind(lbYesButton, "btnYes/lbYesButton");
    b.Bind(btnNo, "btnNo");
    b.Bind(lbNoButton, "btnNo/lbNoButton");
    b.Bind(buttonContainer, "buttonContainer");
    if (!b.Ok()) return;
    // Remembered while the layout is untouched: Place moves a button without text to this node,
    // out of the grid.
    containerParent = buttonContainer->Parent();
    btnYes->onClick = [this] { OnYesButtonClicked(); };
    btnNo->onClick = [this] { OnNoButtonClicked(); };
}

// A payload of another type leaves the earlier data in place. RefreshUI does nothing until a first
// MessageBoxDataModel has arrived.
void MessageBoxController::OnSetData(const std::any& value) {
    if (const auto* box = std::any_cast<MessageBoxDataModel>(&value)) {
        data = *box;
        hasData = true;
    }
    RefreshUI();
}

// A button with no text is taken out of the grid, not just hidden, so that it is no child of the
// container when the rest is laid out. Given a text later, it is put back.
void MessageBoxController::Place(Button* button, Label* label, const std::string& text) {
    if (text.empty()) {
        button->SetParent(containerParent);
        button->SetActive(false);
        return;
    }
    label->SetText(text);
    button->SetActive(true);
    button->SetParent(buttonContainer);
}

void MessageBoxController::RefreshUI() {
    if (!hasData) return;
    // An empty message leaves the label with the text it had.
    if (!data.message.empty()) lbMessage->SetText(data.message);
    // Keep yes before no in the container whatever was moved out before.
    Place(btnYes, lbYesButton, data.messageYes);
    Place(btnNo, lbNoButton, data.messageNo);
    if (btnYes->Parent() == buttonContainer) btnYes->SetParent(buttonContainer);
    if (btnNo->Parent() == buttonContainer) btnNo->SetParent(buttonContainer);
    // Done last, when both buttons have their final parent and state.
    buttonContainer->SetActive(false);
    buttonContainer->SetActive(true);
}

// The box closes before its action runs: an action that opens a popup (the shop, when a song
// costs more diamonds than there are) must not have it closed in the box's place.
void MessageBoxController::OnYesButtonClicked() {
    // The box goes first: what the answer opens (the shop, when diamonds are short) stays on top.
    auto action = data.OnYesButtonClicked;
    // The action was copied to a local first, so calling it does not depend on this controller or
    // its data still being there after the scene closes.
    SceneManager::Instance().CloseScene();
    if (action) action();
}

// Same order as for yes: copy, close, then run. An empty action just closes the box.
void MessageBoxController::OnNoButtonClicked() {
    // The box goes first: what the answer opens (the shop, when diamonds are short) stays on top.
    auto action = data.OnNoButtonClicked;
    SceneManager::Instance().CloseScene();
    if (action) action();
}

void MessageInviteFriends::Bind(Binder& b) {
    b.Bind(lbtitle, "lbtitle");
    b.Bind(okBtn, "okBtn");
    b.Bind(yesBtn, "yesBtn");
    b.Bind(noBtn, "noBtn");
    b.Bind(yesLb, "yesBtn/yesLb");
    b.Bind(noLb, "noBtn/noLb");
    if (!b.Ok()) return;
    okBtn->onClick = [this] { Close(); };
    yesBtn->onClick = [this] { OnYesClick(); };
    noBtn->onClick = [this] { OnNoClick(); };
}

void MessageInviteFriends::OnSetData(const std::any& value) {
    const auto* box = std::any_cast<MessageBoxDataModel>(&value);
    if (!box) return;
    mess = *box;
    lbtitle->SetText(mess.message);
    // Only YES_NO shows the two answer buttons; any other style shows the single OK button, whose
    // text stays as laid out.
    const bool yesNo = mess.style == PopUpStyle::YES_NO;
    okBtn->SetActive(!yesNo);
    yesBtn->SetActive(yesNo);
    noBtn->SetActive(yesNo);
    if (yesNo) {
        yesLb->SetText(mess.messageYes);
        noLb->SetText(mess.messageNo);
    }
}

// OK shares the yes action, and here the action runs before the scene closes. OnYesClick and
// OnNoClick do not close anything themselves: for those answers, closing is up to the action.
void MessageInviteFriends::Close() {
    auto action = mess.OnYesButtonClicked;
    if (action) action();
    SceneManager::Instance().CloseScene();
}

void MessageInviteFriends::OnYesClick() {
    auto action = mess.OnYesButtonClicked;
    if (action) action();
}

void MessageInviteFriends::OnNoClick() {
    auto action = mess.OnNoButtonClicked;
    if (action) action();
}

// ---- tabs -----------------------------------------------------------------------------------

void TabPlaceholderController::OnBackKey() { SceneManager::Instance().OpenExitConfirmation(); }

// The action button is optional, so it is checked before it gets a handler, while a missing close
// button ends the binding.
void SimplePopupController::Bind(Binder& b) {
    b.Bind(btnClose, "btnClose");
    b.BindOptional(btnAction, "btnAction");
    if (!b.Ok()) return;
    btnClose->onClick = [] { SceneManager::Instance().CloseScene(); };
    if (btnAction)
        btnAction->onClick = [this] {
            // Read at the time of the click, so onAction may be assigned after Bind or left empty.
            if (onAction) onAction();
        };
}

}  // namespace Quaverly::Keyfall
