#pragma once
// The main game screen: loads the song it was opened with, spends one life when the run
// starts, draws the field, and takes the keyboard besides fingers and the mouse. After a run,
// replay starts another one (another life) and back returns to the home screen.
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

class MainGameScreen : public Utils::UI::ScreenController {
public:
    // The song to play: a catalog storeID or a MIDI file path.
    struct PlayRequest {
        std::string song;
        bool listen = false;
        bool bot = false;  // a bot plays (offscreen pictures of a run in progress)
    };

    Utils::UI::Button* btnBack = nullptr;
    Utils::UI::Button* btnReplay = nullptr;
    Utils::UI::Node* endButtons = nullptr;
    Utils::UI::Label* lbError = nullptr;

    MainGameScreen();
    ~MainGameScreen() override;

    void Bind(Utils::UI::Binder& binder) override;
    void OnSetData(const std::any& data) override;
    void OnActivated() override;
    void OnDeactivated() override;
    void OnBackKey() override;
    void Update(float dt) override;

    // Keys of the run (D F J K columns, Space start or stop listening, R replay).
    enum class Key { Column0, Column1, Column2, Column3, Space, Replay };
    void KeyChanged(Key key, bool down);

    RunSession* Session() { return session.get(); }
    // Lives spent by this screen (one per started run).
    int LivesSpent() const { return livesSpent; }
    void Replay();
    void BackToMenu();

private:
    void StartNewGame();
    PlayRequest request;
    std::unique_ptr<RunSession> session;
    FieldNode* field = nullptr;
    KeyboardTouches keyboard;
    std::optional<RunBot> bot;
    bool prepared = false;
    int livesSpent = 0;
};

}  // namespace Quaverly::Keyfall
