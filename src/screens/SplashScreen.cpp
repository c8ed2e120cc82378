#include "screens/SplashScreen.h"

#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "gameplay/AudioManager.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Device.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Resources.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/HighScoreManager.h"
#include "progression/IAPManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/SceneManager.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;

// ---- loading bar ----------------------------------------------------------------------------

void LoadingImagesBar::Show(float p) {
    currentProgress = std::clamp(p, 0.0f, 1.0f);
    const int shown = ShownCount();
    for (size_t i = 0; i < listImages.size(); ++i) listImages[i]->SetActive(static_cast<int>(i) < shown);
}

int LoadingImagesBar::ShownCount() const {
    return static_cast<int>(std::floor(currentProgress * static_cast<float>(listImages.size()) + 1e-4f));
}

// ---- splash screen --------------------------------------------------------------------------

SplashScreenController::SplashScreenController() : initializer(std::make_unique<GameInitializer>(*this)) {}
SplashScreenController::~SplashScreenController() = default;

void SplashScreenController::Bind(Binder& b) {
    b.Bind(lbMessage, "lbMessage");
    b.Bind(retryButton, "retryButton");
    b.Bind(loadingAnimation, "loadingAnimation");
    b.Bind(loadingContainer, "loadingContainer");
    b.Bind(languageContainer, "languageContainer");
    b.Bind(languageOptionTween, "languageOptionTween");
    b.Bind(btnConfirmLanguage, "btnConfirmLanguage");
    loadingBar.listImages.clear();
    for (int i = 0; i < GameInitializer::NUM_INITIALIZE_STEP; ++i) {
        Node* segment = nullptr;
        if (b.Bind(segment, "bar" + std::to_string(i))) loadingBar.listImages.push_back(segment);
    }
    listToggles.clear();
    for (const auto& language : GameInitializer::SUPPORTED_LANGUAGES()) {
        Toggle* t = nullptr;
        if (b.Bind(t, "toggle" + language)) listToggles[language] = t;
    }
    if (!b.Ok()) return;
    retryButton->onClick = [this] { initializer->RetryLastInitialization(); };
    btnConfirmLanguage->onClick = [this] { ConfirmLanguage(); };
    for (auto& [language, toggle] : listToggles) {
        Toggle* t = toggle;
        t->onValueChanged = [this, t](bool) { OnLanguageChanged(t); };
    }
}

void SplashScreenController::OnStart() { initializer->Start(); }

void SplashScreenController::OnBackKey() {
    // Leaving while the game starts: the same question as on the menu screens.
    SceneManager::Instance().OpenExitConfirmation();
}

void SplashScreenController::Initialize() {
    lbMessage->SetActive(false);
    retryButton->SetActive(false);
    loadingAnimation->SetActive(false);
    languageContainer->SetActive(false);
    loadingContainer->SetActive(false);
    loadingBar.Show(0);
}

void SplashScreenController::ShowLoading() {
    loadingContainer->SetActive(true);
    loadingAnimation->SetActive(true);
    languageContainer->SetActive(false);
}

void SplashScreenController::UpdateLoadProgress(float p) { loadingBar.Show(p); }

void SplashScreenController::StartFade(Node* node, float from, float to, float duration, bool deactivateAtEnd) {
    std::erase_if(fades, [node](const Fade& f) { return f.node == node; });
    node->opacity = from;
    fades.push_back({node, from, to, duration, 0, deactivateAtEnd});
}

void SplashScreenController::Update(float dt) {
    for (auto& f : fades) {
        f.time += dt;
        const float t = f.duration > 0 ? std::min(1.0f, f.time / f.duration) : 1.0f;
        f.node->opacity = f.from + (f.to - f.from) * t;
        if (t >= 1.0f && f.deactivateAtEnd) f.node->SetActive(false);
    }
    std::erase_if(fades, [](const Fade& f) { return f.time >= f.duration; });
}

void SplashScreenController::ShowMessage(const std::string& message) {
    lbMessage->SetText(message);
    lbMessage->SetActive(true);
    StartFade(lbMessage, 0, 1, durationFadeIn, false);
    loadingAnimation->SetActive(false);
}

void SplashScreenController::HideMessage() { StartFade(lbMessage, 1, 0, durationFadeOut, true); }

void SplashScreenController::ShowRetryButton() {
    retryButton->SetActive(true);
    loadingAnimation->SetActive(false);
    StartFade(retryButton, 0, 1, durationFadeIn, false);
}

void SplashScreenController::HideRetryButton() {
    loadingAnimation->SetActive(true);
    std::erase_if(fades, [this](const Fade& f) { return f.node == retryButton; });
    retryButton->SetActive(false);
}

void SplashScreenController::EnterGame() {
    auto& nav = SceneManager::Instance();
    nav.LoadMenu();
    if (onEnterGame) onEnterGame();
    else nav.OpenScene(Scenes::HomeUI, {}, false);
    ShowRestoreNotice();
}

void SplashScreenController::ShowRestoreNotice() {
    // A damaged profile was restored at the start: the player is told once what came back.
    auto& profile = ProfileHelper::Instance();
    const std::string notice = profile.RestoreNotice();
    if (notice.empty()) return;
    const auto startsWith = [&notice](const std::string& prefix) { return notice.rfind(prefix, 0) == 0; };
    std::string key = "pu_profile_partly_restored";
    if (startsWith(ProfileHelper::NoticeRestoredFromCopy())) key = "pu_profile_restored";
    else if (startsWith(ProfileHelper::NoticeNotRestored())) key = "pu_profile_not_restored";
    else if (notice.rfind("Your saved progress was damaged", 0) != 0) key = "pu_profile_held_to_limits";
    // The English notice names what was reset; other languages say it in general words.
    const std::string text = Localization::Instance().CurrentLanguage() == "English" ? notice : Tr(key);
    MessageBoxDataModel box(text, [] { ProfileHelper::Instance().ClearRestoreNotice(); });
    box.messageYes = Tr("btn_ok");
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
}

void SplashScreenController::LoadShippedTexts() {
    // The shipped texts at once, so the splash screen speaks the player's language while the
    // localization step is still to come.
    auto csv = Utils::Resources::LoadText(GameManager::LOCALIZATION_DATA_FILE);
    if (!csv || !Localization::Instance().LoadCsv(*csv)) return;
    std::string language = Utils::PlayerPrefs::GetString(PREF_LANGUAGE, "");
    if (language.empty() || !Localization::Instance().HasLanguage(language)) language = DefaultLanguage();
    if (!Localization::Instance().SetLanguage(language)) Localization::Instance().SetLanguage("English");
    GameManager::Instance().SetupGameFont(Localization::Instance().CurrentLanguage());
}

std::string SplashScreenController::DefaultLanguage() {
    const std::string system = Utils::Device::Current().SystemLanguage();
    for (const auto& language : GameInitializer::SUPPORTED_LANGUAGES())
        if (system.find(language) != std::string::npos) return language;
    return "English";
}

void SplashScreenController::ShowLanguageOptions(const std::string& defaultLanguage) {
    languageContainer->SetActive(true);
    loadingContainer->SetActive(false);
    auto it = listToggles.find(defaultLanguage);
    if (it != listToggles.end()) it->second->SetIsOn(true, false);
    languageOptionTween->PlayReverse("options");
}

void SplashScreenController::OnLanguageChanged(Toggle* changed) {
    if (!changed || !changed->IsOn()) return;
    // The toggle's name is "toggle" followed by the language.
    const std::string language = changed->name.size() > 6 ? changed->name.substr(6) : std::string();
    auto& table = Localization::Instance();
    if (!table.SetLanguage(language)) return;
    Utils::PlayerPrefs::SetString(PREF_LANGUAGE, language);
    GameManager::Instance().SetupGameFont(language);
}

void SplashScreenController::ConfirmLanguage() { tasks.Start(C_ConfirmLanguage()); }

Utils::Task SplashScreenController::C_ConfirmLanguage() {
    languageOptionTween->Play("options");
    co_await Utils::WaitSeconds(languageOptionTween->ClipLength("options"));
    if (OnLanguageConfirmed) OnLanguageConfirmed();
}

// ---- the start ------------------------------------------------------------------------------

const std::vector<std::string>& GameInitializer::SUPPORTED_LANGUAGES() {
    static const std::vector<std::string> languages = {"English", "Japanese", "Vietnamese"};
    return languages;
}

GameInitializer::GameInitializer(SplashScreenController& splash) : splashScreen(splash) {}

GameInitializer::~GameInitializer() {
    *alive = false;
    StopTasks();
}

void GameInitializer::StopTasks() {
    if (!Utils::Engine::Exists()) return;
    auto& scheduler = Utils::Scheduler::Main();
    scheduler.Stop(stepRunner);
    scheduler.Stop(watcher);
    for (auto& h : steps) scheduler.Stop(h);
    steps.clear();
}

int GameInitializer::DoneCount() const {
    return static_cast<int>(std::count(gamestepInitialized.begin(), gamestepInitialized.end(), true));
}

void GameInitializer::Start() {
    // Leftovers of saves a crash interrupted, before anything is read or written.
    Utils::FileSystem::RemoveStaleTemporaryFiles();
    Utils::MessageBus::MessageBus::Instance().Initialize();
    splashScreen.Initialize();
    if (Localization::Instance().Languages().empty()) SplashScreenController::LoadShippedTexts();
    auto& game = GameManager::Instance();
    game.LoadLocalGameData();
    game.SaveGameData();
    game.Initialize();
    SceneManager::Instance().Initialize();
    MidiPlayer::Instance().loadSliceSeconds = MidiPlayer::STARTUP_LOAD_SLICE_SECONDS;
    MidiPlayer::Instance().Initialize();
    MidiPlayer::Instance().shouldPlay = true;
    // The background-music switch as the player left it.
    Utils::AudioManager::Instance().MuteSFX = !MidiPlayer::StoredBackgroundMusicOn();
    splashScreen.OnLanguageConfirmed = [this] {
        splashScreen.ShowLoading();
        InitializeGame();
    };
    splashScreen.OnLanguageConfirmed();
}

void GameInitializer::InitializeGame() {
    gamestepInitialized.fill(false);
    Set(InitializeState::GameStarted);
    auto& scheduler = Utils::Scheduler::Main();
    stepRunner = scheduler.Start(C_InitializeGameSteps());
    watcher = scheduler.Start(C_WatchEntry());
    (void)GameManager::Instance().DeviceID();
}

Utils::Task GameInitializer::C_InitializeGameSteps() {
    auto& scheduler = Utils::Scheduler::Main();
    if (!IsDone(InitializeState::GameVersions)) steps.push_back(scheduler.Start(C_Versions()));
    while (!IsDone(InitializeState::GameVersions)) co_await Utils::WaitSeconds(0.3);
    if (!IsDone(InitializeState::GameConfigs)) steps.push_back(scheduler.Start(C_Configs()));
    while (!IsDone(InitializeState::GameConfigs)) co_await Utils::WaitSeconds(0.3);
    if (!IsDone(InitializeState::GameStoreData)) steps.push_back(scheduler.Start(C_StoreData()));
    if (!IsDone(InitializeState::AchievementData)) steps.push_back(scheduler.Start(C_Achievements()));
    if (!IsDone(InitializeState::UserData)) steps.push_back(scheduler.Start(C_UserData()));
    if (!IsDone(InitializeState::GameLocalization)) steps.push_back(scheduler.Start(C_Localization()));
    if (!IsDone(InitializeState::GameStates)) InitGameStates();
}

Utils::Task GameInitializer::C_Versions() {
    co_await Utils::WaitSeconds(0.5);
    GameManager::Instance().LoadLocalGameVersions();
    Set(InitializeState::GameVersions);
}

Utils::Task GameInitializer::C_Configs() {
    auto& game = GameManager::Instance();
    game.LoadGameConfigDataFromLocal();
    co_await Utils::WaitSeconds(0.25);
    Log::Info("Initializing analytics");
    Utils::AnalyticsHelper::Instance().Initialize();
    Utils::AnalyticsHelper::Instance().LogGameOpened(game.GameData().numStart);
    Log::Info("Initializing notification");
    Set(InitializeState::GameConfigs);
}

Utils::Task GameInitializer::C_StoreData() {
    GameManager::Instance().LoadStoreDataFromLocal();
    co_await Utils::WaitSeconds(0.25);
    Set(InitializeState::GameStoreData);
}

Utils::Task GameInitializer::C_Achievements() {
    auto& game = GameManager::Instance();
    game.LoadLocalAchievementData();
    co_await Utils::WaitSeconds(0.25);
    std::weak_ptr<bool> guard = alive;
    AchievementHelper::Instance().RefreshAchievementData(
        [this, guard] {
            if (!guard.expired()) Set(InitializeState::AchievementData);
        },
        [this, guard](const std::string& error) {
            if (guard.expired()) return;
            Log::Error("Error loading achievement data: {}", error);
            ShowFailure("er_download_ach_failed");
        });
}

Utils::Task GameInitializer::C_UserData() {
    auto& profile = ProfileHelper::Instance();
    profile.Initialize();
    co_await Utils::WaitSeconds(0.25);
    std::weak_ptr<bool> guard = alive;
    profile.InitializeUserData([this, guard](bool success) {
        if (guard.expired()) return;
        if (!success) {
            Log::Error("Error loading user data");
            ShowFailure("er_download_userdata_failed");
            return;
        }
        auto& lives = Utils::LivesManager::Instance();
        lives.openLivesPopup = [] { SceneManager::Instance().OpenPopup(Scenes::LivesPopup); };
        lives.openDiamondShop = [] { SceneManager::Instance().OpenPopup(Scenes::IAP); };
        lives.Initialize();
        HighScoreManager::Instance().Initialize();
        // Purchases are credited into the profile, so the store is listened to once it is loaded.
        SongPurchase::openDiamondShop = [] { SceneManager::Instance().OpenPopup(Scenes::IAP); };
        IAPManager::Instance().Initialize();
        ADInit::Initialize();
        Set(InitializeState::UserData);
    });
}

Utils::Task GameInitializer::C_Localization() {
    co_await Utils::WaitSeconds(0.1);
    std::weak_ptr<bool> guard = alive;
    GameManager::Instance().RefreshLocalizationData(
        [this, guard] {
            if (guard.expired()) return;
            auto& table = Localization::Instance();
            if (const auto* data = GameManager::Instance().LocalizationData()) {
                const std::string csv(data->begin(), data->end());
                if (!table.LoadCsv(csv)) Log::Warning("Can't load localization CSV");
                // The language the player chose last time, else the system's.
                std::string language = Utils::PlayerPrefs::GetString(SplashScreenController::PREF_LANGUAGE, "");
                if (language.empty() || !table.HasLanguage(language)) language = SplashScreenController::DefaultLanguage();
                if (!table.SetLanguage(language)) table.SetLanguage("English");
                GameManager::Instance().SetupGameFont(table.CurrentLanguage());
            } else {
                Log::Warning("Can't load localization CSV");
            }
            Set(InitializeState::GameLocalization);
        },
        [this, guard](const std::string& error) {
            if (guard.expired()) return;
            Log::Error("Error downloading game localization data: {}", error);
            ShowFailure("er_download_localization_failed");
        });
}

void GameInitializer::InitGameStates() {
    if (auto bytes = Utils::Resources::LoadBytes(MidiPlayer::BACKGROUND_MIDI_RESOURCE)) {
        MidiPlayer::Instance().backgroundMidiFile = *bytes;
        if (!MidiPlayer::Instance().LoadSong(*bytes)) Log::Warning("The background chords do not parse");
    } else {
        Log::Warning("No background chords in the resources");
    }
    GameManager::Instance().SetSessionData(SessionDataModel{});
    Set(InitializeState::GameStates);
}

void GameInitializer::ShowFailure(const std::string& key) {
    splashScreen.ShowMessage(Tr(key));
    splashScreen.ShowRetryButton();
}

Utils::Task GameInitializer::C_WatchEntry() {
    // The bar covers the whole wait: half of it is the eight steps, half the piano's keys, so it
    // is full only when the home screen can open (the first part shows from the start).
    auto progress = [this] {
        const float steps = static_cast<float>(DoneCount()) / static_cast<float>(NUM_INITIALIZE_STEP);
        return std::max(1.0f / NUM_INITIALIZE_STEP, 0.5f * steps + 0.5f * MidiPlayer::Instance().LoadedFraction());
    };
    while (true) {
        splashScreen.UpdateLoadProgress(progress());
        if (DoneCount() == NUM_INITIALIZE_STEP) break;
        co_await Utils::WaitSeconds(0.3);
    }
    auto& profile = ProfileHelper::Instance();
    if (!profile.AchievementPropertiesCSV().empty() && !profile.AchievementUnlockedAndClaimedCSV().empty())
        AchievementHelper::Instance().RestoreAchievementDataFromDump(profile.AchievementPropertiesCSV(),
                                                                     profile.AchievementUnlockedAndClaimedCSV());
    while (!MidiPlayer::Instance().isInitialized) {
        splashScreen.UpdateLoadProgress(progress());
        co_await Utils::WaitSeconds(0.2);
    }
    splashScreen.UpdateLoadProgress(1.0f);
    MidiPlayer::Instance().loadSliceSeconds = MidiPlayer::LOAD_SLICE_SECONDS;
    entered = true;
    splashScreen.EnterGame();
}

void GameInitializer::RetryLastInitialization() {
    splashScreen.HideMessage();
    splashScreen.HideRetryButton();
    auto& scheduler = Utils::Scheduler::Main();
    scheduler.Stop(stepRunner);
    stepRunner = scheduler.Start(C_InitializeGameSteps());
}

}  // namespace Quaverly::Keyfall
