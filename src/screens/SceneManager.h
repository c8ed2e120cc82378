#pragma once
// Scene navigation: opens screens and popups by identifier, remembers the current and previous
// screen, sets the menu bars for each screen, plays the short transition before a change,
// announces a song's start before the main game screen opens, gates interstitial ads and the
// one-time rating prompt on result screens, and offers the exit confirmation, the loading
// overlay and closing the topmost popup.
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"

#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class MainMenuController;

// The game's screen stack: every scene of the game registered, and the entry into the game
// once the stack's first frame has run.
class KeyfallSceneManager : public Utils::UI::ScreenStack, public Utils::MonoSingleton<KeyfallSceneManager> {
public:
    // Registers every scene controller and the two motions (called by the constructor; tests
    // that build screens without entering the game use it too).
    void RegisterGameScenes();
    // False: the first frame does not open the splash screen (tools and tests that open a
    // screen themselves).
    bool enterGameOnFirstFrame = true;

protected:
    void OnFirstSceneLoaded() override;

private:
    friend class Utils::MonoSingleton<KeyfallSceneManager>;
    KeyfallSceneManager();
};

class SceneManager : public Utils::Component, public Utils::MonoSingleton<SceneManager> {
public:
    static constexpr const char* PLAYERPREF_SHOWRATING = "showRatingInGame";
    static constexpr double TRANSITION_SECONDS = 0.12;
    static constexpr double MAIN_GAME_DELAY_SECONDS = 0.3;
    static constexpr double RATING_DELAY_SECONDS = 1.5;

    Scenes CurrentScene() const { return currentScene; }
    Scenes BeforeScene() const { return beforeScene; }
    const std::string& LastOpenSceneName() const { return lastOpenSceneName; }

    MainMenuController* mainMenu = nullptr;
    bool isMenuReady = false;
    int countingEndGame = 0;
    int ratingCondition = 0;
    int defaultRatingCondition = 5;
    bool isShow = false;
    bool canChangeScene = true;
    int loadCount = 0;
    static std::map<std::string, MainMenuState>& menuStateByScene();

    void Initialize();
    void RegisterMenu(MainMenuController* menu);
    void OnMenuHome();
    void OpenScene(Scenes scene, std::any data = {}, bool playAnm = false);
    void OpenPopup(Scenes popup, std::any data = {});
    void CloseScene();
    void LoadMenu();
    void OpenExitConfirmation();
    void SetLoadingVisible(bool isActive);
    void CheckShowRatingInGame();
    void SetupMainMenu(const std::string& sceneName);

    // onSceneChange: raised at the start of an animated screen change.
    int AddSceneChangeListener(std::function<void(Scenes)> handler);
    void RemoveSceneChangeListener(int id);

    ~SceneManager() override;

private:
    friend class Utils::MonoSingleton<SceneManager>;
    SceneManager() = default;
    void OnSceneOpened(const std::string& sceneName);
    void OnProgressChangeScene(Scenes scene, const std::any& data);
    Utils::Task IEOpenScene(Scenes scene, std::any data);
    Utils::Task IEOpenMainGame(std::any data);
    Utils::Task IECheckShowRatingPopUp();

    Scenes currentScene = Scenes::ScenesManager;
    Scenes beforeScene = Scenes::ScenesManager;
    std::string lastOpenSceneName;
    std::vector<std::pair<int, std::function<void(Scenes)>>> onSceneChange;
    int nextListener = 1;
    int focusListener = 0;
    // The transitions and the rating prompt: stopped with the navigation.
    Utils::OwnedTasks tasks;
};

// Buttons placed in layouts: a button named "nav<Scene>" (navigateTo) or "popup<Scene>"
// (popupScene) is wired by the screen that owns it.
struct SceneNavigationButton {
    Scenes navigateTo = Scenes::HomeUI;
    void NavigateToSpecifiedScene() const;
};
struct PopupButton {
    Scenes popupScene = Scenes::SSEmpty;
    void OpenSpecifiedPopup() const;
};

// Show/hide by the animation clips named in a scene's layout motion.
class PopupMotion : public Utils::UI::ScreenMotion {
public:
    PopupMotion(Utils::UI::AnimationPlayer* player, std::string show, std::string hide)
        : animationController(player), animationShow(std::move(show)), animationHide(std::move(hide)) {}
    float Show() override;
    float Hide() override;

    Utils::UI::AnimationPlayer* animationController;
    std::string animationShow;
    std::string animationHide;
};

class TransactionAnimationScene : public PopupMotion {
public:
    using PopupMotion::PopupMotion;
    // Show time is the show clip's length; both 0 without the clip.
    float Show() override;
    float Hide() override;
};

}  // namespace Quaverly::Keyfall
