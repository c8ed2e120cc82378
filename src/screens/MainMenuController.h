#pragma once
// The persistent menu layer: the top bar (lives, life countdown, diamonds, stars, crowns) and
// the bottom tab bar with attention badges. Kept current from the message bus; the bars slide
// in and out as the scene navigation says.
#include "core/MessageBus.h"
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"

#include <array>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class MainMenuController : public Utils::UI::ScreenController {
public:
    static constexpr const char* WARNING_ANIMATION_NAME = "PulsingAnimation";
    static constexpr const char* ADD_ANIMATION_NAME = "DiamondEffectInMainMenu";
    static constexpr const char* MINUS_LIFE_ANIMATION_NAME = "minuslifewhenplaysong";
    static constexpr int IndexAnimationAdd = 0;
    static constexpr int IndexAnimationWarning = 1;

    Utils::UI::Node* liveBG = nullptr;
    Utils::UI::Node* topBar = nullptr;
    Utils::UI::Node* bottomBar = nullptr;
    Utils::UI::AnimationPlayer* tweenTopBar = nullptr;
    Utils::UI::AnimationPlayer* tweenBottomBar = nullptr;
    float menubarFloatDistance = 250.0f;
    Utils::UI::Label* lbLife = nullptr;
    Utils::UI::Label* lbLifeCountdown = nullptr;
    Utils::UI::Label* lbDiamond = nullptr;
    Utils::UI::Label* lbStar = nullptr;
    Utils::UI::Label* lbCrown = nullptr;
    Utils::UI::Node* goLifeCountdown = nullptr;
    std::vector<Utils::UI::Toggle*> btns;  // 0 home, 1 online, 2 song list, 3 achievements, 4 settings
    Utils::UI::Node* onlineObj = nullptr;
    Utils::UI::Grid* gridToggle = nullptr;
    int minMetricDiamonds = 3;
    int minMetricLife = 3;
    std::array<Utils::UI::AnimationPlayer*, 2> diamondAnims{};
    std::array<Utils::UI::AnimationPlayer*, 2> lifeAnims{};
    Utils::UI::AnimationPlayer* animAchievementTab = nullptr;
    Utils::UI::AnimationPlayer* animSonglistTab = nullptr;
    Utils::UI::Button* btnLives = nullptr;     // the lives counter opens the lives popup
    Utils::UI::Button* btnDiamonds = nullptr;  // the diamond counter opens the shop
    MainMenuState currentState = MainMenuState::HideAll;
    std::array<std::string, 60> int2string;
    int _ccount = 0;

    void Bind(Utils::UI::Binder& binder) override;
    void OnStart() override;
    void OnShown() override;
    void OnActivated() override;
    void OnDeactivated() override;
    void Update(float dt) override;

    void SetMenuState(MainMenuState nextState);
    void ResetToggleMainMenu(Scenes scene);
    void ChangeToggleWhenOnline();
    // The countdown text of a payload of seconds ("04:07"); empty for an hour or more.
    std::string CountdownText(int seconds) const;
    bool IsWarningLife() const;
    bool IsWarningDiamond() const;

    void OnLifeGenerateTimeCountdown(const Utils::MessageBus::Message& message);
    void OnUserLifeChanged(const Utils::MessageBus::Message& message);
    void OnDiamondChanged(const Utils::MessageBus::Message& message);
    void OnUserPlayRecordChanged(const Utils::MessageBus::Message& message);
    void PlayAnmMinusLifeWhenPlaySong(const Utils::MessageBus::Message& message);

private:
    void SetPosForToggle();
    void RefreshTotals();
    void ShowWarning(Utils::UI::AnimationPlayer* pulse, int count, int threshold);
    void CheckAttentionTabs();
    void BarIn(Utils::UI::AnimationPlayer* tween);
    void BarOut(Utils::UI::AnimationPlayer* tween);
    Utils::Task RefreshUserView();
    Utils::Task RefreshRecordsNextFrame();
    Utils::Task DeactivateLater();
    bool updatingToggles = false;
    bool int2stringReady = false;
};

}  // namespace Quaverly::Keyfall
