/*
 * Shows the songs on the home screen, in the song list and in the popup of newly unlocked songs,
 * and starts or sells them. A SongItemView turns a SongDataModel into the labels, stars and lock
 * of one row and reports taps through callbacks set by the screen that owns it. A tap on an
 * unlocked song ends in StartCatalogSong, which puts the level into the session data and opens
 * MainGame; a locked one goes through a question box to BuySong. After a tap has started a song,
 * the screen's click guard ignores further ones.
 */
#include "screens/SongScreens.h"

#include "screens/EconomyScreens.h"

#include <utility>

#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "core/Tween.h"
#include "core/TimeHelper.h"
#include "data/GameManager.h"
#include "data/LevelDataModel.h"
#include "platform/Ads.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MainGameScreen.h"
#include "screens/MySongs.h"
#include "screens/SceneManager.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;
using Utils::AnalyticsHelper;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;

namespace {

// Recycled rows are found by the name of the position they show; a row that showed it before
// gives the name up.
void NameRow(ScrollList& list, Node& row, const std::string& name) {
    for (const auto& slot : list.Rows())
        if (slot.node && slot.node != &row && slot.node->name == name) slot.node->name = "row";
    row.name = name;
}

int64_t NowEpoch() { return Utils::EpochTimeExtensions::ToEpochTime(Utils::DateTime::Now()); }

// Opening a rewarded video at most once a minute; the reward goes to the diamonds.
bool ShowRewardedVideoFor(int diamonds, const char* logLine) {
    auto& profile = ProfileHelper::Instance();
    const int64_t now = NowEpoch();
    if (RewardedVideoHeldBack()) return false;
    Log::Info("{}", logLine);
    // The same stored time holds back the interstitials on result screens, since SceneManager
    // compares it with now. It is set before the video opens, whether or not the player then
    // watches to the end.
    profile.SetTimeToResumeAds(now + 120);
    // The answer may come much later, so the callback keeps only the number and looks the profile
    // up again. An unfinished video pays nothing; UserDataChanged goes out after the new balance
    // is set, for listeners that read it.
    Utils::Ads::Current().ShowRewardedVideo([diamonds](bool completed) {
        if (!completed || !ProfileHelper::Exists()) return;
        auto& p = ProfileHelper::Instance();
        p.SetCurrentDiamond(p.CurrentDiamond() + diamonds);
        MessageBus::Annouce(Message(MessageBusType::UserDataChanged));
    });
    return true;
}

}  // namespace

// A song opens by stars or by purchase. With starsToUnlock 20 and 25 stars in the profile it is
// open; 0 opens it to a player without stars; a negative value rules the star route out and leaves
// only the list of bought songs. A null list counts as nothing bought.
bool IsSongUnlocked(const SongDataModel& song) {
    auto& profile = ProfileHelper::Instance();
    if (song.starsToUnlock >= 0 && profile.TotalStars() >= song.starsToUnlock) return true;
    const auto* bought = profile.ListBoughtSongs();
    return bought && std::find(bought->begin(), bought->end(), song.storeID) != bought->end();
}

// Refuses without a life and suggests a recharge instead. The level reaches MainGame through
// SessionData, not as scene data, so currentLevel has to be set before OpenScene. Whether the song
// is unlocked is not asked here; SongItemView has done that before it calls OnSongSelected.
bool StartCatalogSong(const SongDataModel& song, const std::string& clickName) {
    auto& lives = Utils::LivesManager::Instance();
    if (!lives.CanPlaySong()) {
        lives.SuggestRechargeLives();
        return false;
    }
    auto level = std::make_shared<LevelDataModel>();
    level->songData = song;
    GameManager::Instance().SessionData().currentLevel = level;
    if (!clickName.empty()) AnalyticsHelper::Instance().LogClickItem(clickName);
    SceneManager::Instance().OpenScene(Scenes::MainGame, {}, false);
    return true;
}

bool BuySong(const SongDataModel& song) {
    // The one purchase path: the shop when short, never twice, saved at once.
    return SongPurchase::TryToBuySong(song.storeID) == SongPurchaseResult::Bought;
}

// ---- song row ---------------------------------------------------------------------------------

bool SongItemView::BindRow(Node& node, std::string* problem) {
    row = &node;
    button = dynamic_cast<Button*>(&node);
    lbSongTitle = node.FindAs<Utils::UI::Label>("lbSongTitle");
    lbAuthor = node.FindAs<Utils::UI::Label>("lbAuthor");
    lbIndex = node.FindAs<Utils::UI::Label>("lbIndex");
    starImages.clear();
    crownImages.clear();
    for (int k = 1; k <= 3; ++k) {
        if (Node* star = node.Find("star" + std::to_string(k))) starImages.push_back(star);
        if (Node* crown = node.Find("crown" + std::to_string(k))) crownImages.push_back(crown);
    }
    bannerHot = node.Find("bannerHot");
    bannerNew = node.Find("bannerNew");
    lockedGroup = node.Find("lockedGroup");
    unlockedGroup = node.Find("unlockedGroup");
    lblDeficientStar = node.FindAs<Utils::UI::Label>("lblDeficientStar");
    priceRuby = node.FindAs<Utils::UI::Label>("priceRuby");
    btnBuy = node.FindAs<Button>("btnBuy");
    houseGroup = node.Find("houseGroup");
    btnRemove = node.FindAs<Button>("btnRemove");
    difficultyMarks.clear();
    for (int k = 1; k <= 5; ++k)
        if (Node* mark = node.Find("difficulty" + std::to_string(k))) difficultyMarks.push_back(mark);
    // Only the title is required, because SetTitle and RefreshView use it without a check. The
    // other parts may be absent from a row's layout and are tested for null before use, which lets
    // one class serve differing rows.
    std::string missing;
    if (!lbSongTitle) missing += " lbSongTitle";
    if (!missing.empty()) {
        if (problem) *problem = "song row " + node.Path() + " lacks" + missing;
        return false;
    }
    // The handlers capture this, so a view must stay at its address while its row can be tapped;
    // the screens here hold the views in unique_ptrs.
    if (button) button->onClick = [this] { OnSongItemClicked(); };
    if (btnBuy) btnBuy->onClick = [this] {
        if (!houseShown && model && !IsSongUnlocked(*model)) AskToBuy();
    };
    if (btnRemove) btnRemove->onClick = [this] {
        if (model && !houseShown && OnRemoveSong) OnRemoveSong(*this);
    };
    return true;
}

void SongItemView::SetModel(const SongDataModel& song) {
    model = song;
    houseShown = false;
    RefreshItemView();
}

void SongItemView::SetIndex(int value) {
    index = value;
    if (lbIndex) lbIndex->SetText(std::to_string(index));
}

// Turns the row into an offer of diamonds for a video. model is left as it was, so houseShown is
// what tells the click handlers and RefreshItemView that no song is on show. It is the title's
// parent node that is hidden, and RefreshView turns the same one on again.
void SongItemView::ShowHouseOffer(int diamonds) {
    houseShown = true;
    if (!houseGroup) return;
    houseGroup->SetActive(true);
    for (Node* n : {static_cast<Node*>(lbSongTitle->Parent()), lockedGroup, unlockedGroup, bannerHot, bannerNew,
                    static_cast<Node*>(lbIndex)})
        if (n) n->SetActive(false);
    SetDifficulty(0);
    if (btnRemove) btnRemove->SetActive(false);
    if (auto* reward = houseGroup->FindAs<Utils::UI::Label>("lbHouseReward")) reward->SetText("x " + std::to_string(diamonds));
}

// Expects a model. For a locked song it shows the stars still lacking, such as 8 when 20 are
// needed and the profile has 12, or the bought-only text when starsToUnlock is negative.
void SongItemView::CheckCurrentStarToUnlockSong() {
    const bool unlocked = IsSongUnlocked(*model);
    if (lockedGroup) lockedGroup->SetActive(!unlocked);
    if (unlockedGroup) unlockedGroup->SetActive(unlocked);
    if (unlocked) return;
    const int total = ProfileHelper::Instance().TotalStars();
    if (lblDeficientStar)
        lblDeficientStar->SetText(model->starsToUnlock < 0 ? Tr("song_bought_only")
                                                           : TrCount("deficientstarunlocksongs", model->starsToUnlock - total));
    if (priceRuby) priceRuby->SetText("x " + std::to_string(model->pricePrimary));
}

// Sets again what ShowHouseOffer or an earlier song may have changed, since row nodes are reused
// while scrolling. The banners are switched both on and off for the same reason.
void SongItemView::RefreshView() {
    if (!model) return;
    if (houseGroup) houseGroup->SetActive(false);
    for (Node* n : {static_cast<Node*>(lbSongTitle->Parent()), static_cast<Node*>(lbIndex)})
        if (n) n->SetActive(true);
    SetTitle(model->name);
    if (lbAuthor) lbAuthor->SetText(model->author);
    if (lbIndex) lbIndex->SetText(std::to_string(index));
    CheckCurrentStarToUnlockSong();
    SetDifficulty(model->difficulty);
    const bool own = HighScoreManager::IsOwnSong(model->storeID);
    if (btnRemove) btnRemove->SetActive(own);
    if (own && lbIndex) lbIndex->SetText("");
    switch (model->type) {
        case SongItemType::Hot:
            if (bannerHot) bannerHot->SetActive(true);
            if (bannerNew) bannerNew->SetActive(false);
            break;
        case SongItemType::New:
            if (bannerHot) bannerHot->SetActive(false);
            if (bannerNew) bannerNew->SetActive(true);
            break;
        case SongItemType::Normal:
            if (bannerHot) bannerHot->SetActive(false);
            if (bannerNew) bannerNew->SetActive(false);
            break;
    }
}

// Crowns take the place of stars: with a crown score of 2 the row shows two crowns and no stars,
// and only without crowns does it show the star score. A locked song shows neither. A layout
// without lockedGroup leaves before the scores are looked up.
void SongItemView::RefreshItemView() {
    if (!model || houseShown || !row) return;
    RefreshView();
    if (!lockedGroup) return;
    if (IsSongUnlocked(*model)) {
        auto& scores = HighScoreManager::Instance();
        const int crowns = scores.GetHighScore(model->storeID, ScoreType::Crown);
        if (crowns > 0) SetNumCrowns(crowns);
        else SetNumStars(scores.GetHighScore(model->storeID, ScoreType::Star));
    } else {
        for (Node* n : starImages) n->SetActive(false);
        for (Node* n : crownImages) n->SetActive(false);
    }
}

void SongItemView::SetTitle(const std::string& title) { lbSongTitle->SetText(title); }

// Lights the first stars up to the count: 2 turns on the nodes at k 0 and 1 and turns off the one
// at k 2. SetNumCrowns mirrors this, and each hides the other's images.
void SongItemView::SetNumStars(int stars) {
    if (starImages.empty() && crownImages.empty()) return;
    for (size_t k = 0; k < starImages.size(); ++k) starImages[k]->SetActive(stars >= static_cast<int>(k) + 1);
    for (Node* n : crownImages) n->SetActive(false);
}

void SongItemView::SetNumCrowns(int crowns) {
    if (starImages.empty() && crownImages.empty()) return;
    for (size_t k = 0; k < crownImages.size(); ++k) crownImages[k]->SetActive(crowns >= static_cast<int>(k) + 1);
    for (Node* n : starImages) n->SetActive(false);
}

// A mark of 3 shows the first three nodes; 0, which ShowHouseOffer passes, turns them all off
// along with the track.
void SongItemView::SetDifficulty(int mark) {
    for (size_t k = 0; k < difficultyMarks.size(); ++k) difficultyMarks[k]->SetActive(mark >= static_cast<int>(k) + 1);
    if (Node* track = row ? row->Find("difficultyTrack") : nullptr) track->SetActive(mark > 0);
}

void SongItemView::OnSongItemClicked() {
    if (houseShown) {
        if (OnHouseClicked) OnHouseClicked();
        return;
    }
    if (!model) return;
    // A locked song is never played for free: the row offers it for sale instead.
    if (!IsSongUnlocked(*model)) {
        AskToBuy();
        return;
    }
    if (OnSongSelected) OnSongSelected(*model);
}

// Nothing is bought until the player agrees. The Yes handler goes to OnSongBuyItemClicked, which
// tests again that the song is still locked, and from there OnTryToBuySong leaves the purchase to
// the owning screen.
void SongItemView::AskToBuy() {
    if (!model) return;
    MessageBoxDataModel box(TrCount("song_buy_question", model->pricePrimary, {{"song", model->name}}), Tr("song_buy_yes"),
                            [this] { OnSongBuyItemClicked(); }, Tr("song_buy_no"), [] {});
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
}

// The glow from ShowBought runs with this view as its owner and writes to a panel of the row, so
// it must not outlive the view.
SongItemView::~SongItemView() {
    if (Utils::TweenManager::Exists()) Utils::TweenManager::Instance().StopAll(this);
}

void SongItemView::ShowBought() {
    auto* background = row ? row->FindAs<Panel>("rowBg") : nullptr;
    if (!background) return;
    const Utils::Color rest = Utils::Color::Hex(0xFFFFFF);
    auto& tweens = Utils::TweenManager::Instance();
    tweens.StopAll(this);
    // t runs from 0 to 1 and blends each channel from BOUGHT_COLOR to white. InQuad starts slowly:
    // at half the time t is 0.25, so the row keeps most of the bought colour for a while and then
    // fades faster.
    tweens.Start(0.0f, 1.0f, BOUGHT_GLOW_SECONDS, Utils::Ease::InQuad, [background, rest](float t) {
        background->color = {BOUGHT_COLOR.r + (rest.r - BOUGHT_COLOR.r) * t, BOUGHT_COLOR.g + (rest.g - BOUGHT_COLOR.g) * t,
                             BOUGHT_COLOR.b + (rest.b - BOUGHT_COLOR.b) * t, 1.0f};
    }, nullptr, this);
}

void SongItemView::OnSongBuyItemClicked() {
    if (!model || houseShown || IsSongUnlocked(*model)) return;
    if (OnTryToBuySong) OnTryToBuySong(*this);
}

// The label is written only when the song differs. The name is compared too, since a song played
// from its file gets a name made from the file's stem, under whatever id was saved.
void LastPlayItem::SetModel(const SongDataModel& song) {
    const bool changed = !model || model->storeID != song.storeID || model->name != song.name;
    model = song;
    if (changed && lbSongTitle) lbSongTitle->SetText(song.name);
}

// ---- home -------------------------------------------------------------------------------------

void HomeSceneController::Bind(Binder& b) {
    b.Bind(btnLastPlay, "itemLastPlay");
    b.Bind(itemLastPlay.lbSongTitle, "itemLastPlay/lbSongTitle");
    b.Bind(itemLastPlay.imgCDCover, "itemLastPlay/imgCDCover");
    b.Bind(btnReplayLast, "btnReplayLast");
    b.Bind(uiTable, "uiTable");
    b.Bind(lblDiamondReward, "lblDiamondReward");
    b.Bind(btnVideoReward, "btnVideoReward");
    b.Bind(lbTips, "lbTips");
    b.Bind(TipsObj, "TipsObj");
    b.Bind(anmController, "anmController");
    rowTemplate = b.Template("SongRow");
    spacerTemplate = b.Template("Spacer");
    if (!rowTemplate) b.Fail("template SongRow missing");
    if (!spacerTemplate) b.Fail("template Spacer missing");
    // Leaving here when a part is missing keeps the lines below from using a null button.
    if (!b.Ok()) return;
    btnReplayLast->onClick = [this] { ReplayLastSong(); };
    btnLastPlay->onClick = [this] { ReplayLastSong(); };
    btnVideoReward->onClick = [this] { ShowRewardVideo(); };
}

void HomeSceneController::OnStart() {
    const auto& config = GameManager::Instance().GameConfigs();
    TipsObj->SetActive(config.enableTips);
    songContainer = uiTable;
    listHotSongItems.clear();
    listNewSongItems.clear();
    tasks.Start(C_BuildRows());
    tasks.Start(C_ShowAdsPopup());
    lblDiamondReward->SetText("x " + std::to_string(VideoReward()));
}

void HomeSceneController::OnFocus() {
    // The flag is set before the check runs, so when the reward popup closes and focus comes back,
    // the check is not repeated. ScreenDriver::StartGame waits for this flag, and OnActivated uses
    // it to tell the first activation from later ones.
    if (!std::exchange(dailyRewardChecked, true)) CheckDailyReward();
}

// Falls back to DEFAULT_VIDEO_REWARD without a configuration or when that gives 0 or less. The
// home screen's label and button and the song list's house offer take the number from here, so
// shown and paid amounts agree.
int HomeSceneController::VideoReward() {
    const int configured = GameManager::Instance().HasGameConfigs() ? GameManager::Instance().GameConfigs().videoAdsReward : 0;
    return configured > 0 ? configured : DEFAULT_VIDEO_REWARD;
}

void HomeSceneController::CheckDailyReward() { Keyfall::CheckDailyReward(); }

Utils::Task HomeSceneController::C_BuildRows() {
    co_await Utils::NextFrame();
    SpawnSongsItem();
    co_await Utils::NextFrame();
    uiTable->SetActive(true);
    for (auto& item : songItems) item->RefreshItemView();
}

// Three seconds after the start, only the first entry of showFullscreenAds decides; an empty list
// means no popup.
Utils::Task HomeSceneController::C_ShowAdsPopup() {
    co_await Utils::WaitSeconds(3.0);
    const auto& config = GameManager::Instance().GameConfigs();
    if (config.showFullscreenAds.empty() || !config.showFullscreenAds.front()) co_return;
    // The in-house advertisement popup (image, message and link of the first advertisement).
    auto first = [](const std::vector<std::string>& list) { return list.empty() ? std::string() : list.front(); };
    SceneManager::Instance().OpenPopup(Scenes::AdsPopup, AdsPopUpModel{first(config.adsImages), first(config.adsMessages), first(config.adsURL)});
}

// Numbers run on from the hot songs to the new ones: with 3 hot and 4 new songs, the rows are
// song1 to song3 and song4 to song7. songItems owns the views, while the two lists keep plain
// pointers that stay valid when the vector grows, because the views sit on the heap.
void HomeSceneController::SpawnSongsItem() {
    const auto& store = GameManager::Instance().StoreData();
    auto add = [this](const SongDataModel& song, int number, std::vector<SongItemView*>& list) {
        Node* node = songContainer->AddChild(rowTemplate->Clone());
        node->name = "song" + std::to_string(number);
        node->SetActive(true);
        node->scale = {1, 1};
        auto item = std::make_unique<SongItemView>();
        item->BindRow(*node);
        item->SetIndex(number);
        item->SetModel(song);
        item->OnSongSelected = [this](const SongDataModel& s) { OnSongItemClicked(s); };
        item->OnTryToBuySong = [this](SongItemView& view) { OnTryToBuySong(view); };
        list.push_back(item.get());
        songItems.push_back(std::move(item));
    };
    const int hot = static_cast<int>(store.listHotSongs.size());
    for (int i = 0; i < hot; ++i) add(store.listHotSongs[static_cast<size_t>(i)], i + 1, listHotSongItems);
    for (size_t j = 0; j < store.listNewSongs.size(); ++j)
        add(store.listNewSongs[j], hot + static_cast<int>(j) + 1, listNewSongItems);
    spacer = songContainer->AddChild(spacerTemplate->Clone());
    spacer->name = "spacer";
    spacer->SetActive(true);
    spacer->scale = {1, 1};
}

void HomeSceneController::OnActivated() {
    anmController->SetTrigger("showtoright");
    if (sceneChangeListener) SceneManager::Instance().RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = SceneManager::Instance().AddSceneChangeListener([this](Scenes) { anmController->SetTrigger("hidetoleft"); });
    shouldProcessSongItemClick = true;
    // A game left open past midnight starts the new day's daily achievements too (the first
    // activation leaves it to the daily reward check at the first focus).
    if (dailyRewardChecked) ResetDailyReward(Utils::DateTime::Now());

    auto& game = GameManager::Instance();
    const auto& config = game.GameConfigs();
    if (config.enableTips && !config.tipsKey.empty()) {
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<size_t> pick(0, config.tipsKey.size() - 1);
        lbTips->SetText(Tr(config.tipsKey[pick(random)]));
    }

    lastPlayFile.clear();
    // The card's song is chosen in order: the level last played in this session, the catalog song
    // with the saved id, the saved file if it still exists, and at last the first catalog song.
    // lastPlayFile was emptied above so that ReplayLastSong takes the file route only when this
    // pass chose it.
    if (const auto& last = game.SessionData().lastLevel) {
        itemLastPlay.SetModel(last->songData);
    } else if (!game.StoreData().listAllSongs.empty()) {
        const auto& all = game.StoreData().listAllSongs;
        const std::string& id = game.GameData().lastPlaySongID;
        const std::string& file = game.GameData().lastPlaySongFile;
        const SongDataModel* found = game.StoreData().GetSongDataModelByStoreId(id);
        if (!found && !file.empty() && Utils::FileSystem::IsFile(file)) {
            // A song played from its file: the card offers that file again while it is there.
            SongDataModel fromFile;
            fromFile.storeID = id;
            fromFile.name = std::filesystem::path(file).stem().string();
            lastPlayFile = file;
            itemLastPlay.SetModel(fromFile);
        } else {
            itemLastPlay.SetModel(found ? *found : all.front());
        }
    } else {
        Log::Warning("Can't get song list from store data, can't display last play item");
    }
    for (auto& item : songItems) item->RefreshItemView();
}

void HomeSceneController::OnDeactivated() {
    if (sceneChangeListener && SceneManager::Exists()) SceneManager::Instance().RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = 0;
}

void HomeSceneController::OnBackKey() { SceneManager::Instance().OpenExitConfirmation(); }

void HomeSceneController::OnSongItemClicked(const SongDataModel& song) {
    // Lives come before the click guard, so a tap refused for lack of a life leaves the guard open
    // for the next one. The guard is closed before the start because MainGame opens only after a
    // delay, in which more taps may still arrive.
    if (!Utils::LivesManager::Instance().CanPlaySong()) {
        Utils::LivesManager::Instance().SuggestRechargeLives();
        return;
    }
    if (!shouldProcessSongItemClick) return;
    shouldProcessSongItemClick = false;
    StartCatalogSong(song, "Play song in HOME");
}

void HomeSceneController::OnTryToBuySong(SongItemView& item) {
    // Only a completed purchase changes the row, which then loses its lock and shows its scores
    // before the glow plays.
    if (!item.Model() || !BuySong(*item.Model())) return;
    item.RefreshItemView();
    item.ShowBought();
}

// Follows the choice made in OnActivated: this session's level, then the file, then the card's
// song. The file goes to MainGame as a PlayRequest in the scene data and leaves currentLevel
// alone; the other two set currentLevel and pass no data. With nothing on the card it returns with
// the guard still open.
void HomeSceneController::ReplayLastSong() {
    auto& lives = Utils::LivesManager::Instance();
    if (!lives.CanPlaySong()) {
        lives.SuggestRechargeLives();
        return;
    }
    if (!shouldProcessSongItemClick) return;
    auto& session = GameManager::Instance().SessionData();
    if (session.lastLevel) {
        session.currentLevel = session.lastLevel;
        AnalyticsHelper::Instance().LogClickItem("Replay last song");
    } else if (!lastPlayFile.empty()) {
        shouldProcessSongItemClick = false;
        SceneManager::Instance().OpenScene(Scenes::MainGame, MainGameSceneController::PlayRequest{lastPlayFile}, false);
        return;
    } else if (itemLastPlay.Model()) {
        auto level = std::make_shared<LevelDataModel>();
        level->songData = *itemLastPlay.Model();
        session.currentLevel = level;
    } else {
        return;
    }
    shouldProcessSongItemClick = false;
    SceneManager::Instance().OpenScene(Scenes::MainGame, {}, false);
}

void HomeSceneController::ShowRewardVideo() {
    AnalyticsHelper::Instance().LogClickItem("Reward video in HOME");
    ShowRewardedVideoFor(VideoReward(), "Showing rewarded ads 1");
}

// ---- song list --------------------------------------------------------------------------------

void SongListView::Initialize() {
    // Called from Bind and again by RefreshSongList, so it must do its work once. A
    // lastViewStoreVersion of 0 stands for no stamped catalog taken yet.
    if (isInitialized) return;
    isInitialized = true;
    lastViewStoreVersion = 0;
    itemScrollList->onFillRow = [this](Node& row, int position) { OnSongItemNeedInitialized(row, position); };
}

// The scroll list reuses its row nodes, so a view is made once for a node and found again by the
// node's address. A node that fails to bind is not stored, so it is tried, and logged, again at
// its next fill.
SongItemView* SongListView::ViewOf(Node* row) {
    auto it = currentItemList.find(row);
    if (it != currentItemList.end()) return it->second.get();
    auto view = std::make_unique<SongItemView>();
    std::string problem;
    if (!view->BindRow(*row, &problem)) {
        Log::Error("{}", problem);
        return nullptr;
    }
    view->OnSongSelected = [this](const SongDataModel& song) { OnSongItemClicked(song); };
    view->OnTryToBuySong = [](SongItemView& item) {
        if (!item.Model() || !BuySong(*item.Model())) return;
        item.RefreshItemView();
        item.ShowBought();
    };
    view->OnRemoveSong = [this](SongItemView& item) {
        if (item.Model()) OnRemoveSong(*item.Model());
    };
    view->OnHouseClicked = [] {
        AnalyticsHelper::Instance().LogClickItem("House offer in SONGLIST");
        ShowRewardedVideoFor(HomeSceneController::VideoReward(), "Showing rewarded ads 2");
    };
    auto* raw = view.get();
    currentItemList.emplace(row, std::move(view));
    return raw;
}

// Picks at most two positions for house offers, in rising order. With 10 catalog songs the first
// may lie from 0 to 10 and the second up to 11, as the first offer makes the list one longer.
// Configured values 3, 2, 8 give 3 and 8, since 2 does not come after 3. The player's own songs do
// not widen the limit.
std::vector<int> SongListView::ReservedPositions() const {
    std::vector<int> reserved;
    if (!GameManager::Instance().HasGameConfigs()) return reserved;
    const auto& configured = GameManager::Instance().GameConfigs().indexNativeAds;
    const int total = static_cast<int>(listSongData.size());
    for (size_t i = 0; i < configured.size() && reserved.size() < 2; ++i) {
        const int p = configured[i];
        // A position beyond the list, or before the one already kept, reserves nothing.
        if (p < 0 || p > total + static_cast<int>(reserved.size())) continue;
        if (!reserved.empty() && p <= reserved.back()) continue;
        reserved.push_back(p);
    }
    return reserved;
}

// Turns a row position into a song index by taking off the offers above it; -1 marks an offer.
// With offers at 3 and 8, position 2 gives 2, position 3 gives -1, position 5 gives 4 and position
// 9 gives 7.
int SongListView::DataIndexOf(int position) const {
    int index = position;
    for (int p : ReservedPositions()) {
        if (position == p) return -1;
        if (position > p) --index;
    }
    return index;
}

// A null store keeps the catalog already held and only takes the own songs anew, as OnRemoveSong
// needs. A store with a version is copied only when that version differs from the last one taken;
// if its list is empty, the method ends there and the rows stay as they were.
void SongListView::RefreshSongList(const StoreDataModel* store) {
    Initialize();
    if (store && store->version != 0 && store->version != lastViewStoreVersion) {
        if (store->listAllSongs.empty()) {
            Log::Info("Song list is empty, can't produce list song");
            return;
        }
        listSongData = store->listAllSongs;
        lastViewStoreVersion = store->version;
    } else if (store && listSongData.empty() && !store->listAllSongs.empty()) {
        listSongData = store->listAllSongs;  // a catalog without a version stamp
    }
    ownSongs = MySongs::Instance().Songs();
    // Catalog, own songs and offers share one list: 10, 2 and 2 make 14 rows, the last at position
    // 13.
    const int count = static_cast<int>(listSongData.size() + ownSongs.size() + ReservedPositions().size());
    limmitItemScroll = count - 1;
    itemScrollList->SetCount(count);
    itemScrollList->RefreshRows();
}

void SongListView::OnSongItemNeedInitialized(Node& row, int position) {
    SongItemView* view = ViewOf(&row);
    if (!view) return;
    row.SetActive(false);
    row.SetActive(true);
    const int a = DataIndexOf(position);
    NameRow(*itemScrollList, row, "song" + std::to_string(position));
    if (a < 0) {
        view->ShowHouseOffer(HomeSceneController::VideoReward());
        return;
    }
    // The number is set before SetModel, since SetModel blanks it for the player's own songs; the
    // other way round it would come back.
    view->SetIndex(a + 1);
    const auto catalog = static_cast<int>(listSongData.size());
    // Own songs follow the catalog: with 10 catalog songs, index 9 is the last of them and index
    // 10 is ownSongs[0].
    if (a >= catalog && a - catalog < static_cast<int>(ownSongs.size())) {
        view->SetModel(ownSongs[static_cast<size_t>(a - catalog)]);
        return;
    }
    if (a >= catalog) {
        Log::Warning("Index for song: {} total data count: {}", a, listSongData.size());
        return;
    }
    view->SetModel(listSongData[static_cast<size_t>(a)]);
}

void SongListView::OnRemoveSong(const SongDataModel& song) {
    // The id is copied because the song belongs to a row's view, which may be given another song
    // before the player answers.
    const std::string id = song.storeID;
    MessageBoxDataModel box(Tr("mysong_remove_question") + " " + song.name, Tr("mysong_remove_yes"),
                            [this, id] {
                                MySongs::Instance().Remove(id);
                                RefreshSongList(nullptr);
                            },
                            Tr("song_buy_no"), [] {});
    SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, box);
}

void SongListView::OnSongItemClicked(const SongDataModel& song) {
    if (!Utils::LivesManager::Instance().CanPlaySong()) {
        Utils::LivesManager::Instance().SuggestRechargeLives();
        return;
    }
    if (!shouldProcessSongItemClick) return;
    shouldProcessSongItemClick = false;
    StartCatalogSong(song, "Play song in SONGLIST");
}

void SongListSceneController::Bind(Binder& b) {
    b.Bind(viewSongList.itemScrollList, "itemScrollList");
    b.Bind(anmController, "anmController");
    if (!b.Ok()) return;
    viewSongList.Initialize();
}

void SongListSceneController::OnActivated() {
    auto& nav = SceneManager::Instance();
    // Coming from home, the list slides in one way, and from elsewhere the other; the listener
    // below does the same for leaving, by the target scene.
    anmController->SetTrigger(nav.BeforeScene() == Scenes::HomeUI ? "showtoleft" : "showtoright");
    if (sceneChangeListener) nav.RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = nav.AddSceneChangeListener([this](Scenes target) {
        anmController->SetTrigger(target == Scenes::HomeUI ? "hidetoright" : "hidetoleft");
    });
    GameManager::Instance().SessionData().needAttentionSongList = false;
    viewSongList.OnActivated();
    viewSongList.RefreshSongList(&GameManager::Instance().StoreData());
}

void SongListSceneController::OnDeactivated() {
    if (sceneChangeListener && SceneManager::Exists()) SceneManager::Instance().RemoveSceneChangeListener(sceneChangeListener);
    sceneChangeListener = 0;
}

void SongListSceneController::OnBackKey() { SceneManager::Instance().OpenExitConfirmation(); }

// ---- unlock popup -----------------------------------------------------------------------------

void UnlockSongPopupController::Bind(Binder& b) {
    b.Bind(songsGrid, "songsGrid");
    b.Bind(songsContainer, "songsContainer");
    b.Bind(contentTween, "contentTween");
    b.Bind(buttonClose, "buttonClose");
    if (!b.Ok()) return;
    buttonClose->onClick = [this] { ClosePopup(); };
    songsGrid->onFillRow = [this](Node& row, int index) {
        auto it = rows.find(&row);
        if (it == rows.end()) {
            auto view = std::make_unique<SongItemView>();
            if (!view->BindRow(row)) return;
            it = rows.emplace(&row, std::move(view)).first;
        }
        SongItemView& view = *it->second;
        view.OnSongSelected = [this](const SongDataModel& song) { OnSongClicked(song); };
        NameRow(*songsGrid, row, "song" + std::to_string(index));
        if (!newSongs || index >= static_cast<int>(newSongs->newlyUnlockedSongs.size())) return;
        view.SetIndex(index + 1);
        view.SetModel(newSongs->newlyUnlockedSongs[static_cast<size_t>(index)]);
    };
}

void UnlockSongPopupController::OnSetData(const std::any& data) {
    shouldProcessSongItemClick = true;
    presented = false;
    // The pointer form of any_cast gives null for empty data or another type instead of throwing,
    // and the popup then closes itself.
    const auto* model = std::any_cast<NewlyUnlockedSongModel>(&data);
    if (!model) {
        newSongs.reset();
        Log::Warning("Trying to show new unlocked songs without any data. Closing scene");
        SceneManager::Instance().CloseScene();
        return;
    }
    newSongs = *model;
    // The card holds as many rows as there are songs, up to the rows its full height shows.
    if (Node* card = Root().Find("card")) {
        const int count = static_cast<int>(newSongs->newlyUnlockedSongs.size());
        // Clamped so that the card keeps room for at least one row: one song hides MAX_ROWS_SHOWN
        // - 1 rows, and MAX_ROWS_SHOWN songs or more hide none, which leaves the full height.
        const int hidden = std::clamp(MAX_ROWS_SHOWN - count, 0, MAX_ROWS_SHOWN - 1);
        card->size.y = FULL_CARD_HEIGHT - static_cast<float>(hidden) * (songsGrid->rowHeight + songsGrid->spacing);
        RefreshTexts();
    }
    songsGrid->SetCount(0);
    songsGrid->SetOffset(0);
    songsGrid->SetActive(false);
    buttonClose->SetActive(false);
    // A presentation left from earlier data would otherwise go on beside the new one.
    if (presentation) Utils::Scheduler::Main().Stop(presentation);
    presentation = tasks.Start(ShowNewlyUnlockedSongs());
}

// One song or several: the title and the line under it say which.
void UnlockSongPopupController::RefreshTexts() {
    const long long count = newSongs ? static_cast<long long>(newSongs->newlyUnlockedSongs.size()) : 0;
    if (auto* title = Root().FindAs<Utils::UI::Label>("lbUnlockTitle")) title->SetText(TrCount("unlock_title", count));
    if (auto* text = Root().FindAs<Utils::UI::Label>("lbUnlockText")) text->SetText(TrCount("unlock_text", count));
}

void UnlockSongPopupController::OnActivated() {
    for (auto& [node, view] : rows) view->OnSongSelected = [this](const SongDataModel& song) { OnSongClicked(song); };
}

// Waits, shows and fills the grid, lets one frame pass, then plays the slide and offers the close
// button only when the clip's length has gone by. presented turns true at the very end.
Utils::Task UnlockSongPopupController::ShowNewlyUnlockedSongs() {
    if (!newSongs) co_return;
    co_await Utils::WaitSeconds(PRESENTATION_DELAY);
    // Every song is listed; more than the card holds scroll.
    songsGrid->SetActive(true);
    songsGrid->SetCount(static_cast<int>(newSongs->newlyUnlockedSongs.size()));
    songsGrid->RefreshRows();
    co_await Utils::NextFrame();
    contentTween->Play("slide");
    co_await Utils::WaitSeconds(contentTween->ClipLength("slide"));
    buttonClose->SetActive(true);
    presented = true;
}

void UnlockSongPopupController::ClosePopup() { SceneManager::Instance().CloseScene(); }

void UnlockSongPopupController::OnSongClicked(const SongDataModel& song) {
    // A tap refused here must not use up the one start the popup allows; OnSetData allows it again
    // for the next set of songs.
    if (!Utils::LivesManager::Instance().CanPlaySong()) {
        Utils::LivesManager::Instance().SuggestRechargeLives();
        return;
    }
    if (!shouldProcessSongItemClick) return;
    shouldProcessSongItemClick = false;
    StartCatalogSong(song, "Play song in UNLOCKED POPUP");
}

}  // namespace Quaverly::Keyfall
