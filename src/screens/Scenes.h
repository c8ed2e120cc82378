/*
 * Ties each screen of the game to a number and, through SceneNames, to the name under which the
 * screen stack opens it, and holds the data a message box popup is given. The numbers run without
 * a gap from 0 to 29 because they index the name table in SceneManager.cpp. A caller fills a
 * MessageBoxDataModel and passes it along as the popup's data.
 */
#pragma once
// Scene identifiers and names, the menu bar states, and the message box's data.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

enum class Scenes : int32_t {
    ScenesManager = 0,
    SSEmpty = 1,
    ContinuePopup = 2,
    Loading = 3,
    MainGame = 4,
    HomeUI = 5,
    MainMenu = 6,
    ResultUI = 7,
    SettingUI = 8,
    SplashScreen = 9,
    AdsPopup = 10,
    AchievementListUI = 11,
    FeedbackPopup = 12,
    SongList = 13,
    MessageBoxPopup = 14,
    LeaderBoard = 15,
    LivesPopup = 16,
    IAP = 17,
    DailyRewardPopUp = 18,
    ChooseLanguagePopUp = 19,
    LevelRanking = 20,
    InviteFriends = 21,
    MessageInviteFriends = 22,
    ShareFacebookPopUp = 23,
    RemoveAdsPopUp = 24,
    RatePopUp = 25,
    SongUnlockedPopup = 26,
    JoinRoom = 27,
    OnlineMainGame = 28,
    ResultOnlinePopUp = 29,
    // One past the last scene and equal to the name table's length, so GetSceneName answers it
    // with INVALID_SCENE. A new scene goes before it, with its name at the same place in the
    // table.
    END = 30,
};

namespace SceneIDs {
// The same numbers as plain constants; both lists have to be changed together.
inline constexpr int32_t ScenesManager = 0, SSEmpty = 1, ContinuePopup = 2, Loading = 3, MainGame = 4, HomeUI = 5,
                         MainMenu = 6, ResultUI = 7, SettingUI = 8, SplashScreen = 9, AdsPopup = 10,
                         AchievementListUI = 11, FeedbackPopup = 12, SongList = 13, MessageBoxPopup = 14,
                         LeaderBoard = 15, LivesPopup = 16, IAP = 17, DailyRewardPopUp = 18,
                         ChooseLanguagePopUp = 19, LevelRanking = 20, InviteFriends = 21,
                         MessageInviteFriends = 22, ShareFacebookPopUp = 23, RemoveAdsPopUp = 24, RatePopUp = 25,
                         SongUnlockedPopup = 26, JoinRoom = 27, OnlineMainGame = 28, ResultOnlinePopUp = 29;
}

class SceneNames {
public:
    static constexpr std::string_view INVALID_SCENE = "InvalidScene";
    static const std::array<std::string_view, 30>& ScenesNameArray();
    // Below 1 or not below the table's length: "InvalidScene".
    static std::string_view GetSceneName(int32_t id);
};

// GetName of a scene identifier (the name the screen stack loads).
std::string GetName(Scenes scene);

// The bars a screen wants.
enum class MainMenuState { HideAll = 0, ShowTopBar = 1, ShowBottomBar = 2, ShowAll = 3 };

enum class PopUpStyle { NONE = 0, YES_NO = 1, OK = 2 };

// The constructors set the style to match: two buttons with handlers give YES_NO, a message with
// one handler gives OK. A default-constructed box starts as OK with empty handlers, and calling an
// empty std::function throws.
struct MessageBoxDataModel {
    std::string message;
    std::string messageYes;
    std::function<void()> OnYesButtonClicked;
    std::string messageNo;
    std::function<void()> OnNoButtonClicked;
    PopUpStyle style = PopUpStyle::OK;

    MessageBoxDataModel() = default;
    MessageBoxDataModel(std::string mess, std::string msY, std::function<void()> onY, std::string meN,
                        std::function<void()> onN)
        : message(std::move(mess)), messageYes(std::move(msY)), OnYesButtonClicked(std::move(onY)),
          messageNo(std::move(meN)), OnNoButtonClicked(std::move(onN)), style(PopUpStyle::YES_NO) {}
    MessageBoxDataModel(std::string mess, std::function<void()> onyes)
        : message(std::move(mess)), OnYesButtonClicked(std::move(onyes)), style(PopUpStyle::OK) {}
};

}  // namespace Quaverly::Keyfall
