#include "screens/MainGameScreen.h"

#include "achievements/AchievementHelper.h"
#include "data/GameManager.h"
#include "data/LevelDataModel.h"
#include "data/ScreenState.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/AnalyticsHelper.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"

#include <cmath>
#include "screens/FieldView.h"
#include "screens/SceneManager.h"

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;

FieldNode::~FieldNode() = default;

void FieldNode::Draw(Utils::Drawer& drawer, const DrawContext&) {
    if (!session) return;
    if (!view) view = std::make_unique<FieldView>();
    view->Draw(drawer, *session, drawer.Width(), drawer.Height());
}

MainGameSceneController::MainGameSceneController() = default;

MainGameSceneController::~MainGameSceneController() {
    if (field) field->session = nullptr;
}

void MainGameSceneController::Bind(Binder& b) {
    b.Bind(loadingView, "loadingView");
    b.Bind(progressbar, "progressbar");
    b.Bind(lbMessage, "lbMessage");
    b.Bind(backButton, "backButton");
    b.Bind(retryButton, "retryButton");
    b.Bind(btnListen, "btnListen");
    if (!b.Ok()) return;
    // The field lies under everything the layout puts on the screen.
    auto node = std::make_unique<FieldNode>("field");
    node->anchorMin = {0, 0};
    node->anchorMax = {1, 1};
    field = static_cast<FieldNode*>(Root().AddChild(std::move(node)));
    // AddChild appends; move every other child after it.
    std::vector<Node*> others;
    for (const auto& child : Root().Children())
        if (child.get() != field) others.push_back(child.get());
    for (Node* other : others) other->SetParent(&Root());
    backButton->onClick = [this] { OnHomeButtonClicked(); };
    retryButton->onClick = [this] { Retry(); };
    btnListen->onClick = [this] {
        if (session && session->Listen()) Utils::AnalyticsHelper::Instance().LogClickItem("Listen in MAINGAME");
        RefreshListenButton();
    };
    btnListen->SetActive(false);
}

void MainGameSceneController::RefreshListenButton() {
    const bool waiting = session && session->IsRunPrepared() && !session->IsRunOver() && !session->IsListening() &&
                         session->Gameplay().State() == KeyfallGamePlay::GameState::Initialized &&
                         currentState == UIState::TransitioningToGamePlay;
    if (btnListen->IsActive() != waiting) btnListen->SetActive(waiting);
}

void MainGameSceneController::OnSetData(const std::any& data) {
    replayOpening = false;
    if (const auto* play = std::any_cast<PlayRequest>(&data)) {
        request = *play;
        return;
    }
    if (const auto* text = std::any_cast<std::string>(&data); text && text->find(REPLAY) != std::string::npos) {
        // The same song again (a file given on the command line has no catalog entry to find).
        replayOpening = true;
        // A listening run played again plays itself again: no replay to count.
        if (!request.listen) AchievementHelper::Instance().LogAchievement("numTimeReplay", 1);
        if (!request.song.empty()) return;
    }
    if (const auto* text = std::any_cast<const char*>(&data); text && std::string(*text).find(REPLAY) != std::string::npos) {
        replayOpening = true;
        // A listening run played again plays itself again: no replay to count.
        if (!request.listen) AchievementHelper::Instance().LogAchievement("numTimeReplay", 1);
        if (!request.song.empty()) return;
    }
    // The catalog screens put the chosen song into the session before opening this screen.
    const auto& level = GameManager::Instance().SessionData().currentLevel;
    // The song this screen holds already (a file given on the command line has no catalog entry
    // to find it again by): the same request, played by the player.
    if (level && session && !request.song.empty() && session->Song().storeID == level->songData.storeID) {
        request.listen = request.bot = false;
        return;
    }
    // A player's own song is played from its kept file, which keys its records by content.
    std::string song = level ? level->songData.storeID : std::string();
    if (level && HighScoreManager::IsOwnSong(song) && !level->songData.songURL.empty()) song = level->songData.songURL;
    request = PlayRequest{song, false, false};
}

void MainGameSceneController::EnsureSession() {
    if (session) return;
    session = std::make_unique<RunSession>();
    // The result screen records the run.
    session->recordResults = false;
    session->offerContinue = [this] { return OfferContinue(); };
    session->onRunEnded = [this](const RunResult&) {
        SceneManager::Instance().OpenScene(Scenes::ResultUI, this, false);
    };
    ScreenState::SetMainGameQuery([this] { return IsActive(); });
    field->session = session.get();
}

void MainGameSceneController::OnActivated() {
    keyboard.ReleaseAll();
    EnsureSession();
    field->session = session.get();
    awaitingLoad = false;
    ChangeState(UIState::Initialized);
    if (request.bot && !bot) bot.emplace(BotPlan{});
    // The song the run rules hold already: its tiles are ready, the run starts at once.
    const bool sameSong = session->GetLoadState() == RunSession::LoadState::Ready &&
                          session->SongArgument() == request.song && !request.song.empty();
    if (sameSong) {
        StartNewGame();
        return;
    }
    if (startTask) Utils::Scheduler::Main().Stop(startTask);
    startTask = tasks.Start(C_StartGame());
}

Utils::Task MainGameSceneController::C_StartGame() {
    ChangeState(UIState::Downloading);
    co_await Utils::WaitSeconds(0.1);
    awaitingLoad = true;
    session->LoadSong(request.song);  // a failure shows in the next frame
}

void MainGameSceneController::OnDeactivated() {
    keyboard.ReleaseAll();
    if (startTask) Utils::Scheduler::Main().Stop(startTask);
    startTask = {};
    // Leaving while the song downloads (the loading card's Back) abandons the transfer.
    if (awaitingLoad && session) session->CancelLoad();
    awaitingLoad = false;
    // Leaving before the start tile was touched: no run was played, the life comes back.
    DropUnstartedRun();
    // Leaving in the middle of a run (the back key) ends it where it stands.
    if (session && session->IsRunPrepared() && !session->IsRunOver()) {
        auto ended = std::move(session->onRunEnded);
        session->EndRun();
        session->onRunEnded = std::move(ended);
    }
}

void MainGameSceneController::ChangeState(UIState state) {
    currentState = state;
    RefreshUI();
}

void MainGameSceneController::RefreshUI() {
    // Back stands alone under the bar while loading, beside Retry after an error.
    const bool failed = currentState == UIState::DownloadError || currentState == UIState::ParseError;
    if (backHomeX == 0.0f) backHomeX = backButton->position.x;
    backButton->position.x = failed ? backHomeX : 0.0f;
    switch (currentState) {
        case UIState::Initialized:
        case UIState::Downloading:
            loadingView->SetActive(true);
            // A slow download need not be waited out.
            backButton->SetActive(true);
            retryButton->SetActive(false);
            progressbar->SetActive(true);
            progressbar->SetValue(0);
            lbMessage->SetActive(true);
            lbMessage->SetText(Tr("maingame_downloading"));
            break;
        case UIState::DownloadError:
        case UIState::ParseError:
            loadingView->SetActive(true);
            backButton->SetActive(true);
            retryButton->SetActive(true);
            progressbar->SetActive(false);
            lbMessage->SetActive(true);
            lbMessage->SetText(Tr(currentState == UIState::DownloadError ? "er_download_song_failed" : "er_parse_song_failed"));
            break;
        case UIState::ParsingLevelData:
            loadingView->SetActive(true);
            backButton->SetActive(true);
            retryButton->SetActive(false);
            progressbar->SetActive(true);
            lbMessage->SetActive(true);
            lbMessage->SetText(Tr("maingame_preparing"));
            break;
        case UIState::TransitioningToGamePlay:
            loadingView->SetActive(false);
            break;
    }
}

void MainGameSceneController::StartNewGame() {
    if (currentState == UIState::TransitioningToGamePlay) return;  // one run, one life
    awaitingLoad = false;
    Utils::LivesManager::Instance().IncreaseLife(-1, false);
    ++livesSpent;
    currentState = UIState::TransitioningToGamePlay;
    // Level started, the run's start sequence and the touch gate ("numTurnPlayed" counts when
    // the start tile is touched).
    session->PrepareRun(request.listen);
    RefreshUI();
    if (bot) bot->Reset();
}

void MainGameSceneController::Update(float) {
    keyboard.BeforeFrame();
    if (!session) return;
    if (awaitingLoad) {
        switch (session->GetLoadState()) {
            case RunSession::LoadState::Loading:
                if (session->GetLoadStage() == RunSession::LoadStage::Preparing && currentState != UIState::ParsingLevelData)
                    ChangeState(UIState::ParsingLevelData);
                progressbar->SetValue(session->Progress());
                break;
            case RunSession::LoadState::Failed:
                awaitingLoad = false;
                Log::Warning("The song cannot be played: {}", session->Error());
                ChangeState(session->FailedDownloading() ? UIState::DownloadError : UIState::ParseError);
                break;
            case RunSession::LoadState::Ready:
                progressbar->SetValue(1);
                StartNewGame();
                break;
            case RunSession::LoadState::Idle: break;
        }
    }
    RefreshListenButton();
    if (bot && session->IsRunPrepared() && !session->IsRunOver() && !session->IsContinueOffered())
        bot->BeforeFrame(session->Gameplay(), RunSession::Field());
}

bool MainGameSceneController::OfferContinue() {
    if (!IsActive()) return false;
    SceneManager::Instance().OpenPopup(Scenes::ContinuePopup, this);
    // Without the offer's scene the run ends as if it were declined.
    return KeyfallSceneManager::Instance().IsOpen(GetName(Scenes::ContinuePopup));
}

void MainGameSceneController::ContinueGame(bool afterPause) {
    if (!session) return;
    keyboard.ReleaseAll();
    if (afterPause) session->Gameplay().ContinueGame(true);
    else session->ContinueRun();
}

void MainGameSceneController::EndGame() {
    if (session && session->IsContinueOffered()) {
        session->DeclineContinue();  // the run's end opens the result screen
        return;
    }
    SceneManager::Instance().OpenScene(Scenes::ResultUI, this, false);
}

void MainGameSceneController::OnHomeButtonClicked() { SceneManager::Instance().OpenScene(Scenes::SongList, {}, false); }

void MainGameSceneController::Retry() {
    if (currentState != UIState::DownloadError && currentState != UIState::ParseError) return;
    Utils::AnalyticsHelper::Instance().LogClickItem("Retry song in MAINGAME");
    if (startTask) Utils::Scheduler::Main().Stop(startTask);
    startTask = tasks.Start(C_StartGame());
}

void MainGameSceneController::OnBackKey() {
    // A run in progress ends where it stands and shows its result; otherwise the song list.
    if (session && session->IsRunPrepared() && !session->IsRunOver() &&
        session->Gameplay().State() != KeyfallGamePlay::GameState::Initialized) {
        if (session->IsContinueOffered()) session->DeclineContinue();
        else session->EndRun();
        return;
    }
    OnHomeButtonClicked();
}

std::optional<Utils::Vector2> MainGameSceneController::StartTilePoint() const {
    if (!session || !session->IsRunPrepared() || session->IsRunOver() || !InGameUIController::Exists()) return std::nullopt;
    const auto& run = session->Gameplay();
    if (run.State() != KeyfallGamePlay::GameState::Initialized || run.IsLoading() || !run.noteStart) return std::nullopt;
    return KeyboardTouches::TouchPoint(run.noteStart->indexColumn, run, RunSession::Field());
}

std::optional<Utils::Vector2> MainGameSceneController::EmptySpotPoint() const {
    if (!session || !session->IsRunPrepared() || session->IsRunOver() || !InGameUIController::Exists()) return std::nullopt;
    const auto& run = session->Gameplay();
    if (run.State() != KeyfallGamePlay::GameState::Playing) return std::nullopt;
    const auto& field = RunSession::Field();
    for (const NoteSimple* note : field.listNoteActive) {
        if (!note->isClickable) continue;
        // Two columns away from the lowest tile: neither it nor its partner of a pair is there.
        const int column = (note->indexColumn + 2) % 4;
        for (const NoteSimple* other : field.listNoteActive)
            if (other != note && other->isClickable && other->indexColumn == column && std::fabs(other->Y() - note->Y()) < 1.0f)
                return std::nullopt;
        return KeyboardTouches::TouchPoint(column, run, field);
    }
    return std::nullopt;
}

bool MainGameSceneController::DropUnstartedRun() {
    if (!session || !session->IsRunPrepared() || session->IsRunOver()) return false;
    if (session->Gameplay().State() != KeyfallGamePlay::GameState::Initialized) return false;
    session->EndRun();  // never started: nothing is recorded
    Utils::LivesManager::Instance().IncreaseLife(1, false);
    --livesSpent;
    return true;
}

void MainGameSceneController::SaveOnQuit() {
    if (!session) return;
    if (DropUnstartedRun()) {
        if (ProfileHelper::Exists()) ProfileHelper::Instance().PushUserData(false);
        return;
    }
    // The song was played: the home screen offers it again at the next start.
    if (session->IsRunPrepared() && GameManager::Exists()) GameManager::Instance().StoreLastPlayLevel();
    if (session->IsRunPrepared() && !session->IsRunOver()) {
        // No result screen follows: the run so far is recorded here as a finished run (best
        // score, stars, crowns, trophy counters; a run without points gives its life back, as
        // on the result screen).
        auto ended = std::move(session->onRunEnded);
        session->recordResults = true;
        session->EndRun();
        session->recordResults = false;
        session->onRunEnded = std::move(ended);
        if (const auto& result = session->LastResult(); result && result->score <= 0)
            Utils::LivesManager::Instance().IncreaseLife(1, false);
    }
    if (ProfileHelper::Exists()) ProfileHelper::Instance().PushUserData(false);
}

void MainGameSceneController::SetBot(std::optional<BotPlan> plan) {
    bot.reset();
    if (plan) bot.emplace(*plan);
}

void MainGameSceneController::KeyChanged(Key key, bool down) {
    if (!session || session->GetLoadState() != RunSession::LoadState::Ready || !session->IsRunPrepared()) return;
    if (session->IsContinueOffered() || session->IsRunOver()) return;
    auto& run = session->Gameplay();
    if (session->IsListening()) {
        if (key == Key::Space && down && run.btnStopAutoPlay.shown) run.StopAutoPlay();
        return;
    }
    if (key == Key::Space) {
        if (down) keyboard.TapStart(run, RunSession::Field());
        return;
    }
    const int column = static_cast<int>(key);
    if (down) keyboard.KeyDown(column, run, RunSession::Field());
    else keyboard.KeyUp(column);
}

}  // namespace Quaverly::Keyfall
