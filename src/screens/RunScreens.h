#pragma once
// The screens after a lost run: the continue offer (pay diamonds to resume, with a countdown
// that declines by itself) and the result screen (the score counted up, records, the songs the
// new stars unlocked, replay, the song list, a rewarded video).
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"
#include "screens/SongScreens.h"

#include <functional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class MainGameSceneController;

// A countdown: a label with the seconds left and a ring that fills as they pass.
class CountdownView {
public:
    Utils::UI::Node* view = nullptr;
    Utils::UI::Label* lbCountdown = nullptr;
    Utils::UI::Sprite* spriteCountdown = nullptr;
    float currentCountdown = 0;

    // Counts `duration` down in steps of `timePerStep` and then calls `onComplete` (once).
    void DoCountdown(float duration, float timePerStep, std::function<void()> onComplete);
    // Stops without calling the completion.
    void StopCountdown();
    bool IsRunning() const { return static_cast<bool>(task); }
    // "8", "7.5": the shortest general form of a number.
    static std::string FormatSeconds(float seconds);

private:
    Utils::Task C_Countdown(float duration, float step, std::function<void()> onComplete);
    Utils::TaskHandle task;
    // Stops the countdown with the view, so it never steps on a view that is gone.
    Utils::OwnedTasks owned;
};

class ContinuePopUpController : public Utils::UI::ScreenController {
public:
    static constexpr float COUNTDOWN_SECONDS = 8;

    CountdownView countdown;
    Utils::UI::Label* lbSupportiveMessage = nullptr;
    Utils::UI::Label* lbEncourageMessage = nullptr;
    Utils::UI::Label* lbPriceToContinue = nullptr;
    Utils::UI::Button* btnContinue = nullptr;
    Utils::UI::Button* btnFinish = nullptr;
    int priceToContinue = 0;
    MainGameSceneController* maingame = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;
    void OnFocus() override;
    void ContinueGame();
    void FinishGame();

private:
    bool decided = false;  // paid or finished: a late tap or the countdown does nothing more
    bool stoppedForShop = false;
};

class ResultSceneController : public Utils::UI::ScreenController {
public:
    static constexpr double COUNT_UP_DELAY = 0.5;
    static constexpr double COUNT_UP_SECONDS = 1.0;
    static constexpr double UNLOCK_DELAY = 2.5;
    static constexpr int VIDEO_REWARD = 5;
    static constexpr Utils::Color STAR_EARNED = Utils::Color::Hex(0xFFC23D);
    static constexpr Utils::Color STAR_EMPTY = Utils::Color::Hex(0xD9DFE9);

    SongItemView songInfo;
    Utils::UI::Node* animatorBestScoreEffectNode = nullptr;
    Utils::UI::AnimationPlayer* animatorBestScoreEffect = nullptr;
    Utils::UI::Particles* bestSparkles = nullptr;
    Utils::UI::Label* lbScore = nullptr;
    Utils::UI::Label* lbHighScore = nullptr;
    Utils::UI::AnimationPlayer* anmEffectMoveButton = nullptr;
    Utils::UI::Node* controlButtons = nullptr;
    Utils::UI::Button* btnReplay = nullptr;
    Utils::UI::Button* btnMenu = nullptr;
    Utils::UI::Button* btnVideo = nullptr;
    Utils::UI::Label* lbVideoReward = nullptr;
    int score = 0, star = 0, crown = 0;
    bool isNavigatingAway = false;
    bool hasNewSongsUnlocked = false;
    bool isNewBest = false;
    bool wasListening = false;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;
    void Update(float dt) override;
    bool Animating() const override { return countTime >= 0; }

    void DisplaySongResult();
    void Replay();
    void Menu();
    void ShowVideoReward();
    // The score shown now (counted up from 0).
    int ShownScore() const { return shownScore; }
    bool ButtonsShown() const;

private:
    Utils::Task C_UnlockSearch(int oldStars, double delay);
    Utils::Task C_NewBest(double delay);
    Utils::Task C_Buttons(double delay);
    double countTime = -1;  // seconds since the count-up was asked for; <0: none
    int shownScore = 0;
};

}  // namespace Quaverly::Keyfall
