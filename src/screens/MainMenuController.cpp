/*
 * Runs the persistent menu layer: it shows the player's counters and life countdown, switches
 * scenes from the bottom tabs and slides the two bars in and out. Bind wires nodes and click
 * handlers, OnStart builds the slide clips, and OnShown registers the menu and fills the table of
 * two-digit texts. While active, bus messages drive the counters, whose new values are read from
 * the profile rather than from the message. SetMenuState picks the slides by comparing the next
 * state with currentState, and updatingToggles keeps a tab selected by code from navigating again.
 */
#include "screens/MainMenuController.h"

#include "data/GameManager.h"
#include "platform/Log.h"
#include "progression/ProfileHelper.h"
#include "screens/SceneManager.h"

#include <charconv>
#include <cmath>

namespace Quaverly::Keyfall {
using namespace Utils::UI;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

namespace {
// Indexed by tab, so the order must match the names array in Bind and the order of btns; JoinRoom
// at 1 pairs with btnTabOnline.
constexpr Scenes TAB_SCENES[5] = {Scenes::HomeUI, Scenes::JoinRoom, Scenes::SongList, Scenes::AchievementListUI,
                                  Scenes::SettingUI};

// Reads a count back from its label, which serves as the record of the previous value. Text that
// does not start with a number, such as an empty label, leaves the result at 0.
int ShownNumber(const Label* label) {
    int value = 0;
    const std::string& t = label->Text();
    std::from_chars(t.data(), t.data() + t.size(), value);
    return value;
}
}  // namespace

void MainMenuController::Bind(Binder& b) {
    b.Bind(liveBG, "liveBG");
    b.Bind(topBar, "topBar");
    b.Bind(bottomBar, "bottomBar");
    b.Bind(tweenTopBar, "tweenTopBar");
    b.Bind(tweenBottomBar, "tweenBottomBar");
    b.Bind(lbLife, "lbLife");
    b.Bind(lbLifeCountdown, "lbLifeCountdown");
    b.Bind(lbDiamond, "lbDiamond");
    b.Bind(lbStar, "lbStar");
    b.Bind(lbCrown, "lbCrown");
    b.Bind(goLifeCountdown, "goLifeCountdown");
    // The same node is bound again below as the toggle btns[1]; this plain pointer is used to hide
    // the whole tab.
    b.Bind(onlineObj, "btnTabOnline");
    b.Bind(gridToggle, "gridToggle");
    // Slot 0 must hold the add animation and slot 1 the warning, to agree with IndexAnimationAdd
    // and IndexAnimationWarning.
    b.Bind(diamondAnims[0], "diamondAddAnim");
    b.Bind(diamondAnims[1], "diamondWarnAnim");
    b.Bind(lifeAnims[0], "lifeAddAnim");
    b.Bind(lifeAnims[1], "lifeWarnAnim");
    b.Bind(animAchievementTab, "badgeAchievementAnim");
    b.Bind(animSonglistTab, "badgeSongListAnim");
    b.Bind(btnLives, "btnLives");
    b.Bind(btnDiamonds, "btnDiamonds");
    // The vector gets its five slots first because the loop binds straight into its elements.
    btns.assign(5, nullptr);
    const char* names[5] = {"btnTabHome", "btnTabOnline", "btnTabSongList", "btnTabAchievement", "btnTabSetting"};
    for (int i = 0; i < 5; ++i) b.Bind(btns[static_cast<size_t>(i)], names[i]);
    // The wiring below dereferences the bound pointers, so it is skipped when a binding failed.
    if (!b.Ok()) return;

    for (int i = 0; i < 5; ++i) {
        Toggle* t = btns[static_cast<size_t>(i)];
        const Scenes target = TAB_SCENES[i];
        // The target scene is captured by value because the handler outlives this loop pass.
        t->onValueChanged = [this, target](bool on) {
            // Selecting the tab of the screen just opened is not a navigation request.
            if (!on || updatingToggles) return;
            SceneNavigationButton{target}.NavigateToSpecifiedScene();
        };
    }
    btnLives->onClick = [] { SceneManager::Instance().OpenPopup(Scenes::LivesPopup); };
    btnDiamonds->onClick = [] { SceneManager::Instance().OpenPopup(Scenes::IAP); };
}

void MainMenuController::OnStart() {
    SetPosForToggle();
    // Each bar slides from menubarFloatDistance above (top) or below (bottom) its laid-out place.
    auto makeSlide = [this](AnimationPlayer* tween, Node* bar, float sign) {
        // The slide is stored under the name "in", which BarIn and BarOut both play. The end
        // position is the bar's current place, so the clips must be built before a slide moves the
        // bars. With the default distance of 250, a top bar laid out at y 0 runs from -250 to 0.
        AnimClip clip;
        AnimTrack track;
        track.target = bar->name;
        track.property = AnimProperty::Y;
        track.from = bar->position.y + sign * menubarFloatDistance;
        track.to = bar->position.y;
        track.duration = 0.3f;
        track.ease = Utils::Ease::OutCubic;
        clip.tracks.push_back(track);
        tween->clips["in"] = clip;
    };
    makeSlide(tweenTopBar, topBar, -1.0f);
    makeSlide(tweenBottomBar, bottomBar, 1.0f);
    BarIn(tweenTopBar);
    BarIn(tweenBottomBar);
    // Set directly rather than through SetMenuState, since both slides have just been started
    // here.
    currentState = MainMenuState::ShowAll;
}

void MainMenuController::OnShown() {
    SceneManager::Instance().RegisterMenu(this);
    // The countdown stays hidden until a message with a positive number of seconds arrives.
    goLifeCountdown->SetActive(false);
    for (int i = 0; i < 60; ++i) {
        // Two digits and a terminating zero: 7 becomes "07" and 42 becomes "42".
        char buf[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
        int2string[static_cast<size_t>(i)] = buf;
    }
    int2stringReady = true;
}

void MainMenuController::OnActivated() {
    auto& bus = MessageBus::Instance();
    bus.Subscribe(MessageBusType::TimeLifeCountDown, MessageHandler(this, &MainMenuController::OnLifeGenerateTimeCountdown));
    bus.Subscribe(MessageBusType::LifeChanged, MessageHandler(this, &MainMenuController::OnUserLifeChanged));
    bus.Subscribe(MessageBusType::DiamondChanged, MessageHandler(this, &MainMenuController::OnDiamondChanged));
    bus.Subscribe(MessageBusType::UserPlayRecordChanged, MessageHandler(this, &MainMenuController::OnUserPlayRecordChanged));
    bus.Subscribe(MessageBusType::PlaySongAction, MessageHandler(this, &MainMenuController::PlayAnmMinusLifeWhenPlaySong));
    tasks.Start(RefreshUserView());
}

void MainMenuController::OnDeactivated() {
    // OnDeactivated may run after the bus is gone, and then there is nothing left to unsubscribe
    // from. Each subscription made in OnActivated needs its matching line below.
    if (!MessageBus::Exists()) return;
    auto& bus = MessageBus::Instance();
    bus.Unsubscribe(MessageBusType::TimeLifeCountDown, MessageHandler(this, &MainMenuController::OnLifeGenerateTimeCountdown));
    bus.Unsubscribe(MessageBusType::LifeChanged, MessageHandler(this, &MainMenuController::OnUserLifeChanged));
    bus.Unsubscribe(MessageBusType::DiamondChanged, MessageHandler(this, &MainMenuController::OnDiamondChanged));
    bus.Unsubscribe(MessageBusType::UserPlayRecordChanged, MessageHandler(this, &MainMenuController::OnUserPlayRecordChanged));
    bus.Unsubscribe(MessageBusType::PlaySongAction, MessageHandler(this, &MainMenuController::PlayAnmMinusLifeWhenPlaySong));
}

void MainMenuController::Update(float) { CheckAttentionTabs(); }

void MainMenuController::SetPosForToggle() {
    // Missing game configs count as offline, so the online tab is hidden in that case too.
    if (GameManager::Instance().HasGameConfigs() && GameManager::Instance().GameConfigs().flagOnline) return;
    onlineObj->SetActive(false);
    // The other four tabs share the bar's width.
    gridToggle->cellSize.x = DESIGN_WIDTH / 4.0f;
}

Utils::Task MainMenuController::RefreshUserView() {
    co_await Utils::NextFrame();
    if (!ProfileHelper::Exists()) co_return;
    auto& profile = ProfileHelper::Instance();
    // Sets the labels without the add animation, so filling them on activation does not look like
    // a gain.
    lbStar->SetText(std::to_string(profile.TotalStars()));
    lbCrown->SetText(std::to_string(profile.TotalCrowns()));
    lbLife->SetText(std::to_string(profile.CurrentLife()));
    lbDiamond->SetText(std::to_string(profile.CurrentDiamond()));
    ShowWarning(diamondAnims[IndexAnimationWarning], profile.CurrentDiamond(), minMetricDiamonds);
    ShowWarning(lifeAnims[IndexAnimationWarning], profile.CurrentLife(), minMetricLife);
}

void MainMenuController::RefreshTotals() {
    if (!ProfileHelper::Exists()) return;
    lbStar->SetText(std::to_string(ProfileHelper::Instance().TotalStars()));
    lbCrown->SetText(std::to_string(ProfileHelper::Instance().TotalCrowns()));
}

void MainMenuController::OnUserPlayRecordChanged(const Message&) {
    if (!IsActive()) return;
    tasks.Start(RefreshRecordsNextFrame());
}

Utils::Task MainMenuController::RefreshRecordsNextFrame() {
    co_await Utils::NextFrame();
    // Checked again because the menu may have been deactivated during the frame of waiting.
    if (IsActive()) RefreshTotals();
}

// Expects seconds of zero or more, because the minutes index the table; the message handler
// filters out the rest. 247 gives "04:07", and 3725 gives 62 minutes and 5 seconds, shown as
// "1:02:05".
std::string MainMenuController::CountdownText(int seconds) const {
    const int minutes = static_cast<int>(std::floor(static_cast<float>(seconds) / 60.0f));
    // The clamp keeps the table index within 0 to 59 even if the float division above rounds
    // across a minute.
    const int rest = std::clamp(seconds - 60 * minutes, 0, 59);
    // An hour or more: hours and minutes, as the minute table stops at 59.
    if (minutes >= 60) {
        const int hours = minutes / 60;
        return std::to_string(hours) + ":" + int2string[static_cast<size_t>(minutes % 60)] + ":" +
               int2string[static_cast<size_t>(rest)];
    }
    return int2string[static_cast<size_t>(minutes)] + ":" + int2string[static_cast<size_t>(rest)];
}

void MainMenuController::OnLifeGenerateTimeCountdown(const Message& message) {
    // The pointer form of any_cast yields null instead of throwing when the payload is not an int.
    const int* seconds = std::any_cast<int>(&message.data);
    if (!seconds) return;
    if (*seconds <= 0) {
        goLifeCountdown->SetActive(false);
        return;
    }
    if (!goLifeCountdown->IsActive()) goLifeCountdown->SetActive(true);
    // The table is filled in OnShown; before that the text is left as it is.
    if (!int2stringReady) return;
    lbLifeCountdown->SetText(CountdownText(*seconds));
}

void MainMenuController::OnUserLifeChanged(const Message&) {
    if (!ProfileHelper::Exists()) return;
    const int previous = ShownNumber(lbLife);
    const int now = ProfileHelper::Instance().CurrentLife();
    lbLife->SetText(std::to_string(now));
    // Plays on a rise only; a life spent on a song has its own animation, started by
    // PlaySongAction.
    if (previous < now) lifeAnims[IndexAnimationAdd]->Play(ADD_ANIMATION_NAME);
    ShowWarning(lifeAnims[IndexAnimationWarning], now, minMetricLife);
}

void MainMenuController::OnDiamondChanged(const Message&) {
    if (!ProfileHelper::Exists()) return;
    const int previous = ShownNumber(lbDiamond);
    const int now = ProfileHelper::Instance().CurrentDiamond();
    lbDiamond->SetText(std::to_string(now));
    if (previous < now) diamondAnims[IndexAnimationAdd]->Play(ADD_ANIMATION_NAME);
    ShowWarning(diamondAnims[IndexAnimationWarning], now, minMetricDiamonds);
}

// The threshold itself still warns: with 3, a count of 3 pulses and 4 ends the pulse. The
// IsPlaying test keeps a repeated low count from restarting a running loop.
void MainMenuController::ShowWarning(AnimationPlayer* pulse, int count, int threshold) {
    if (count > threshold) {
        if (pulse->IsPlaying()) pulse->FinishCycle();
    } else if (!pulse->IsPlaying()) {
        pulse->Play(WARNING_ANIMATION_NAME, Utils::UI::PlayMode::Loop);
    }
}

bool MainMenuController::IsWarningLife() const { return lifeAnims[IndexAnimationWarning]->IsPlaying(); }
bool MainMenuController::IsWarningDiamond() const { return diamondAnims[IndexAnimationWarning]->IsPlaying(); }

void MainMenuController::PlayAnmMinusLifeWhenPlaySong(const Message&) {
    // Uses the add player, so the low-life pulse on the warning player is not replaced.
    lifeAnims[IndexAnimationAdd]->Play(MINUS_LIFE_ANIMATION_NAME);
}

void MainMenuController::CheckAttentionTabs() {
    // Lets one in five updates through, as the flags need no check each frame.
    if (++_ccount < 5) return;
    _ccount = 0;
    if (!GameManager::Exists()) return;
    const auto& session = GameManager::Instance().SessionData();
    // Acts only when the flag and the badge disagree, so a steady flag neither restarts the loop
    // nor touches the holder.
    auto follow = [](AnimationPlayer* badge, bool flag) {
        Node* holder = badge->Parent();
        if (flag && !badge->IsPlaying()) {
            if (holder) holder->SetActive(true);
            badge->Play("badge", Utils::UI::PlayMode::Loop);
        } else if (!flag && badge->IsPlaying()) {
            badge->Stop();
            if (holder) holder->SetActive(false);
        }
    };
    follow(animAchievementTab, session.needAttentionAchievement);
    follow(animSonglistTab, session.needAttentionSongList);
}

void MainMenuController::BarIn(AnimationPlayer* tween) { tween->Play("in"); }
// Plays the entry clip backwards, so the bar leaves along the path it came in by.
void MainMenuController::BarOut(AnimationPlayer* tween) { tween->PlayReverse("in"); }

void MainMenuController::SetMenuState(MainMenuState next) {
    // Repeating the current state must not replay the slides or start another delayed
    // deactivation.
    if (next == currentState) return;
    const MainMenuState prev = currentState;
    // Whether each bar is visible now decides which ones move. Going from ShowTopBar to
    // ShowBottomBar slides the top bar out and the bottom bar in, while ShowAll to ShowTopBar
    // moves just the bottom bar.
    const bool topShown = prev == MainMenuState::ShowTopBar || prev == MainMenuState::ShowAll;
    const bool bottomShown = prev == MainMenuState::ShowBottomBar || prev == MainMenuState::ShowAll;
    Node& menu = Root();
    switch (next) {
        case MainMenuState::HideAll:
            // The root stays active for one second so that the 0.3 second slides can be seen to
            // their end.
            tasks.Start(DeactivateLater());
            liveBG->SetActive(false);
            if (topShown) BarOut(tweenTopBar);
            if (bottomShown) BarOut(tweenBottomBar);
            break;
        case MainMenuState::ShowTopBar:
            // An earlier HideAll may have deactivated the root, which must be active again for the
            // bars to show.
            if (!menu.IsActive()) menu.SetActive(true);
            liveBG->SetActive(false);
            if (prev != MainMenuState::ShowAll && !topShown) BarIn(tweenTopBar);
            if (bottomShown) BarOut(tweenBottomBar);
            break;
        case MainMenuState::ShowBottomBar:
            if (!menu.IsActive()) menu.SetActive(true);
            liveBG->SetActive(true);
            if (topShown) BarOut(tweenTopBar);
            if (prev != MainMenuState::ShowAll && !bottomShown) BarIn(tweenBottomBar);
            break;
        case MainMenuState::ShowAll:
            if (!menu.IsActive()) menu.SetActive(true);
            liveBG->SetActive(true);
            if (prev != MainMenuState::ShowTopBar && !topShown) BarIn(tweenTopBar);
            if (prev != MainMenuState::ShowBottomBar && !bottomShown) BarIn(tweenBottomBar);
            break;
    }
    currentState = next;
}

Utils::Task MainMenuController::DeactivateLater() {
    co_await Utils::WaitSeconds(1.0);
    // Only if the bars are still meant to be hidden: a screen that asked for them within the
    // second (a song left at once) must not lose its menu.
    if (currentState == MainMenuState::HideAll) Root().SetActive(false);
}

void MainMenuController::ResetToggleMainMenu(Scenes scene) {
    int index = -1;
    for (int i = 0; i < 5; ++i)
        if (TAB_SCENES[i] == scene) index = i;
    // A scene without a tab leaves the selection unchanged.
    if (index < 0) return;
    Toggle* t = btns[static_cast<size_t>(index)];
    if (t->IsOn()) return;
    // The flag is up just for the SetIsOn call, so the toggle's handler returns early instead of
    // opening the scene again.
    updatingToggles = true;
    t->SetIsOn(true);
    updatingToggles = false;
}

void MainMenuController::ChangeToggleWhenOnline() { ResetToggleMainMenu(Scenes::HomeUI); }

}  // namespace Quaverly::Keyfall
