#pragma once
// Choosing a song: the song row shared by the home screen, the song list and the unlock popup
// (title, author, number, hot/new banner, lock state with the stars missing and the price,
// best stars or crowns), the home screen (hot and new rows, the last played song and its
// replay, a tip, a rewarded video, the advertisement popup and the daily reward at start), the
// full song list on a recycling scroll list, and the popup that presents newly unlocked songs.
#include "data/SongDataModel.h"
#include "data/StoreDataModel.h"
#include "platform/Scheduler.h"
#include "platform/ui/Animation.h"
#include "platform/ui/ScreenStack.h"
#include "screens/Scenes.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// Starting a song from any list: one life needed, the song becomes the session's current level
// and the main game screen opens. False when nothing was started (no life: the lives popup).
bool StartCatalogSong(const SongDataModel& song, const std::string& clickName);
// Buying a locked song with diamonds. False when the diamonds are short (the shop opens).
bool BuySong(const SongDataModel& song);
// The lock rule: unlocked by stars (a non-negative requirement the player's stars reach) or
// bought.
bool IsSongUnlocked(const SongDataModel& song);

// One song row, bound to a row node made from the "SongRow" template.
class SongItemView {
public:
    Utils::UI::Button* button = nullptr;  // the row itself
    Utils::UI::Label* lbSongTitle = nullptr;
    Utils::UI::Label* lbAuthor = nullptr;
    Utils::UI::Label* lbIndex = nullptr;  // may be absent
    std::vector<Utils::UI::Node*> starImages;
    std::vector<Utils::UI::Node*> crownImages;
    Utils::UI::Node* bannerHot = nullptr;  // may be absent
    Utils::UI::Node* bannerNew = nullptr;
    Utils::UI::Node* lockedGroup = nullptr;
    Utils::UI::Node* unlockedGroup = nullptr;
    Utils::UI::Label* lblDeficientStar = nullptr;  // may be absent
    Utils::UI::Label* priceRuby = nullptr;         // may be absent
    Utils::UI::Button* btnBuy = nullptr;           // may be absent
    Utils::UI::Node* houseGroup = nullptr;         // may be absent: our own offer in a song's place
    // may be absent: "difficulty1".."difficulty5" (each over its dim dot), the first `difficulty` of them shown
    std::vector<Utils::UI::Node*> difficultyMarks;
    Utils::UI::Button* btnRemove = nullptr;  // may be absent: shown on the player's own songs
    std::function<void(SongItemView&)> OnRemoveSong;
    std::function<void(const SongDataModel&)> OnSongSelected;
    std::function<void(SongItemView&)> OnTryToBuySong;
    std::function<void()> OnHouseClicked;

    // Binds to a row node; false (with the problem) when the row lacks a required node.
    bool BindRow(Utils::UI::Node& row, std::string* problem = nullptr);
    Utils::UI::Node* Row() const { return row; }

    const std::optional<SongDataModel>& Model() const { return model; }
    void SetModel(const SongDataModel& song);
    int Index() const { return index; }
    void SetIndex(int value);
    // Shows our own offer instead of a song (positions the song list reserves).
    void ShowHouseOffer(int diamonds);
    bool IsHouseOffer() const { return houseShown; }

    void RefreshItemView();
    void RefreshView();
    void SetTitle(const std::string& title);
    void SetNumStars(int stars);
    void SetNumCrowns(int crowns);
    // Shows the song's difficulty mark (no marks for 0, a song the catalog gives none).
    void SetDifficulty(int mark);
    // The row's buttons: the row plays an unlocked song; on a locked one the row and its price
    // button both ask first whether to buy it.
    void OnSongItemClicked();
    void OnSongBuyItemClicked();
    void AskToBuy();
    // Just bought: the row lights up and settles back, as the play button replaces the price.
    void ShowBought();
    static constexpr float BOUGHT_GLOW_SECONDS = 0.8f;
    static constexpr Utils::Color BOUGHT_COLOR = Utils::Color::Hex(0xD6F5E4);
    SongItemView() = default;
    SongItemView(const SongItemView&) = delete;
    SongItemView& operator=(const SongItemView&) = delete;
    ~SongItemView();

private:
    void CheckCurrentStarToUnlockSong();
    Utils::UI::Node* row = nullptr;
    std::optional<SongDataModel> model;
    int index = 0;
    bool houseShown = false;
};

// The home screen's card of the last song played.
class LastPlayItem {
public:
    Utils::UI::Label* lbSongTitle = nullptr;
    Utils::UI::Node* imgCDCover = nullptr;
    const std::optional<SongDataModel>& Model() const { return model; }
    void SetModel(const SongDataModel& song);

private:
    std::optional<SongDataModel> model;
};

class HomeSceneController : public Utils::UI::ScreenController {
public:
    // Diamonds a watched video gives when the configuration names no positive amount.
    static constexpr int DEFAULT_VIDEO_REWARD = 10;

    LastPlayItem itemLastPlay;
    Utils::UI::Button* btnReplayLast = nullptr;
    Utils::UI::Button* btnLastPlay = nullptr;  // the whole card
    Utils::UI::Grid* uiTable = nullptr;
    Utils::UI::Node* songContainer = nullptr;
    Utils::UI::Label* lblDiamondReward = nullptr;
    Utils::UI::Button* btnVideoReward = nullptr;
    Utils::UI::Label* lbTips = nullptr;
    Utils::UI::Node* TipsObj = nullptr;
    Utils::UI::AnimationPlayer* anmController = nullptr;
    std::vector<std::unique_ptr<SongItemView>> songItems;
    std::vector<SongItemView*> listHotSongItems;
    std::vector<SongItemView*> listNewSongItems;
    Utils::UI::Node* spacer = nullptr;
    bool shouldProcessSongItemClick = true;

    void Bind(Utils::UI::Binder& binder) override;
    void OnStart() override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;

    void SpawnSongsItem();
    void OnSongItemClicked(const SongDataModel& song);
    void OnTryToBuySong(SongItemView& item);
    void ReplayLastSong();
    void ShowRewardVideo();
    // Diamonds a watched video gives (the label shows the same number).
    static int VideoReward();
    // The daily reward, decided at the home screen's first focus (its tab and bars are set by
    // then; a popup opened before would take the focus first): its popup opens when the game
    // has one.
    static void CheckDailyReward();
    void OnFocus() override;
    bool dailyRewardChecked = false;

private:
    std::string lastPlayFile;  // the card shows a song played from this file at an earlier start
    Utils::Task C_BuildRows();
    Utils::Task C_ShowAdsPopup();
    const Utils::UI::Node* rowTemplate = nullptr;
    const Utils::UI::Node* spacerTemplate = nullptr;
    int sceneChangeListener = 0;
};

class SongListView {
public:
    int lastViewStoreVersion = 0;
    Utils::UI::ScrollList* itemScrollList = nullptr;
    std::vector<SongDataModel> listSongData;
    // The player's own songs ("My songs"), listed after the catalog.
    std::vector<SongDataModel> ownSongs;
    int limmitItemScroll = 0;
    bool shouldProcessSongItemClick = true;
    std::map<Utils::UI::Node*, std::unique_ptr<SongItemView>> currentItemList;
    bool isInitialized = false;

    void Initialize();
    void OnActivated() { shouldProcessSongItemClick = true; }
    void RefreshSongList(const StoreDataModel* store);
    // Which song a position shows: -1 for a position our own offer takes.
    int DataIndexOf(int position) const;
    // The reserved positions (the configuration's, at most two, within the list).
    std::vector<int> ReservedPositions() const;
    void OnSongItemNeedInitialized(Utils::UI::Node& row, int position);
    void OnSongItemClicked(const SongDataModel& song);
    // Asks, then forgets one of the player's own songs.
    void OnRemoveSong(const SongDataModel& song);
    SongItemView* ViewOf(Utils::UI::Node* row);
};

class SongListSceneController : public Utils::UI::ScreenController {
public:
    SongListView viewSongList;
    Utils::UI::AnimationPlayer* anmController = nullptr;

    void Bind(Utils::UI::Binder& binder) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;

private:
    int sceneChangeListener = 0;
};

// The data of the in-house advertisement popup: the first advertisement of the configuration.
struct AdsPopUpModel {
    std::string imageUrl;
    std::string message;
    std::string linkUrl;
};

struct NewlyUnlockedSongModel {
    std::vector<SongDataModel> newlyUnlockedSongs;
};

class UnlockSongPopupController : public Utils::UI::ScreenController {
public:
    // Seconds before the songs show.
    static constexpr double PRESENTATION_DELAY = 1.5;
    // The card's layout height and the rows it shows at that height.
    static constexpr float FULL_CARD_HEIGHT = 520.0f;
    static constexpr int MAX_ROWS_SHOWN = 4;

    Utils::UI::ScrollList* songsGrid = nullptr;
    Utils::UI::Node* songsContainer = nullptr;
    Utils::UI::AnimationPlayer* contentTween = nullptr;
    Utils::UI::Button* buttonClose = nullptr;
    std::optional<NewlyUnlockedSongModel> newSongs;
    bool shouldProcessSongItemClick = true;
    std::map<Utils::UI::Node*, std::unique_ptr<SongItemView>> rows;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void ClosePopup();
    void OnSongClicked(const SongDataModel& song);
    // The songs are on show (the presentation has finished).
    bool PresentationDone() const { return presented; }

private:
    void RefreshTexts();
    Utils::Task ShowNewlyUnlockedSongs();
    Utils::TaskHandle presentation;
    bool presented = false;
};

}  // namespace Quaverly::Keyfall
