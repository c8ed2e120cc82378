#pragma once
// The main game screen: takes the song the catalog chose (the session's current level, or a
// song or MIDI file given on the command line), loads its tiles (the shipped tile file, or the
// song downloaded and prepared) while showing progress and errors, spends one life when the run
// starts, draws the field, and takes the keyboard besides fingers and the mouse. A lost run
// opens the continue offer while continues are left; otherwise the result screen opens.
#include "platform/Scheduler.h"
#include "platform/ui/ScreenStack.h"
#include "screens/KeyboardTouches.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"

#include <memory>
#include <optional>
#include <string>

namespace Quaverly::Keyfall {

class FieldView;

// Draws the run over the whole output.
class FieldNode : public Utils::UI::Node {
public:
    using Node::Node;
    const char* Kind() const override { return "field"; }
    RunSession* session = nullptr;
    ~FieldNode() override;

protected:
    void Draw(Utils::Drawer& drawer, const Utils::UI::DrawContext& context) override;

private:
    std::unique_ptr<FieldView> view;
};

class MainGameSceneController : public Utils::UI::ScreenController {
public:
    // The song to play when the screen is opened from the command line: a catalog storeID or a
    // MIDI file path.
    struct PlayRequest {
        std::string song;
        bool listen = false;
        bool bot = false;  // a bot plays (offscreen pictures of a run in progress)
    };
    // The data the result screen's replay opens the screen with.
    static constexpr const char* REPLAY = "replay";

    enum class UIState {
        Initialized = 0,
        Downloading = 1,
        DownloadError = 2,
        ParsingLevelData = 3,
        ParseError = 4,
        TransitioningToGamePlay = 5,
    };

    Utils::UI::Node* loadingView = nullptr;
    Utils::UI::ProgressBar* progressbar = nullptr;
    Utils::UI::Label* lbMessage = nullptr;
    Utils::UI::Button* backButton = nullptr;
    Utils::UI::Button* retryButton = nullptr;
    Utils::UI::Button* btnListen = nullptr;  // shown while the start tile waits

    MainGameSceneController();
    ~MainGameSceneController() override;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;
    void Update(float dt) override;
    // The run (and its loading card) draws every frame.
    bool Animating() const override { return true; }

    UIState CurrentState() const { return currentState; }
    void ChangeState(UIState state);
    void RefreshUI();

    // The continue offer was paid: the run resumes.
    void ContinueGame(bool afterPause);
    // The result screen (the offer declined, or no continue left).
    void EndGame();
    void OnHomeButtonClicked();
    // After an error: the start task again.
    void Retry();

    // Keys of the run (D F J K columns, Space start or stop listening).
    enum class Key { Column0, Column1, Column2, Column3, Space };
    void KeyChanged(Key key, bool down);

    RunSession* Session() { return session.get(); }
    const PlayRequest& Request() const { return request; }
    // Lives spent by this screen (one per started run).
    int LivesSpent() const { return livesSpent; }
    // A bot plays the next frames of the run (tests and pictures); nullopt: nobody.
    void SetBot(std::optional<BotPlan> plan);
    // Screen points (pixels, origin bottom left) of the start tile while it waits for its touch,
    // and of a spot beside the lowest tile that a touch would find empty (scripted window tests).
    std::optional<Utils::Vector2> StartTilePoint() const;
    std::optional<Utils::Vector2> EmptySpotPoint() const;
    // The program is closing: a run in progress is recorded as a finished run (no result screen
    // follows), one never started gives its life back, and the profile is saved.
    void SaveOnQuit();
    RunBot* Bot() { return bot ? &*bot : nullptr; }

private:
    void RefreshListenButton();
    Utils::Task C_StartGame();
    void StartNewGame();
    bool OfferContinue();
    void EnsureSession();
    // Ends a prepared run whose start tile was never touched and gives its life back.
    bool DropUnstartedRun();
    PlayRequest request;
    std::unique_ptr<RunSession> session;
    FieldNode* field = nullptr;
    KeyboardTouches keyboard;
    std::optional<RunBot> bot;
    UIState currentState = UIState::Initialized;
    Utils::TaskHandle startTask;
    bool awaitingLoad = false;
    bool replayOpening = false;
    int livesSpent = 0;
    float backHomeX = 0.0f;  // the Back button's place beside Retry, from the layout
};

}  // namespace Quaverly::Keyfall
