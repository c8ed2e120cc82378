#pragma once
// The splash screen and the start of the game: the core services in a fixed order, the eight
// initialisation steps (some in turn, some side by side) with a loading bar, a retry when a
// step fails, and the way into the home screen once everything, the piano included, is ready.
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// A bar drawn as an ordered list of images; a fraction p shows the first floor(p * n) of them.
class LoadingImagesBar {
public:
    std::vector<Utils::UI::Node*> listImages;
    float currentProgress = 0;
    void Show(float p);
    int ShownCount() const;
};

class GameInitializer;

class SplashScreenController : public Utils::UI::ScreenController {
public:
    static constexpr float durationFadeIn = 0.5f;
    static constexpr float durationFadeOut = 0.25f;
    // Stored preference with the language the player chose (restored at every start).
    static constexpr const char* PREF_LANGUAGE = "Language";

    Utils::UI::Label* lbMessage = nullptr;
    Utils::UI::Button* retryButton = nullptr;
    Utils::UI::Node* loadingAnimation = nullptr;
    Utils::UI::Node* loadingContainer = nullptr;
    LoadingImagesBar loadingBar;
    Utils::UI::Node* languageContainer = nullptr;
    Utils::UI::AnimationPlayer* languageOptionTween = nullptr;
    Utils::UI::Button* btnConfirmLanguage = nullptr;
    std::function<void()> OnLanguageConfirmed;
    std::map<std::string, Utils::UI::Toggle*> listToggles;
    // Development start (--play): runs instead of opening the home screen once loaded.
    static inline std::function<void()> onEnterGame;

    SplashScreenController();
    ~SplashScreenController() override;

    void Bind(Utils::UI::Binder& binder) override;
    void OnStart() override;
    void Update(float dt) override;
    bool Animating() const override { return !fades.empty(); }
    void OnBackKey() override;

    void Initialize();
    void ShowLoading();
    void UpdateLoadProgress(float p);
    void ShowMessage(const std::string& message);
    void HideMessage();
    void ShowRetryButton();
    void HideRetryButton();
    void EnterGame();
    // The message box that tells what a damaged profile's restore brought back, once.
    void ShowRestoreNotice();
    void ShowLanguageOptions(const std::string& defaultLanguage);
    void OnLanguageChanged(Utils::UI::Toggle* changed);
    void ConfirmLanguage();

    GameInitializer& Initializer() { return *initializer; }
    // The first supported language the system language name contains, else "English".
    static std::string DefaultLanguage();
    // The shipped localization table in the chosen (or the system's) language, before any
    // screen shows.
    static void LoadShippedTexts();

private:
    struct Fade {
        Utils::UI::Node* node;
        float from, to, duration, time;
        bool deactivateAtEnd;
    };
    void StartFade(Utils::UI::Node* node, float from, float to, float duration, bool deactivateAtEnd);
    Utils::Task C_ConfirmLanguage();
    std::vector<Fade> fades;
    std::unique_ptr<GameInitializer> initializer;
};

class GameInitializer {
public:
    enum class InitializeState : int32_t {
        GameStarted = 0,
        GameVersions = 1,
        GameConfigs = 2,
        GameLocalization = 3,
        UserData = 4,
        AchievementData = 5,
        GameStates = 6,
        GameStoreData = 7,
    };
    static constexpr int NUM_INITIALIZE_STEP = 8;
    static const std::vector<std::string>& SUPPORTED_LANGUAGES();

    explicit GameInitializer(SplashScreenController& splash);
    ~GameInitializer();

    // The component's start: core services, then the language confirmation, then the steps.
    void Start();
    void RetryLastInitialization();
    void InitializeGame();

    bool IsDone(InitializeState step) const { return gamestepInitialized[static_cast<size_t>(step)]; }
    int DoneCount() const;
    bool Entered() const { return entered; }

    SplashScreenController& splashScreen;
    std::array<bool, NUM_INITIALIZE_STEP> gamestepInitialized{};

private:
    void Set(InitializeState step) { gamestepInitialized[static_cast<size_t>(step)] = true; }
    void ShowFailure(const std::string& key);
    Utils::Task C_InitializeGameSteps();
    Utils::Task C_WatchEntry();
    Utils::Task C_Versions();
    Utils::Task C_Configs();
    Utils::Task C_StoreData();
    Utils::Task C_Achievements();
    Utils::Task C_UserData();
    Utils::Task C_Localization();
    void InitGameStates();
    void StopTasks();

    Utils::TaskHandle stepRunner;
    Utils::TaskHandle watcher;
    std::vector<Utils::TaskHandle> steps;
    bool entered = false;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Quaverly::Keyfall
