#include "screens/MainGameScreen.h"

#include "levels/LevelDataModel.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/LivesManager.h"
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

MainGameScreen::MainGameScreen() = default;

MainGameScreen::~MainGameScreen() {
    if (field) field->session = nullptr;
}

void MainGameScreen::Bind(Binder& b) {
    b.Bind(btnBack, "btnBack");
    b.Bind(btnReplay, "btnReplay");
    b.Bind(endButtons, "endButtons");
    b.Bind(lbError, "lbError");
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
    btnBack->onClick = [this] { BackToMenu(); };
    btnReplay->onClick = [this] { Replay(); };
}

void MainGameScreen::OnSetData(const std::any& data) {
    if (const auto* level = std::any_cast<std::shared_ptr<LevelDataModel>>(&data)) {
        if (*level) request = {(*level)->songData.storeID, false};
    } else if (const auto* play = std::any_cast<PlayRequest>(&data)) {
        request = *play;
    }
}

void MainGameScreen::OnActivated() {
    keyboard.ReleaseAll();
    endButtons->SetActive(false);
    lbError->SetActive(false);
    prepared = false;
    bot.reset();
    if (request.bot) bot.emplace(BotPlan{});
    session = std::make_unique<RunSession>();
    field->session = session.get();
    if (!session->LoadSong(request.song)) {
        lbError->SetText(Tr("er_parse_song_failed"));
        lbError->SetActive(true);
        endButtons->SetActive(true);
        btnReplay->SetActive(false);
    }
}

void MainGameScreen::OnDeactivated() {
    keyboard.ReleaseAll();
    if (session) session->EndRun();
    if (field) field->session = nullptr;
    session.reset();
}

void MainGameScreen::StartNewGame() {
    // One life per run, spent as the run is laid out.
    Utils::LivesManager::Instance().IncreaseLife(-1, false);
    ++livesSpent;
    session->PrepareRun(request.listen);
    if (bot) bot->Reset();
}

void MainGameScreen::Update(float) {
    keyboard.BeforeFrame();
    if (!session) return;
    if (session->GetLoadState() == RunSession::LoadState::Failed && !lbError->IsActive()) {
        Log::Warning("The song cannot be played: {}", session->Error());
        lbError->SetText(Tr("er_parse_song_failed"));
        lbError->SetActive(true);
        endButtons->SetActive(true);
        btnReplay->SetActive(false);
        return;
    }
    if (session->GetLoadState() == RunSession::LoadState::Ready && !prepared) {
        prepared = true;
        StartNewGame();
    }
    if (bot && session->IsRunPrepared() && !session->IsRunOver()) bot->BeforeFrame(session->Gameplay(), RunSession::Field());
    const bool over = session->IsRunPrepared() && session->IsRunOver();
    if (over != endButtons->IsActive() && !lbError->IsActive()) {
        endButtons->SetActive(over);
        btnReplay->SetActive(over);
    }
}

void MainGameScreen::Replay() {
    if (!session || !session->IsRunOver()) return;
    auto& lives = Utils::LivesManager::Instance();
    if (!lives.CanPlaySong()) {
        lives.SuggestRechargeLives();
        return;
    }
    keyboard.ReleaseAll();
    Utils::LivesManager::Instance().IncreaseLife(-1, false);
    ++livesSpent;
    session->Restart();
    if (bot) bot->Reset();
}

void MainGameScreen::BackToMenu() { SceneManager::Instance().OpenScene(Scenes::HomeUI, {}, false); }

void MainGameScreen::OnBackKey() {
    // A run in progress ends where it stands (its score is kept), then the menu.
    BackToMenu();
}

void MainGameScreen::KeyChanged(Key key, bool down) {
    if (!session || session->GetLoadState() != RunSession::LoadState::Ready || !session->IsRunPrepared()) return;
    if (key == Key::Replay) {
        if (down && session->IsRunOver()) Replay();
        return;
    }
    if (session->IsRunOver()) return;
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
