/*
 * Moves the game between screens by Scenes identifier. OpenScene changes the screen at once, after
 * a short transition, or after the delay before MainGame; the three ways meet in
 * OnProgressChangeScene, which records the scene, opens it by name on KeyfallSceneManager and
 * handles ads and the rating prompt for results. The stack reports focus back through the listener
 * set in Initialize, and that drives the menu bars, so Initialize and RegisterMenu must both have
 * run before the bars follow the screens. Navigation buttons and clip-driven motions come at the
 * end.
 */
#include "screens/SceneManager.h"

#include "core/Settings.h"

#include "core/MessageBus.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Ads.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"
#include "screens/MainMenuController.h"

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::UI::Tr;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::Message;

// ---- names ----------------------------------------------------------------------------------

const std::array<std::string_view, 30>& SceneNames::ScenesNameArray() {
    // Indexed by the value of the Scenes enum, so the order must stay that of the enum: slot 7 is
    // ResultUI, as Scenes::ResultUI is 7.
    static const std::array<std::string_view, 30> names = {
        "ScenesManager", "SSEmpty", "ContinuePopup", "Loading", "MainGame", "HomeUI",
        "MainMenu", "ResultUI", "SettingUI", "SplashScreen", "AdsPopup", "AchievementListUI",
        "FeedbackPopup", "SongList", "MessageBoxPopup", "LeaderBoard", "LivesPopup", "IAP",
        "DailyRewardPopUp", "ChooseLanguagePopUp", "LevelRanking", "InviteFriends",
        "MessageInviteFriends", "ShareFacebookPopUp", "RemoveAdsPopUp", "RatePopUp",
        "SongUnlockedPopup", "JoinRoom", "OnlineMainGame", "ResultOnlinePopUp"};
    return names;
}

std::string_view SceneNames::GetSceneName(int32_t id) {
    const auto& names = ScenesNameArray();
    // Slot 0, ScenesManager, has a name in the table but is refused, so GetName gives
    // "InvalidScene" for it, as it does for END with 30; 29 is the last id that passes.
    if (id < 1 || id >= static_cast<int32_t>(names.size())) return INVALID_SCENE;
    return names[static_cast<size_t>(id)];
}

std::string GetName(Scenes scene) { return std::string(SceneNames::GetSceneName(static_cast<int32_t>(scene))); }

// ---- navigation -----------------------------------------------------------------------------

std::map<std::string, MainMenuState>& SceneManager::menuStateByScene() {
    static std::map<std::string, MainMenuState> table;
    return table;
}

SceneManager::~SceneManager() {
    // The listener captures this, so it has to go before the manager does. The Exists check avoids
    // asking for a stack that is already gone; an id of 0 means nothing was registered.
    if (focusListener && KeyfallSceneManager::Exists()) KeyfallSceneManager::Instance().RemoveFocusListener(focusListener);
}

void SceneManager::Initialize() {
    auto& table = menuStateByScene();
    // Looked up by the stack's scene name. A name left out, such as MessageBoxPopup, is no error:
    // SetupMainMenu then leaves the bars as they were.
    table.clear();
    table["HomeUI"] = MainMenuState::ShowAll;
    table["SettingUI"] = MainMenuState::ShowAll;
    table["SongList"] = MainMenuState::ShowAll;
    table["AchievementListUI"] = MainMenuState::ShowAll;
    table["ResultUI"] = MainMenuState::ShowTopBar;
    table["MainGame"] = MainMenuState::HideAll;
    table["JoinRoom"] = MainMenuState::HideAll;
    auto& stack = KeyfallSceneManager::Instance();
    // Calling Initialize again must not leave two listeners, or OnSceneOpened would run twice for
    // one focus change.
    if (focusListener) stack.RemoveFocusListener(focusListener);
    focusListener = stack.AddFocusListener([this](const std::string& name) { OnSceneOpened(name); });
    isShow = Utils::PlayerPrefs::GetInt(PLAYERPREF_SHOWRATING, 0) == 1;
}

void SceneManager::RegisterMenu(MainMenuController* menu) {
    mainMenu = menu;
    isMenuReady = menu != nullptr;
}

void SceneManager::OnMenuHome() {
    if (mainMenu) mainMenu->ChangeToggleWhenOnline();
}

void SceneManager::OpenScene(Scenes scene, std::any data, bool playAnm) {
    auto* midi = &MidiPlayer::Instance();
    // Asking for the scene already current opens nothing and drops the data; only the midi flag is
    // set.
    if (scene == currentScene) {
        if (midi) midi->shouldPlay = scene != Scenes::MainGame;
        return;
    }
    // Decided before playAnm is looked at, so MainGame ignores both that argument and
    // canChangeScene.
    if (scene == Scenes::MainGame) {
        tasks.Start(IEOpenMainGame(std::move(data)));
        if (midi) midi->shouldPlay = false;
        return;
    }
    if (playAnm) {
        if (!canChangeScene) return;
        tasks.Start(IEOpenScene(scene, std::move(data)));
        if (midi) midi->shouldPlay = true;
        return;
    }
    OnProgressChangeScene(scene, data);
    if (midi) midi->shouldPlay = true;
}

// Locks out other animated changes during the transition (a request made meanwhile is dropped, not
// queued), tells the listeners the target so the old screen can slide away, and changes the scene
// only after TRANSITION_SECONDS. The lock is released last.
Utils::Task SceneManager::IEOpenScene(Scenes scene, std::any data) {
    canChangeScene = false;
    // A copy: a handler may remove itself.
    auto handlers = onSceneChange;
    for (auto& [id, h] : handlers)
        if (h) h(scene);
    co_await Utils::WaitSeconds(TRANSITION_SECONDS);
    OnProgressChangeScene(scene, data);
    canChangeScene = true;
}

// The song's start is announced first and the screen follows 0.3 seconds later. data is taken by
// value because the caller's copy may be gone when the coroutine goes on.
Utils::Task SceneManager::IEOpenMainGame(std::any data) {
    MessageBus::Annouce(Message(MessageBusType::PlaySongAction));
    co_await Utils::WaitSeconds(MAIN_GAME_DELAY_SECONDS);
    OnProgressChangeScene(Scenes::MainGame, data);
}

void SceneManager::OnProgressChangeScene(Scenes scene, const std::any& data) {
    // Both are updated before OpenScreen, so that whatever the stack calls from then on, such as
    // OnSceneOpened, reads the new scene. SongListSceneController picks its slide direction from
    // beforeScene.
    beforeScene = currentScene;
    currentScene = scene;
    const std::string name = GetName(scene);
    KeyfallSceneManager::Instance().OpenScreen(name, data);
    Utils::AnalyticsHelper::Instance().LogOpenScene(name);
    if (scene == Scenes::ResultUI && beforeScene != Scenes::JoinRoom && beforeScene != Scenes::OnlineMainGame) {
        const int64_t resumeAds = ProfileHelper::Exists() ? ProfileHelper::Instance().TimeToResumeAds() : 0;
        // Held back until the time the player was promised, not a margin before it.
        const int64_t now = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now());
        if (resumeAds <= now) {
            // A bought remove-ads package stops interstitials; the count goes on as before.
            const bool adsRemoved = ProfileHelper::Exists() && ProfileHelper::Instance().IsAdsRemoved();
            // loadCount starts at 0, so the first counted result shows an interstitial, then the
            // fourth and the seventh. While resumeAds lies ahead, neither the count nor the rating
            // check moves on.
            if (loadCount % 3 == 0 && !adsRemoved) {
                Utils::Ads::Current().ShowInterstitial();
                Log::Info("Showing interstitial ads 2");
            }
            ++loadCount;
            tasks.Start(IECheckShowRatingPopUp());
        }
    }
}

Utils::Task SceneManager::IECheckShowRatingPopUp() {
    co_await Utils::WaitSeconds(RATING_DELAY_SECONDS);
    CheckShowRatingInGame();
}

// Counts results and opens the rating popup on the one that reaches ratingCondition: with the
// default 5, the fifth call. The threshold is worked out once, from the configuration if that is
// above 0, and then kept.
void SceneManager::CheckShowRatingInGame() {
    if (isShow) return;
    if (ratingCondition == 0) {
        const int configured = GameManager::Instance().HasGameConfigs() ? GameManager::Instance().GameConfigs().ratingCondition : 0;
        ratingCondition = configured > 0 ? configured : defaultRatingCondition;
    }
    ++countingEndGame;
    if (countingEndGame < ratingCondition) return;
    // Asking for a rating without a page to rate on would be a button that does nothing.
    if (Utils::GameSettings::Instance().storePageURL.empty()) return;
    OpenPopup(Scenes::RatePopUp);
    // The early returns above leave this false, so the next result asks again. The stored 1 is
    // read back by Initialize and keeps the prompt away in later sessions.
    isShow = true;
    Utils::PlayerPrefs::SetInt(PLAYERPREF_SHOWRATING, 1);
    Utils::PlayerPrefs::Save();
}

void SceneManager::OpenPopup(Scenes popup, std::any data) {
    const std::string name = GetName(popup);
    Utils::AnalyticsHelper::Instance().LogOpenScene(name);
    KeyfallSceneManager::Instance().OpenPopup(name, std::move(data));
}

void SceneManager::CloseScene() { KeyfallSceneManager::Instance().CloseTopmost(false); }

void SceneManager::LoadMenu() { KeyfallSceneManager::Instance().LoadMenu("MainMenu"); }

void SceneManager::OpenExitConfirmation() {
    MessageBoxDataModel box;
    // The two slots are used crosswise: the Yes button carries the "no" text and does nothing, the
    // No button carries the "yes" text and quits. Text and handler have to be moved together.
    box.message = Tr("pu_exit_title");
    box.messageYes = Tr("pu_exit_btn_no");
    box.messageNo = Tr("pu_exit_btn_yes");
    box.OnNoButtonClicked = [] { Utils::Device::Current().Quit(); };
    box.OnYesButtonClicked = [] {};
    OpenPopup(Scenes::MessageBoxPopup, box);
}

void SceneManager::SetLoadingVisible(bool isActive) {
    auto& stack = KeyfallSceneManager::Instance();
    if (isActive) stack.ShowLoading(0.6f, 0, nullptr);
    else stack.HideLoading();
}

void SceneManager::OnSceneOpened(const std::string& sceneName) {
    lastOpenSceneName = sceneName;
    SetupMainMenu(sceneName);
}

void SceneManager::SetupMainMenu(const std::string& sceneName) {
    if (!isMenuReady || !mainMenu) return;
    const auto& table = menuStateByScene();
    auto it = table.find(sceneName);
    if (it == table.end()) return;
    mainMenu->SetMenuState(it->second);
    mainMenu->ResetToggleMainMenu(currentScene);
}

int SceneManager::AddSceneChangeListener(std::function<void(Scenes)> handler) {
    const int id = nextListener++;
    onSceneChange.emplace_back(id, std::move(handler));
    return id;
}

void SceneManager::RemoveSceneChangeListener(int id) {
    std::erase_if(onSceneChange, [id](const auto& e) { return e.first == id; });
}

// ---- buttons and motions --------------------------------------------------------------------

void SceneNavigationButton::NavigateToSpecifiedScene() const {
    auto& nav = SceneManager::Instance();
    if (navigateTo == Scenes::JoinRoom) {
        const int diamonds = ProfileHelper::Exists() && ProfileHelper::Instance().IsInit()
                                 ? ProfileHelper::Instance().CurrentDiamond()
                                 : 0;
        // Without a configuration the price is 0, so a balance that is not negative gets through.
        const int needed = GameManager::Instance().HasGameConfigs() ? GameManager::Instance().GameConfigs().rubyForOnline : 0;
        if (diamonds < needed) {
            MessageBoxDataModel box(
                Tr("182") + std::to_string(needed) + Tr("183"), Tr("exit_online"),
                [] {
                    auto& n = SceneManager::Instance();
                    n.CloseScene();
                    n.OpenScene(Scenes::HomeUI, {}, false);
                    n.OnMenuHome();
                },
                Tr("227"),
                [] {
                    SceneManager::Instance().CloseScene();
                    Utils::AnalyticsHelper::Instance().LogClickItem("Reward ads in Online");
                });
            nav.OpenPopup(Scenes::MessageInviteFriends, box);
            return;
        }
    }
    nav.OpenScene(navigateTo, {}, true);
}

void PopupButton::OpenSpecifiedPopup() const { SceneManager::Instance().OpenPopup(popupScene, {}); }

// Starts the clip and returns 0 although it is still playing, unlike Hide, which returns its
// clip's length. TransactionAnimationScene overrides this to return the show clip's length.
float PopupMotion::Show() {
    if (!animationController) return 0;
    animationController->Stop();
    animationController->Play(animationShow);
    return 0;
}

float PopupMotion::Hide() {
    if (!animationController) return 0;
    animationController->Stop();
    animationController->Play(animationHide);
    return animationController->ClipLength(animationHide);
}

float TransactionAnimationScene::Show() {
    if (!animationController) return 0;
    PopupMotion::Show();
    return animationController->ClipLength(animationShow);
}

float TransactionAnimationScene::Hide() {
    if (!animationController) return 0;
    return PopupMotion::Hide();
}

}  // namespace Quaverly::Keyfall
