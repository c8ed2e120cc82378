/*
 * Shows the achievements in two tabs, daily and one-time, and the banner that announces an
 * achievement over other screens. The screen controller holds two list views and refreshes them on
 * activation and on tab changes; a list view copies its entries from AchievementHelper and fills
 * reusable row nodes from that copy. A press on a claim button goes from the row to its list and
 * on to the catalog, whose callback pays the rewards and saves the profile. The banner works apart
 * from the lists: it receives texts through Announce and shows them one after another.
 */
#include "screens/AchievementScreens.h"

#include "data/GameManager.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/ProfileHelper.h"
#include "screens/SceneManager.h"

#include <cstdlib>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;
using Achievement::AchievementModel;

// ---- a row ------------------------------------------------------------------------------------

bool AchievementItemView::BindRow(Node& row) {
    root = &row;
    lbTitle = row.FindAs<Label>("lbTitle");
    lbDescription = row.FindAs<Label>("lbDescription");
    imgProgress = row.FindAs<ProgressBar>("imgProgress");
    imgCompletedStamp = row.Find("imgCompletedStamp");
    imgOverlay = row.Find("imgOverlay");
    rewardDetail.icon = row.FindAs<Sprite>("rewardDetail/rewardIcon");
    rewardDetail.lbAmount = row.FindAs<Label>("rewardDetail/lbRewardAmount");
    btnClaim = row.FindAs<Button>("btnClaim");
    lbProgressCount = row.FindAs<Label>("lbProgressCount");
    // lbProgressCount is left out of the test: a row without that label still works, and
    // RefreshItemView checks for it before each use.
    const bool ok = lbTitle && lbDescription && imgProgress && imgCompletedStamp && imgOverlay && rewardDetail.icon &&
                    rewardDetail.lbAmount && btnClaim;
    // The handler captures this object's address, so a view that is moved after binding needs its
    // handler set again, as OnAchievementItemInitialize does.
    if (ok) btnClaim->onClick = [this] { OnClaimButtonClicked(); };
    return ok;
}

void AchievementItemView::SetModel(AchievementModel value) {
    model = std::move(value);
    RefreshItemView();
}

// Matches by substring, so a longer type name that contains "diamond" or "life" gets the same
// icon. Any other type is used as the icon's name itself.
std::string AchievementItemView::RewardIcon(const std::string& type) {
    if (type.find("diamond") != std::string::npos) return "Icons/diamond";
    if (type.find("life") != std::string::npos) return "Icons/heart";
    return "Icons/" + type;
}

Utils::Color AchievementItemView::RewardColor(const std::string& type) {
    if (type.find("life") != std::string::npos) return LIFE_COLOR;
    if (type.find("diamond") != std::string::npos) return DIAMOND_COLOR;
    return Utils::Color{1, 1, 1, 1};
}

// A row node is reused for different achievements, so each part is switched on or off on every
// call and nothing is left from the previous model. An unlocked achievement shows either the stamp
// or the claim button, depending on isClaimed; a locked one shows the overlay and, if it has a
// reward, its progress.
void AchievementItemView::RefreshItemView() {
    imgProgress->SetActive(true);
    if (lbProgressCount) lbProgressCount->SetActive(false);
    btnClaim->SetActive(false);
    imgCompletedStamp->SetActive(false);
    lbTitle->SetText(Tr(model.title));
    lbDescription->SetText(Tr(model.description));
    if (model.isUnlocked) {
        imgProgress->SetActive(false);
        imgOverlay->SetActive(false);
        imgCompletedStamp->SetActive(model.isClaimed);
        btnClaim->SetActive(!model.isClaimed);
    } else {
        imgOverlay->SetActive(true);
        imgProgress->SetActive(!model.listReward.empty());
        if (!model.listReward.empty()) {
            // The bar shows the complement of the helper's value: 0.25 fills it to 0.75.
            imgProgress->SetValue(1.0f - AchievementHelper::Instance().GetAchievementProgress(model.ID));
            // The bar's numbers: how many of how many ("6 / 10").
            const auto [done, needed] = AchievementHelper::Instance().GetAchievementCounts(model.ID);
            if (lbProgressCount && needed > 0) {
                lbProgressCount->SetActive(true);
                lbProgressCount->SetText(std::to_string(done) + " / " + std::to_string(needed));
            }
        }
    }
    const bool hasReward = !model.listReward.empty();
    rewardDetail.icon->SetActive(hasReward);
    rewardDetail.lbAmount->SetActive(hasReward);
    // Only the first reward is shown. The guard also keeps front() from being called on an empty
    // list, which would be undefined.
    if (hasReward) {
        rewardDetail.icon->image = RewardIcon(model.listReward.front().type);
        rewardDetail.icon->color = RewardColor(model.listReward.front().type);
        rewardDetail.lbAmount->SetText(std::to_string(model.listReward.front().value));
    }
}

void AchievementItemView::OnClaimButtonClicked() {
    if (OnClaimAchievement) OnClaimAchievement(*this);
}

// ---- a list -----------------------------------------------------------------------------------

int AchievementListView::DataIndex(int realIndex, int count) {
    if (count <= 0) return -1;
    const int a = std::abs(realIndex) % count;
    return realIndex > 0 ? count - a : a;
}

// Can be called repeatedly: the data and the count are renewed each time, the row handler is
// installed once. That handler captures this list, which therefore must not move afterwards.
void AchievementListView::Initialize() {
    auto& catalog = AchievementHelper::Instance();
    listItemData = catalog.GetListAchievements(achievementType);
    if (!isInitialized) {
        currentItemList.clear();
        // Rows scroll towards negative indices: data row i is scroll index -i.
        itemListContainer->onFillRow = [this](Node& row, int index) { OnAchievementItemInitialize(row, index, -index); };
        isInitialized = true;
    }
    // Comes after the new data is in place, so that rows filled from now on index the same list
    // the count was taken from.
    itemListContainer->SetCount(static_cast<int>(listItemData.size()));
}

void AchievementListView::RefreshAchievementList() {
    Initialize();
    itemListContainer->RefreshRows();
}

// Binds a row node the first time it is seen and finds its view in the map from then on. A node
// that fails to bind is not stored, so it is tried again at its next fill.
void AchievementListView::OnAchievementItemInitialize(Node& go, int, int realIndex) {
    auto it = currentItemList.find(&go);
    if (it == currentItemList.end()) {
        AchievementItemView view;
        if (!view.BindRow(go)) {
            Log::Warning("Row {} of the achievement list has no item view", go.name);
            return;
        }
        it = currentItemList.emplace(&go, std::move(view)).first;
        // The map's element stays where it is: the button's handler may point at it.
        AchievementItemView& stored = it->second;
        // BindRow pointed the handler at the local view, which has since been moved from and is
        // about to be destroyed; it must point at the stored element instead.
        stored.btnClaim->onClick = [&stored] { stored.OnClaimButtonClicked(); };
        stored.OnClaimAchievement = [this](AchievementItemView& row) { OnClaimingAchievement(row); };
    }
    const int count = static_cast<int>(listItemData.size());
    if (count == 0) {
        Log::Warning("No achievements to list");
        return;
    }
    const int index = DataIndex(realIndex, count);
    if (index < 0 || index >= count) {
        Log::Warning("--Scroll index ({0}) has gone out of bound ({1}) at game object {2}", realIndex, count, go.name);
        return;
    }
    it->second.SetModel(listItemData[static_cast<size_t>(index)]);
    // OnClaimingAchievement uses this position to find the entry again after it has fetched the
    // list anew.
    it->second.index = index;
}

void AchievementListView::OnClaimingAchievement(AchievementItemView& ach) {
    Utils::AnalyticsHelper::Instance().LogClaimAchievement(ach.model.ID);
    auto& catalog = AchievementHelper::Instance();
    catalog.ClaimAchievement(ach.model, [this](const AchievementHelper::RewardList& rewards) { OnAchievementClaimed(rewards); });
    // The row shows the catalog's state now (claimed, or unchanged when nothing was claimed).
    listItemData = catalog.GetListAchievements(achievementType);
    // The position was taken from the earlier copy of the list, so it is checked against the size
    // of the new one.
    if (ach.index >= 0 && static_cast<size_t>(ach.index) < listItemData.size())
        ach.SetModel(listItemData[static_cast<size_t>(ach.index)]);
}

// Paying comes before the save: the file is written from the profile as it stands, and rewards
// paid afterwards would be missing from it.
void AchievementListView::OnAchievementClaimed(const AchievementHelper::RewardList& rewards) {
    AchievementHelper::PayRewards(rewards);
    // The claim and its rewards are kept at once (lives alone would wait for the next save).
    ProfileHelper::Instance().PushUserData(true);
}

// Inactive nodes are passed over because their views keep the last model they showed and could
// match by mistake. Gives nullptr when no active row shows the achievement.
AchievementItemView* AchievementListView::ViewOf(const std::string& achievementID) {
    for (auto& [node, view] : currentItemList)
        if (node->IsActive() && view.model.ID == achievementID) return &view;
    return nullptr;
}

// ---- the screen -------------------------------------------------------------------------------

void AchievementListSceneController::Bind(Binder& b) {
    b.Bind(anmCotroller, "anmCotroller");
    // The lists get their final number here, before any row handler captures the address of one.
    // Growing the vector later would leave those handlers dangling.
    achievementListView.assign(2, AchievementListView{});
    tabButtons.assign(2, nullptr);
    tabContents.assign(2, nullptr);
    const char* lists[2] = {"listDaily", "listOnce"};
    const char* tabs[2] = {"tabDaily", "tabOnce"};
    const char* contents[2] = {"contentDaily", "contentOnce"};
    const AchievementType types[2] = {AchievementType::RepeatDaily, AchievementType::Once};
    // One index ties together a tab, its content, its list and its type: 0 is daily, 1 is once.
    // cacheAchievement stores the same index.
    for (size_t i = 0; i < 2; ++i) {
        b.Bind(achievementListView[i].itemListContainer, lists[i]);
        achievementListView[i].achievementType = types[i];
        b.Bind(tabButtons[i], tabs[i]);
        b.Bind(tabContents[i], contents[i]);
    }
    // The loop below dereferences the tab buttons, which may still be null when a binding failed.
    if (!b.Ok()) return;
    for (auto* toggle : tabButtons)
        toggle->onValueChanged = [this](bool) {
            if (!syncing) OnToggleValueChanged();
        };
}

void AchievementListSceneController::OnActivated() {
    const bool fromSettings = SceneManager::Exists() && SceneManager::Instance().BeforeScene() == Scenes::SettingUI;
    anmCotroller->SetTrigger(fromSettings ? "showtoright" : "showtoleft");
    if (GameManager::Exists()) GameManager::Instance().SessionData().needAttentionAchievement = false;
    sceneChangeListener = SceneManager::Instance().AddSceneChangeListener([this](Scenes next) { OnChangeScene(next); });
    // While the flag is set, the toggle's own change event is ignored; the explicit call below
    // then updates the tabs once, even if the toggle was already on and nothing changed.
    syncing = true;
    tabButtons[static_cast<size_t>(cacheAchievement)]->SetIsOn(true);
    syncing = false;
    OnToggleValueChanged();
    for (auto& list : achievementListView) list.RefreshAchievementList();
}

void AchievementListSceneController::OnDeactivated() {
    // The scene manager may already be gone when the screen is taken down. Resetting the id to 0
    // makes a second call harmless.
    if (sceneChangeListener && SceneManager::Exists()) SceneManager::Instance().RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = 0;
}

void AchievementListSceneController::OnBackKey() { SceneManager::Instance().OpenExitConfirmation(); }

void AchievementListSceneController::OnChangeScene(Scenes scene) {
    anmCotroller->SetTrigger(scene == Scenes::SettingUI ? "hidetoleft" : "hidetoright");
}

// Reads the state of each tab instead of relying on which toggle fired, so OnActivated can call it
// too. Tabs that are not active in the hierarchy are skipped and their content is left as it is.
void AchievementListSceneController::OnToggleValueChanged() {
    for (size_t i = 0; i < tabButtons.size(); ++i) {
        if (!tabButtons[i]->ActiveInHierarchy()) continue;
        if (tabButtons[i]->IsOn()) {
            tabContents[i]->SetActive(true);
            achievementListView[i].RefreshAchievementList();
            // Remembered so that the next activation opens the same tab.
            cacheAchievement = static_cast<int32_t>(i);
        } else {
            tabContents[i]->SetActive(false);
        }
    }
}

// ---- the banner -------------------------------------------------------------------------------

namespace {
// The overlay's payload. The type is local to this file, so Announce is what creates it and
// OnSetData is what recognises it.
struct BannerText {
    std::string title, description;
};
}  // namespace

// The texts are translated here, so a queued banner keeps the language of the moment it was
// announced. Without a scene manager the announcement is dropped.
void AchievementBanner::Announce(const std::string& titleKey, const std::string& descriptionKey) {
    if (!KeyfallSceneManager::Exists()) return;
    KeyfallSceneManager::Instance().ShowOverlay(SCENE, BannerText{Tr(titleKey), Tr(descriptionKey)});
}

void AchievementBanner::Bind(Binder& b) {
    b.Bind(lbTitle, "lbTitle");
    b.Bind(lbDescription, "lbDescription");
    b.Bind(bannerAnim, "bannerAnim");
}

// A payload of any other type is ignored. A positive `remaining` means a banner is on show, so the
// new text waits in the queue instead of replacing it.
void AchievementBanner::OnSetData(const std::any& data) {
    const auto* text = std::any_cast<BannerText>(&data);
    if (!text) return;
    if (remaining > 0) queue.emplace_back(text->title, text->description);
    else ShowAchievement(text->title, text->description);
}

void AchievementBanner::ShowAchievement(const std::string& title, const std::string& description) {
    lbTitle->SetText(title);
    lbDescription->SetText(description);
    Root().SetActive(true);
    // Over a run it comes small at the top edge, clear of the score and the tiles.
    const auto* screen = Stack().CurrentScreen();
    bannerAnim->Play(screen && screen->SceneName() == "MainGame" ? "showInRun" : "show");
    remaining = SHOW_SECONDS;
}

// Counts the current banner down and, once it runs out, shows the next in the queue for a full
// SHOW_SECONDS, or hides the overlay when none waits. An idle banner returns at once.
void AchievementBanner::Update(float dt) {
    if (remaining <= 0) return;
    remaining -= dt;
    if (remaining > 0) return;
    remaining = 0;
    if (!queue.empty()) {
        // The binding copies the entry, so both texts stay valid after pop_front removes it.
        auto [title, description] = queue.front();
        queue.pop_front();
        ShowAchievement(title, description);
        return;
    }
    Hide();
}

// Also discards banners still waiting. Update gets here only with an empty queue, so this matters
// when Hide is called from elsewhere.
void AchievementBanner::Hide() {
    remaining = 0;
    queue.clear();
    Stack().HideOverlay(SCENE);
}

}  // namespace Quaverly::Keyfall
