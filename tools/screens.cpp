// keyfall-screens: pictures of the screens, rendered offscreen. The real start runs on the
// headless platform (virtual clock), the screens are reached by tapping their buttons, and each
// is saved as a PNG. The menus: splash, home with both bars, lives popup, settings, language
// popup, and the home screen in Japanese. The economy: the daily reward on the fourth day of a
// streak, the diamond shop, the test store's confirmation, the achievement list with progress
// and a claimable row, and an achievement's banner over a run. The road of a song: home with
// its song rows, the song list with locked and bought rows, the loading view with its
// progress, the continue offer, the result with a new best, and the unlock popup.
#include "core/MonoSingleton.h"
#include "platform/CommandLine.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/sdl/OffscreenCanvas.h"
#include "achievements/AchievementHelper.h"
#include "core/TimeHelper.h"
#include "platform/Preferences.h"
#include "platform/Purchases.h"
#include "progression/DailyReward.h"
#include "screens/EconomyScreens.h"
#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/RunScreens.h"
#include "screens/ScreenDriver.h"
#include "screens/SongScreens.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Quaverly;
using namespace Quaverly::Utils;
using Keyfall::ScreenDriver;
namespace fs = std::filesystem;

namespace {
void PrintHelp() {
    std::printf(
        "Usage: keyfall-screens --out DIR [--set menus|economy|road|states|all] [--width W --height H]\n"
        "Renders screens offscreen as DIR/<name>.png. menus: splash, home, lives popup, settings,\n"
        "language popup, home in Japanese. economy: daily reward, diamond shop, test-store\n"
        "confirmation, achievement list, achievement banner over a run. road: home with its songs,\n"
        "song list, loading, continue offer, result with a new best, unlock popup. states: the\n"
        "song list scrolled between rows with its locked rows, a locked row's buy question,\n"
        "settings with the music off, a run at a hit and at a long tile's end, a paused run, one\n"
        "waiting for its tap, and the continue offer counting the tiles to the next star. all (the\n"
        "default): every set. The pictures are of fresh players in temporary folders: the\n"
        "player's own data is never touched.\n"
        "  --resources DIR   read the game's shipped data from DIR\n");
}
// Saves what the screens show as OUT/<name>.png; false (said on stderr) when it cannot.
bool Shoot(Keyfall::ScreenDriver& driver, OffscreenCanvas& canvas, const fs::path& out, const char* name) {
    auto& stack = driver.Stack();
    stack.SetViewport(canvas.Width(), canvas.Height());
    stack.Draw(canvas.GetDrawer());
    const fs::path file = out / (std::string(name) + ".png");
    if (!canvas.SavePng(file)) {
        std::fprintf(stderr, "keyfall-screens: cannot write %s\n", file.string().c_str());
        return false;
    }
    std::printf("%s\n", file.string().c_str());
    return true;
}

// A step the pictures need; when it fails, says so and counts it.
bool Require(bool ok, const char* what, int& failures) {
    if (!ok) {
        std::fprintf(stderr, "keyfall-screens: %s\n", what);
        ++failures;
    }
    return ok;
}

// The screens a song passes through: a player with two stars and 300 diamonds who bought one
// song, plays a catalog song to a loss with one star, declines the offer and gets the unlock.
int RoadPictures(int width, int height, OffscreenCanvas& canvas, const fs::path& out) {
    using namespace Keyfall;
    int failures = 0;
    HeadlessPlatform platform;
    platform.Device().width = width;
    platform.Device().height = height;
    {
        ScreenDriver driver(platform);
        auto shoot = [&](const char* name) { failures += Shoot(driver, canvas, out, name) ? 0 : 1; };
        auto require = [&](bool ok, const char* what) { return Require(ok, what, failures); };
        if (!require(driver.StartGame(), "the start did not reach the home screen")) return failures;
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
        auto& scores = HighScoreManager::Instance();
        scores.UpdateHighScore("S1", 140, ScoreType::Score);
        scores.UpdateHighScore("S1", 2, ScoreType::Star);
        scores.UpdateHighScore("S2", 60, ScoreType::Score);
        ProfileHelper::Instance().SetCurrentDiamond(300);
        if (const auto* bought = GameManager::Instance().StoreData().GetSongDataModelByStoreId("S10")) BuySong(*bought);
        auto* main = dynamic_cast<MainGameSceneController*>(driver.Stack().Load("MainGame"));

        Keyfall::SceneManager::Instance().OpenScene(Scenes::SettingUI);
        driver.RunSeconds(0.3);
        Keyfall::SceneManager::Instance().OpenScene(Scenes::HomeUI);
        driver.RunUntilFocused("HomeUI", 2);
        driver.RunSeconds(0.6);
        shoot("home-songs");

        if (require(driver.Tap("MainMenu/btnTabSongList") && driver.RunUntilFocused("SongList", 2), "no song list")) {
            if (auto* list = dynamic_cast<UI::ScrollList*>(driver.Find("SongList/itemScrollList"))) list->ScrollToIndex(5);
            driver.RunSeconds(0.6);
            shoot("song-list");
        }

        // A song without a tile file: downloaded, then prepared over many frames.
        if (const auto* song = GameManager::Instance().StoreData().GetSongDataModelByStoreId("S11")) {
            auto level = std::make_shared<LevelDataModel>();
            level->songData = *song;
            GameManager::Instance().SessionData().currentLevel = level;
            Keyfall::SceneManager::Instance().OpenScene(Scenes::MainGame);
            if (require(driver.RunUntilFocused("MainGame", 2), "no main game screen")) {
                main->Session()->Gameplay().tileBuildTimeBudget = 0;  // one chord a frame: the virtual clock stands still within one
                const bool preparing = driver.RunUntil([&] {
                    return main->CurrentState() == MainGameSceneController::UIState::ParsingLevelData &&
                           main->progressbar->Value() > 0.3f;
                }, 20);
                if (require(preparing, "no preparation progress")) shoot("loading");
            }
        }

        // A hot song from home to a loss after its first star.
        Keyfall::SceneManager::Instance().OpenScene(Scenes::HomeUI);
        driver.RunUntilFocused("HomeUI", 2);
        driver.RunSeconds(0.4);
        if (require(driver.Tap("HomeUI/song1") && driver.RunUntilFocused("MainGame", 3), "no run") &&
            require(driver.RunUntil([&] { return main->CurrentState() == MainGameSceneController::UIState::TransitioningToGamePlay; }, 20), "the run did not load")) {
            main->SetBot(BotPlan{BotPlan::Kind::MissAt, main->Session()->Gameplay().starRecords[0] + 3});
            if (require(driver.RunUntilFocused("ContinuePopup", 120), "no continue offer")) {
                driver.RunSeconds(2.2);
                shoot("continue-offer");
                driver.Tap("ContinuePopup/btnFinish");
                // The first result brings the interstitial: close it.
                driver.RunUntil([&] { return driver.Stack().IsOpen("HouseAdCard") || driver.Stack().IsOpen("ResultUI"); }, 3);
                driver.RunSeconds(0.2);
                if (driver.Stack().IsOpen("HouseAdCard")) driver.Tap("HouseAdCard/btnClose");
                if (require(driver.RunUntil([&] { return driver.IsShown("ResultUI/bestScoreEffect"); }, 4), "no new best")) {
                    driver.RunSeconds(0.4);
                    shoot("result-new-best");
                }
                auto* popup = dynamic_cast<UnlockSongPopupController*>(driver.Stack().Load("SongUnlockedPopup"));
                if (require(driver.RunUntilFocused("SongUnlockedPopup", 5) &&
                                driver.RunUntil([&] { return popup->PresentationDone(); }, 5),
                            "no unlock popup")) {
                    driver.RunSeconds(0.3);
                    shoot("unlock-popup");
                }
            }
        }
    }
    SingletonRegistry::ResetAll();
    return failures;
}

// The states a still picture of the other sets never shows: the song list scrolled to between
// two rows with the life countdown on, its locked rows (stars short, bought only) and the
// question a locked row asks, the settings with the music off, a run at a hit (flash, sparks,
// streak), a paused run, one waiting for the tap that goes on, and the continue offer of a
// run short of its best (the tiles to the next star).
int StatePictures(int width, int height, OffscreenCanvas& canvas, const fs::path& out) {
    using namespace Keyfall;
    int failures = 0;
    HeadlessPlatform platform;
    platform.Device().width = width;
    platform.Device().height = height;
    {
        ScreenDriver driver(platform);
        auto shoot = [&](const char* name) { failures += Shoot(driver, canvas, out, name) ? 0 : 1; };
        auto require = [&](bool ok, const char* what) { return Require(ok, what, failures); };
        if (!require(driver.StartGame(), "the start did not reach the home screen")) return failures;
        GameManager::Instance().EditGameConfigs().diamondChance = 0;
        HighScoreManager::Instance().UpdateHighScore("S1", 140, ScoreType::Score);
        HighScoreManager::Instance().UpdateHighScore("S1", 2, ScoreType::Star);
        auto& profile = ProfileHelper::Instance();
        profile.SetCurrentLife(profile.MaxLife() - 2);  // the countdown to the next life shows
        auto* main = dynamic_cast<MainGameSceneController*>(driver.Stack().Load("MainGame"));

        if (require(driver.Tap("MainMenu/btnTabSongList") && driver.RunUntilFocused("SongList", 2), "no song list")) {
            if (auto* list = dynamic_cast<UI::ScrollList*>(driver.Find("SongList/itemScrollList"))) {
                list->ScrollToIndex(3);
                driver.RunSeconds(0.3);
                // Half a row further: rows pass under where the title would show through.
                list->SetOffset(list->Offset() + 37.0f);
            }
            driver.RunSeconds(1.2);
            shoot("song-list-scrolled");
            // A locked row's tap asks to buy it: the price, then the diamond, inside the sentence.
            if (auto* list = dynamic_cast<UI::ScrollList*>(driver.Find("SongList/itemScrollList"))) list->ScrollToIndex(5);
            driver.RunSeconds(0.3);
            if (require(driver.Tap("SongList/song5/songText") && driver.RunUntilFocused("MessageBoxPopup", 2),
                        "no buy question")) {
                driver.RunSeconds(0.5);
                shoot("song-buy-question");
                driver.Tap("MessageBoxPopup/btnNo");
                driver.RunUntilFocused("SongList", 2);
            }
        }
        if (require(driver.Tap("MainMenu/btnTabSetting") && driver.RunUntilFocused("SettingUI", 2), "no settings")) {
            driver.RunSeconds(0.4);
            if (driver.Tap("SettingUI/toggleSound")) {
                driver.RunSeconds(0.4);
                shoot("settings-music-off");
                driver.Tap("SettingUI/toggleSound");
            }
        }
        if (require(driver.Tap("MainMenu/btnTabHome") && driver.RunUntilFocused("HomeUI", 2), "no way home") &&
            require(driver.RunUntil([&] { return driver.IsShown("HomeUI/song1"); }, 2) && driver.Tap("HomeUI/song1") &&
                        driver.RunUntilFocused("MainGame", 3),
                    "no run") &&
            require(driver.RunUntil([&] { return main->CurrentState() == MainGameSceneController::UIState::TransitioningToGamePlay; }, 20),
                    "the run did not load")) {
            main->SetBot(BotPlan{BotPlan::Kind::Perfect});
            auto& run = main->Session()->Gameplay();
            // A hit a moment ago, with a streak: the flash is still bright.
            const auto justHit = [&](bool burst) {
                const double now = Engine::Instance().GetClock().Time();
                for (const auto& hit : run.hitEffects)
                    if (hit.time >= 0 && now - hit.time < 0.06 && hit.burst == burst) return true;
                return false;
            };
            if (require(driver.RunUntil([&] { return run.Combo() >= 12 && justHit(false); }, 30), "no hit")) shoot("run-hit");
            if (driver.RunUntil([&] { return justHit(true); }, 30)) {
                driver.Platform().RunFrames(6);
                shoot("run-burst");
            }
            // The window loses the focus: the field stands still and says so; back, a tap goes on.
            Engine::Instance().SetApplicationPaused(true);
            driver.Platform().RunFrames(3);
            main->SetBot(std::nullopt);
            shoot("run-paused");
            Engine::Instance().SetApplicationPaused(false);
            if (require(driver.RunUntil([&] { return run.State() == KeyfallGamePlay::GameState::Continue; }, 3),
                        "the paused run did not wait for its tap"))
                shoot("run-tap-to-go-on");
            // A loss well short of the song's best: the offer counts the tiles to the next star,
            // the star ending the sentence.
            if (const auto& level = GameManager::Instance().SessionData().currentLevel)
                HighScoreManager::Instance().UpdateHighScore(level->songData.storeID, 100000, ScoreType::Score);
            // The tap that goes on, then the bot plays a few tiles and lets one pass.
            driver.Platform().TouchBegan(0, width * 0.5f, height * 0.5f);
            driver.Platform().RunFrames(1);
            driver.Platform().TouchEnded(0, width * 0.5f, height * 0.5f);
            driver.Platform().RunFrames(1);
            main->SetBot(BotPlan{BotPlan::Kind::MissAt, run.numTileConsumed + 4});
            if (require(driver.RunUntilFocused("ContinuePopup", 60), "no continue offer after the pause")) {
                driver.RunSeconds(1.5);
                shoot("continue-next-star");
            }
        }
    }
    SingletonRegistry::ResetAll();
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args)
        if (a == "--data-dir") {
            std::fprintf(stderr, "keyfall-screens: --data-dir is not taken: the pictures always show a fresh player\n");
            return 2;
        }
    std::string error;
    if (!CommandLine::ApplyCommonFlags(args, error)) {
        std::fprintf(stderr, "keyfall-screens: %s\n", error.c_str());
        return 2;
    }
    fs::path out;
    std::string set = "all";
    int width = 450, height = 800;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintHelp();
            return 0;
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--set" && i + 1 < args.size()) {
            set = args[++i];
            if (set != "menus" && set != "economy" && set != "road" && set != "states" && set != "all") {
                std::fprintf(stderr, "keyfall-screens: --set takes menus, economy, road, states or all\n");
                return 2;
            }
        } else if ((args[i] == "--width" || args[i] == "--height") && i + 1 < args.size()) {
            const int value = std::atoi(args[i + 1].c_str());
            if (value < 100 || value > 4096) {
                std::fprintf(stderr, "keyfall-screens: %s takes 100 to 4096 pixels\n", args[i].c_str());
                return 2;
            }
            (args[i] == "--width" ? width : height) = value;
            ++i;
        } else {
            std::fprintf(stderr, "keyfall-screens: unknown option %s (try --help)\n", args[i].c_str());
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "keyfall-screens: --out DIR is needed (try --help)\n");
        return 2;
    }
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec || !fs::is_directory(out)) {
        std::fprintf(stderr, "keyfall-screens: cannot make the folder %s\n", out.string().c_str());
        return 2;
    }
    Log::SetConsoleEnabled(false);

    // A fresh temporary player for each set, so the pictures show a new player's screens.
    OffscreenCanvas canvas(width, height);
    if (!canvas.Valid()) {
        std::fprintf(stderr, "keyfall-screens: the offscreen canvas could not be made\n");
        return 1;
    }
    int failures = 0;
    auto runSet = [&](const std::string& which) {
        HeadlessPlatform platform;
        platform.Device().width = width;
        platform.Device().height = height;
        if (which == "economy") {
            // The fourth day of a streak: the first three claimed.
            const auto yesterday = DateTime::Now().AddDays(-1);
            PlayerPrefs::SetString(Keyfall::DailyRewardRules::PREF_DAILY_REWARD,
                                   Keyfall::DailyRewardRules::OfferText(yesterday, 2));
            Purchases::Install(std::make_unique<Keyfall::DesktopTestStore>());
        }
        const std::string set = which;
        ScreenDriver driver(platform);
        auto shoot = [&](const char* name) { failures += Shoot(driver, canvas, out, name) ? 0 : 1; };
        auto require = [&](bool ok, const char* what) { return Require(ok, what, failures); };

        if (set == "economy") {
            if (require(driver.StartGame(30, true), "the start did not reach the home screen") &&
                require(driver.Stack().Focused()->SceneName() == "DailyRewardPopUp", "no daily reward")) {
                driver.RunSeconds(0.5);
                shoot("daily-reward");
                driver.Tap("DailyRewardPopUp/day4/btnClaimDay4");
                driver.RunSeconds(0.5);
            }
            if (require(driver.Tap("MainMenu/btnDiamonds") && driver.RunUntilFocused("IAP", 2), "no shop")) {
                driver.RunSeconds(0.5);
                shoot("shop");
                if (require(driver.Tap("IAP/package1") && driver.RunUntilFocused("TestStoreConfirm", 2), "no test store")) {
                    driver.RunSeconds(0.5);
                    shoot("test-store-confirm");
                    driver.Tap("TestStoreConfirm/btnCancel");
                    driver.RunSeconds(0.4);
                }
                driver.Tap("IAP/btnClose");
                driver.RunSeconds(0.4);
            }
            auto& catalog = Keyfall::AchievementHelper::Instance();
            catalog.LogAchievement("totalNoteHit", 180);
            catalog.LogAchievement("pickDiamondInGame", 7);
            catalog.LogAchievement("songFinish", 1);
            driver.RunSeconds(2.5);
            if (require(driver.Tap("MainMenu/btnTabAchievement") && driver.RunUntilFocused("AchievementListUI", 2),
                        "no achievement list")) {
                driver.Tap("AchievementListUI/tabOnce");
                driver.RunSeconds(0.5);
                shoot("achievements");
            }
            if (require(driver.Tap("MainMenu/btnTabHome") && driver.RunUntilFocused("HomeUI", 2), "no way home") &&
                require(driver.RunUntil([&] { return driver.IsShown("HomeUI/song1"); }, 2) && driver.Tap("HomeUI/song1") &&
                            driver.RunUntilFocused("MainGame", 3),
                        "no run")) {
                driver.RunSeconds(1.5);
                catalog.LogAchievement("songFinish", 9);
                driver.RunSeconds(0.4);
                shoot("achievement-banner");
            }
        }
        if (set == "menus") driver.RunUntil([&] { return driver.IsShown("SplashScreen/bar3"); }, 10);
        if (set == "menus") shoot("splash");
        if (set == "menus" && require(driver.StartGame(), "the start did not reach the home screen")) {
            shoot("home");
            if (require(driver.Tap("MainMenu/btnLives") && driver.RunUntilFocused("LivesPopup", 2), "no lives popup")) {
                driver.RunSeconds(0.5);
                shoot("lives-popup");
                driver.Tap("LivesPopup/btnClose");
                driver.RunSeconds(0.5);
            }
            if (require(driver.Tap("MainMenu/btnTabSetting") && driver.RunUntilFocused("SettingUI", 2), "no settings")) {
                driver.RunSeconds(0.5);
                shoot("settings");
                if (require(driver.Tap("SettingUI/btnLanguage") && driver.RunUntilFocused("ChooseLanguagePopUp", 2),
                            "no language popup")) {
                    driver.RunSeconds(0.5);
                    shoot("language-popup");
                    driver.Tap("ChooseLanguagePopUp/rowJapanese");
                    driver.Tap("ChooseLanguagePopUp/btnClose");
                    driver.RunSeconds(0.5);
                }
            }
            if (require(driver.Tap("MainMenu/btnTabHome") && driver.RunUntilFocused("HomeUI", 2), "no way home")) {
                driver.RunSeconds(0.5);
                shoot("home-japanese");
            }
        }
    };
    if (set == "menus" || set == "all") runSet("menus");
    SingletonRegistry::ResetAll();
    if (set == "economy" || set == "all") runSet("economy");
    SingletonRegistry::ResetAll();
    Purchases::Reset();
    if (set == "road" || set == "all") failures += RoadPictures(width, height, canvas, out);
    SingletonRegistry::ResetAll();
    if (set == "states" || set == "all") failures += StatePictures(width, height, canvas, out);
    SingletonRegistry::ResetAll();
    return failures == 0 ? 0 : 1;
}
