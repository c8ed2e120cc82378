#include "screens/RunScreens.h"

#include "screens/EconomyScreens.h"

#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Ads.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/SceneManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;
using Utils::AnalyticsHelper;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;

// ---- countdown --------------------------------------------------------------------------------

std::string CountdownView::FormatSeconds(float seconds) {
    if (std::fabs(seconds) < 1e-4f) seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(seconds));
    return text;
}

void CountdownView::DoCountdown(float duration, float timePerStep, std::function<void()> onComplete) {
    StopCountdown();
    currentCountdown = duration;
    if (view) view->SetActive(true);
    lbCountdown->SetText(FormatSeconds(duration));
    spriteCountdown->fillAmount = 0;
    task = owned.Start(C_Countdown(duration, timePerStep, std::move(onComplete)));
}

Utils::Task CountdownView::C_Countdown(float duration, float step, std::function<void()> onComplete) {
    const int steps = step > 0 ? static_cast<int>(std::ceil(duration / step - 1e-4f)) : 0;
    const double start = Utils::Engine::Instance().GetClock().Time();
    double elapsed = 0;
    int done = 0;
    // The ring fills linearly over the whole duration; the label steps once per `step`.
    while (elapsed < duration || done < steps) {
        co_await Utils::NextFrame();
        elapsed = Utils::Engine::Instance().GetClock().Time() - start;
        spriteCountdown->fillAmount = std::clamp(static_cast<float>(elapsed / duration), 0.0f, 1.0f);
        while (done < steps && elapsed + 1e-6 >= (done + 1) * static_cast<double>(step)) {
            ++done;
            currentCountdown -= step;
            lbCountdown->SetText(FormatSeconds(currentCountdown));
        }
    }
    task = {};
    if (onComplete) onComplete();
}

void CountdownView::StopCountdown() {
    if (task) Utils::Scheduler::Main().Stop(task);
    task = {};
}

// ---- continue offer ---------------------------------------------------------------------------

void ContinuePopUpController::Bind(Binder& b) {
    b.Bind(countdown.view, "countdown");
    b.Bind(countdown.lbCountdown, "lbCountdown");
    b.Bind(countdown.spriteCountdown, "spriteCountdown");
    b.Bind(lbSupportiveMessage, "lbSupportiveMessage");
    b.Bind(lbEncourageMessage, "lbEncourageMessage");
    b.Bind(lbPriceToContinue, "lbPriceToContinue");
    b.Bind(btnContinue, "btnContinue");
    b.Bind(btnFinish, "btnFinish");
    if (!b.Ok()) return;
    btnContinue->onClick = [this] { ContinueGame(); };
    btnFinish->onClick = [this] { FinishGame(); };
}

void ContinuePopUpController::OnSetData(const std::any& data) {
    const auto* screen = std::any_cast<MainGameSceneController*>(&data);
    maingame = screen ? *screen : nullptr;
    decided = false;
    lbSupportiveMessage->SetActive(false);
    lbEncourageMessage->SetActive(false);

    const int S = Counter::GetQuantity(Counter::KeyStar);
    const int P = Counter::GetQuantity(Counter::KeyScore);
    const auto& level = GameManager::Instance().SessionData().currentLevel;
    const std::string id = level ? level->songData.storeID : std::string();
    const int B = HighScoreManager::Instance().GetHighScore(id, ScoreType::Score);
    const int G = B - P;
    KeyfallGamePlay* run = maingame && maingame->Session() ? &maingame->Session()->Gameplay() : nullptr;
    const int T = run ? run->GetNumTileTillNextStar(S) : -1;
    priceToContinue = run ? run->GetPriceForContinuePlaying() : 0;
    lbPriceToContinue->SetText("x " + std::to_string(priceToContinue));

    if (G <= 0) {
        lbEncourageMessage->SetActive(true);
        lbEncourageMessage->SetText(Tr("pu_continue_encourage3") + std::to_string(P) + Tr("pu_continue_encourage4"));
    } else if (T <= G) {
        if (S > 5) return;
        // The next mark is a star until three are earned, then a crown; its icon ends the sentence.
        lbSupportiveMessage->SetActive(true);
        lbSupportiveMessage->SetText(TrCount(S + 1 > 3 ? "pu_continue_supportive_crown" : "pu_continue_supportive", T));
    } else {
        lbEncourageMessage->SetActive(true);
        lbEncourageMessage->SetText(Tr("pu_continue_encourage1") + std::to_string(G) + Tr("pu_continue_encourage2"));
    }
}

void ContinuePopUpController::OnActivated() {
    if (InGameUIController::Exists()) InGameUIController::Instance().canTouch = false;
    stoppedForShop = false;
    if (!decided) countdown.DoCountdown(COUNTDOWN_SECONDS, 1, [this] { FinishGame(); });
}

void ContinuePopUpController::OnFocus() {
    // Back from the shop with the offer still open: the countdown starts again.
    if (!stoppedForShop || decided) return;
    stoppedForShop = false;
    countdown.DoCountdown(COUNTDOWN_SECONDS, 1, [this] { FinishGame(); });
}

void ContinuePopUpController::OnDeactivated() {
    countdown.StopCountdown();
    if (InGameUIController::Exists()) InGameUIController::Instance().canTouch = true;
}

void ContinuePopUpController::OnBackKey() { FinishGame(); }

void ContinuePopUpController::ContinueGame() {
    if (decided) return;
    auto& profile = ProfileHelper::Instance();
    if (profile.CurrentDiamond() < priceToContinue) {
        countdown.StopCountdown();
        stoppedForShop = true;
        SceneManager::Instance().OpenPopup(Scenes::IAP);
        return;
    }
    decided = true;
    profile.SetCurrentDiamond(profile.CurrentDiamond() - priceToContinue);
    AnalyticsHelper::Instance().LogClickItem("Continue Game");
    AchievementHelper::Instance().LogAchievement("numTimeContinue", 1);
    MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
    countdown.StopCountdown();
    SceneManager::Instance().CloseScene();
    if (maingame) maingame->ContinueGame(false);
}

void ContinuePopUpController::FinishGame() {
    if (decided) return;
    decided = true;
    AnalyticsHelper::Instance().LogClickItem("Finish Game");
    countdown.StopCountdown();
    SceneManager::Instance().CloseScene();
    if (maingame) maingame->EndGame();
}

// ---- result -----------------------------------------------------------------------------------

void ResultSceneController::Bind(Binder& b) {
    Node* info = nullptr;
    b.Bind(info, "songInfo");
    b.Bind(animatorBestScoreEffectNode, "bestScoreEffect");
    b.Bind(animatorBestScoreEffect, "animatorBestScoreEffect");
    b.Bind(bestSparkles, "bestSparkles");
    b.Bind(lbScore, "lbScore");
    b.Bind(lbHighScore, "lbHighScore");
    b.Bind(anmEffectMoveButton, "anmEffectMoveButton");
    b.Bind(controlButtons, "controlButtons");
    b.Bind(btnReplay, "btnReplay");
    b.Bind(btnMenu, "btnMenu");
    b.Bind(btnVideo, "btnVideo");
    b.Bind(lbVideoReward, "lbVideoReward");
    if (!b.Ok()) return;
    std::string problem;
    if (!songInfo.BindRow(*info, &problem)) b.Fail(problem);
    btnReplay->onClick = [this] { Replay(); };
    btnMenu->onClick = [this] { Menu(); };
    btnVideo->onClick = [this] { ShowVideoReward(); };
    lbVideoReward->SetText("+" + std::to_string(VIDEO_REWARD));
}

void ResultSceneController::OnSetData(const std::any& data) {
    wasListening = false;
    if (const auto* screen = std::any_cast<MainGameSceneController*>(&data); screen && *screen && (*screen)->Session()) {
        const auto& result = (*screen)->Session()->LastResult();
        wasListening = result && result->listening;
    }
}

void ResultSceneController::OnActivated() {
    isNavigatingAway = false;
    hasNewSongsUnlocked = false;
    anmEffectMoveButton->Play("resetAnimations");
    anmEffectMoveButton->Finish();
    controlButtons->SetActive(false);
    lbScore->SetText("0");
    shownScore = 0;
    DisplaySongResult();
}

void ResultSceneController::OnDeactivated() {
    anmEffectMoveButton->Stop();
    // The tasks of this result never reach the next one (the screen is kept and shown again),
    // and an unlock popup still due is dropped: its songs stay unlocked and the badge stays.
    tasks.StopAll();
    countTime = -1;
}

void ResultSceneController::OnBackKey() { Menu(); }

void ResultSceneController::DisplaySongResult() {
    MidiPlayer::Instance().shouldPlay = true;
    animatorBestScoreEffectNode->SetActive(false);
    score = Counter::GetQuantity(Counter::KeyScore);
    const int marks = Counter::GetQuantity(Counter::KeyStar);
    star = std::clamp(marks, 0, 3);
    crown = std::max(0, marks - 3);

    auto& game = GameManager::Instance();
    auto& profile = ProfileHelper::Instance();
    auto& scores = HighScoreManager::Instance();
    auto& achievements = AchievementHelper::Instance();
    const auto level = game.SessionData().currentLevel;
    const SongDataModel song = level ? level->songData : SongDataModel{};

    // A run without points costs no life.
    if (score <= 0) Utils::LivesManager::Instance().IncreaseLife(1, false);
    songInfo.SetModel(song);
    songInfo.SetTitle(song.name);
    if (crown >= 1) {
        songInfo.SetNumCrowns(crown);
    } else {
        // All three places show: the stars earned in gold, the others empty, so the card never
        // looks blank under the author.
        for (int k = 1; k <= 3; ++k)
            if (auto* mark = Root().FindAs<Sprite>("songInfo/star" + std::to_string(k))) {
                mark->SetActive(true);
                mark->color = k <= star ? STAR_EARNED : STAR_EMPTY;
            }
        for (int k = 1; k <= 3; ++k)
            if (auto* mark = Root().Find("songInfo/crown" + std::to_string(k))) mark->SetActive(false);
    }
    countTime = 0;
    game.StoreLastPlayLevel();

    isNewBest = false;
    // A listening run played itself: it is shown as such and never becomes a record.
    if (!wasListening && scores.IsInit()) {
        const int oldStars = scores.TotalStars();
        // The stars before this run are read now, before the records below change them.
        tasks.Start(C_UnlockSearch(oldStars, UNLOCK_DELAY));
        if (scores.UpdateHighScore(song.storeID, score, ScoreType::Score)) {
            // A player's own file counts for no song trophy (they count catalog songs).
            const bool own = HighScoreManager::IsOwnSong(song.storeID);
            if (crown > 0 && scores.UpdateHighScore(song.storeID, crown, ScoreType::Crown) && crown == 3 && !own)
                achievements.LogAchievement("song6Stars", 1);
            if (star > 0 && scores.UpdateHighScore(song.storeID, star, ScoreType::Star) && star == 3 && !own)
                achievements.LogAchievement("song3Stars", 1);
            isNewBest = true;
        }
    }
    AnalyticsHelper::Instance().LogLevelFinished(song.name, score, star, crown);
    // Counted before the save, so the finished song (and an achievement it unlocks) is on disk
    // with the run's records. A listening run played itself and counts for nothing.
    if (!wasListening) {
        achievements.LogAchievement("songFinish", 1);
        if (crown == 3) achievements.LogAchievement("turn6Stars", 1);
        if (star == 3) achievements.LogAchievement("turn3Stars", 1);
    }
    MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
    profile.PushUserData(false);

    if (wasListening) {
        lbHighScore->SetText(Tr("result_listening"));
    } else if (!profile.LastSaveSucceeded()) {
        // A best that is not on disk would be gone at the next start: it is not announced.
        lbHighScore->SetText(Tr("result_not_saved"));
        isNewBest = false;
    } else if (isNewBest) {
        lbHighScore->SetText("");
        if (score > 0) tasks.Start(C_NewBest(2.0));
    } else {
        lbHighScore->SetText(Tr("maingame_highscore") + " " + std::to_string(scores.GetHighScore(song.storeID, ScoreType::Score)));
    }
    AchievementHelper::Instance().SaveAchievementValue();
    MessageBus::Annouce(Message(MessageBusType::GameDataChanged));
    tasks.Start(C_Buttons(isNewBest ? 3.0 : 2.0));
}

void ResultSceneController::Update(float dt) {
    if (countTime < 0) return;
    countTime += dt;
    const double t = std::clamp((countTime - COUNT_UP_DELAY) / COUNT_UP_SECONDS, 0.0, 1.0);
    const int value = static_cast<int>(std::lround(t * score));
    if (value != shownScore) {
        shownScore = value;
        lbScore->SetText(std::to_string(value));
    }
    if (t >= 1.0) countTime = -1;
}

Utils::Task ResultSceneController::C_UnlockSearch(int oldStars, double delay) {
    co_await Utils::NextFrame();
    if (isNavigatingAway) co_return;
    const int now = HighScoreManager::Instance().TotalStars();
    if (oldStars >= now) co_return;
    NewlyUnlockedSongModel found;
    const auto* bought = ProfileHelper::Instance().ListBoughtSongs();
    for (const auto& song : GameManager::Instance().StoreData().listAllSongs) {
        if (song.starsToUnlock <= oldStars || song.starsToUnlock > now) continue;
        if (bought && std::find(bought->begin(), bought->end(), song.storeID) != bought->end()) continue;
        found.newlyUnlockedSongs.push_back(song);
    }
    if (found.newlyUnlockedSongs.empty()) co_return;
    hasNewSongsUnlocked = true;
    GameManager::Instance().SessionData().needAttentionSongList = true;
    // Counted now: the songs are unlocked even when the popup is dropped by leaving early.
    AchievementHelper::Instance().LogAchievement("numSongPlayed", static_cast<int32_t>(found.newlyUnlockedSongs.size()));
    // Kept at once, like the run's records.
    ProfileHelper::Instance().PushUserData(false);
    co_await Utils::WaitSeconds(delay);
    if (isNavigatingAway) co_return;
    SceneManager::Instance().OpenPopup(Scenes::SongUnlockedPopup, found);
}

Utils::Task ResultSceneController::C_NewBest(double delay) {
    co_await Utils::WaitSeconds(delay);
    animatorBestScoreEffectNode->SetActive(true);
    animatorBestScoreEffect->SetTrigger("NewBest");
    bestSparkles->Emit();
}

Utils::Task ResultSceneController::C_Buttons(double delay) {
    co_await Utils::WaitSeconds(delay);
    if (hasNewSongsUnlocked) {
        co_await Utils::WaitSeconds(1.5);
        while (SceneManager::Instance().LastOpenSceneName().find("ResultUI") == std::string::npos)
            co_await Utils::WaitSeconds(0.1);
        co_await Utils::WaitSeconds(0.8);
    }
    controlButtons->SetActive(true);
    anmEffectMoveButton->Play("ResultSceneTranlateButton");
    co_await Utils::WaitSeconds(2.0);
    anmEffectMoveButton->Play("controlButtons");
}

bool ResultSceneController::ButtonsShown() const { return controlButtons->ActiveInHierarchy(); }

void ResultSceneController::Replay() {
    AnalyticsHelper::Instance().LogClickItem("Try replay song in RESULT");
    auto& lives = Utils::LivesManager::Instance();
    if (!lives.CanPlaySong()) {
        lives.SuggestRechargeLives();
        return;
    }
    isNavigatingAway = true;
    SceneManager::Instance().OpenScene(Scenes::MainGame, std::string(MainGameSceneController::REPLAY), false);
}

void ResultSceneController::Menu() {
    isNavigatingAway = true;
    SceneManager::Instance().OpenScene(Scenes::SongList, {}, false);
}

void ResultSceneController::ShowVideoReward() {
    auto& profile = ProfileHelper::Instance();
    const int64_t now = Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now());
    if (RewardedVideoHeldBack()) return;
    Log::Info("Showing rewarded ads 3");
    profile.SetTimeToResumeAds(now + 120);
    Utils::Ads::Current().ShowRewardedVideo([](bool completed) {
        if (!completed || !ProfileHelper::Exists()) return;
        auto& p = ProfileHelper::Instance();
        p.SetCurrentDiamond(p.CurrentDiamond() + VIDEO_REWARD);
        MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
    });
}

}  // namespace Quaverly::Keyfall
