// The keyboard plays like fingers: D F J K touch a column at the height of the lowest untouched
// tile, a held key holds a long tile, Space taps the start tile.
#include "gameplay/NoteMulti.h"
#include "screens/KeyboardTouches.h"
#include "screens/RunBot.h"
#include "screens/RunSession.h"
#include "support/TestEnvironment.h"

#include <memory>
#include <vector>

using namespace Quaverly::Keyfall;
using GameState = KeyfallGamePlay::GameState;

namespace {

class KeyboardTouchesTest : public Quaverly::Testing::KeyfallTest {
protected:
    // Für Elise: tiles 4 and 5 are a pair; Ode to Joy: tile 12 is a long one.
    virtual const char* GetSong() const { return "S3"; }
    void SetUp() override {
        KeyfallTest::SetUp();
        RunSession::StartServices(false);
        session = std::make_unique<RunSession>();
        ASSERT_TRUE(session->LoadSong(GetSong()));
        ASSERT_EQ(session->GetLoadState(), RunSession::LoadState::Ready);
        ASSERT_TRUE(session->PrepareRun());
        ASSERT_TRUE(Platform().RunUntil([&] { return !Run().IsLoading(); }, 3.0));
    }
    void TearDown() override {
        session.reset();
        KeyfallTest::TearDown();
    }
    KeyfallGamePlay& Run() { return session->Gameplay(); }
    static InGameUIController& Field() { return RunSession::Field(); }
    void Frame() {
        keys.BeforeFrame();
        Platform().RunFrame();
    }
    NoteSimple* NextTile() { return Field().FirstClickableNote(); }
    // Frames until the next tile is well inside the screen.
    void UntilNextTileIsLow() {
        Platform().RunUntil([&] { return NextTile() && NextTile()->Y() < Field().BottomLine() + 600.0f; }, 10.0);
    }

    std::unique_ptr<RunSession> session;
    KeyboardTouches keys;
};

}  // namespace

TEST_F(KeyboardTouchesTest, SpaceStartsAndColumnKeysPlayOrLose) {
    keys.TapStart(Run(), Field());
    Frame();
    Frame();
    ASSERT_EQ(Run().State(), GameState::Playing);

    // Single tiles one key each, then the pair: both keys of the row in the same frame.
    for (int32_t tile = 0; tile < 6;) {
        UntilNextTileIsLow();
        NoteSimple* next = NextTile();
        ASSERT_EQ(next->tileIndex, tile);
        std::vector<int32_t> columns{next->indexColumn};
        if (next->IsDual())
            for (const NoteSimple* note : Field().listNoteActive)
                if (note->tileIndex == tile + 1) columns.push_back(note->indexColumn);
        for (int32_t c : columns) keys.KeyDown(c, Run(), Field());
        Frame();
        for (int32_t c : columns) keys.KeyUp(c);
        Frame();
        tile += static_cast<int32_t>(columns.size());
        ASSERT_EQ(Run().numTileConsumed, tile);
        ASSERT_EQ(Run().State(), GameState::Playing);
    }

    // A key in a column where the next row has no tile is a wrong touch.
    UntilNextTileIsLow();
    NoteSimple* next = NextTile();
    ASSERT_FALSE(next->IsDual());
    const int empty = (next->indexColumn + 1) % TILE_COLUMN;
    keys.KeyDown(empty, Run(), Field());
    Frame();
    EXPECT_EQ(Run().State(), GameState::GameOver);
    ASSERT_EQ(Field().dieMarks.size(), 1u);
    EXPECT_FLOAT_EQ(Field().dieMarks[0]->X(), static_cast<float>(empty * 272));
}

class LongTileKeyTest : public KeyboardTouchesTest {
protected:
    const char* GetSong() const override { return "S1"; }
};

TEST_F(LongTileKeyTest, AHeldKeyHoldsALongTileToItsEnd) {
    // The bot plays up to the first long tile; the keyboard takes that one.
    RunBot bot(BotPlan{});
    NoteMulti* longTile = nullptr;
    ASSERT_TRUE(Platform().RunUntil([&] {
        NoteSimple* next = NextTile();
        if (Run().State() == GameState::Playing && next && next->isLongNote &&
            next->Y() < Field().BottomLine() + 700.0f) {
            longTile = static_cast<NoteMulti*>(next);
            return true;
        }
        bot.BeforeFrame(Run(), Field());
        return false;
    }, 60.0)) << "state " << KeyfallGamePlay::GameStateName(Run().State()) << " consumed " << Run().numTileConsumed;
    const int32_t scoreBefore = Run().Score();
    keys.KeyDown(longTile->indexColumn, Run(), Field());
    ASSERT_TRUE(Platform().RunUntil([&] { return longTile->isMoveComplete; }, 10.0)) << "the filling reached the top";
    keys.KeyUp(longTile->indexColumn);
    Frame();
    EXPECT_EQ(Run().Score() - scoreBefore, longTile->data.score);
    EXPECT_NE(Run().State(), GameState::GameOver);
}
