#pragma once
// The achievement list screen (one recycling list per kind of achievement, in tabs), its rows
// with progress, claim button or claimed stamp, and the banner that names an achievement the
// moment it unlocks, over whatever is on screen (a run included) without taking touches.
#include "achievements/AchievementHelper.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Quaverly::Keyfall {

class AchievementItemView {
public:
    std::function<void(AchievementItemView&)> OnClaimAchievement;
    Utils::UI::Node* root = nullptr;
    Utils::UI::Label* lbTitle = nullptr;
    Utils::UI::Label* lbDescription = nullptr;
    // What is still to do, as a cover over the bar: its fill is 1 - progress.
    Utils::UI::ProgressBar* imgProgress = nullptr;
    Utils::UI::Node* imgCompletedStamp = nullptr;
    Utils::UI::Node* imgOverlay = nullptr;
    Achievement::AchievementModel model;
    int32_t index = -1;
    // The reward view: the first reward's icon and amount.
    struct RewardView {
        Utils::UI::Sprite* icon = nullptr;
        Utils::UI::Label* lbAmount = nullptr;
    } rewardDetail;
    Utils::UI::Button* btnClaim = nullptr;
    Utils::UI::Label* lbProgressCount = nullptr;  // "6 / 10" beside the bar

    // Binds the row node's parts; false when one is missing.
    bool BindRow(Utils::UI::Node& row);
    void SetModel(Achievement::AchievementModel value);
    void RefreshItemView();
    void OnClaimButtonClicked();
    // The icon a reward type shows ("diamond" -> Icons/diamond, a life -> Icons/heart), in the
    // colour that type has everywhere else (the top bar, the daily reward, the shop).
    static std::string RewardIcon(const std::string& type);
    static Utils::Color RewardColor(const std::string& type);
    static constexpr Utils::Color DIAMOND_COLOR = Utils::Color::Hex(0x26C6F5);
    static constexpr Utils::Color LIFE_COLOR = Utils::Color::Hex(0xFF4D5E);
};

class AchievementListView {
public:
    Utils::UI::ScrollList* itemListContainer = nullptr;
    AchievementType achievementType = AchievementType::Once;
    std::vector<Achievement::AchievementModel> listItemData;
    std::map<Utils::UI::Node*, AchievementItemView> currentItemList;
    bool isInitialized = false;

    void Initialize();
    void RefreshAchievementList();
    // The container's scroll index (0, -1, -2, ... down the list) to a data index.
    static int DataIndex(int realIndex, int count);
    void OnAchievementItemInitialize(Utils::UI::Node& go, int wrapIndex, int realIndex);
    void OnClaimingAchievement(AchievementItemView& ach);
    void OnAchievementClaimed(const AchievementHelper::RewardList& rewards);
    // The row view that shows an achievement now, or nullptr (tests).
    AchievementItemView* ViewOf(const std::string& achievementID);
};

class AchievementListSceneController : public Utils::UI::ScreenController {
public:
    std::vector<AchievementListView> achievementListView;
    Utils::UI::AnimationPlayer* anmCotroller = nullptr;
    std::vector<Utils::UI::Toggle*> tabButtons;
    std::vector<Utils::UI::Node*> tabContents;
    int32_t cacheAchievement = 0;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;
    void OnChangeScene(Scenes scene);
    void OnToggleValueChanged();

private:
    int sceneChangeListener = 0;
    bool syncing = false;
};

// Shown as an overlay of the screen stack for 2 seconds per unlock, one after another.
class AchievementBanner : public Utils::UI::ScreenController {
public:
    static constexpr const char* SCENE = "AchievementBanner";
    static constexpr float SHOW_SECONDS = 2.0f;
    Utils::UI::Label* lbTitle = nullptr;
    Utils::UI::Label* lbDescription = nullptr;
    Utils::UI::AnimationPlayer* bannerAnim = nullptr;

    // Localized title and description of an unlocked achievement, queued when one is showing.
    static void Announce(const std::string& titleKey, const std::string& descriptionKey);

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void Update(float dt) override;
    bool Animating() const override { return remaining > 0; }
    void ShowAchievement(const std::string& title, const std::string& description);
    void Hide();
    float Remaining() const { return remaining; }

private:
    std::deque<std::pair<std::string, std::string>> queue;
    float remaining = 0;
};

}  // namespace Quaverly::Keyfall
