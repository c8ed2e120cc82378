// The touch pipeline the window uses: a touch between frames is hit-tested at once by the
// engine's touch step, and a window that loses the player's attention pauses the run.
#include "gameplay/RunFixture.h"
#include "platform/ApplicationFocus.h"

namespace Quaverly::Testing {
namespace {

using Utils::TouchPhase;

class TouchAtOnceTest : public RunTest {
protected:
    void StartScrolling(std::vector<TileData> tiles) {
        Install(std::move(tiles));
        Prepare();
        TapStart();
        ASSERT_EQ(run->currentState, State::Playing);
    }
    // Lets the field scroll at a set speed (world units per second).
    void Scroll(float speed) {
        run->IncreaseGameSpeed(0.0f, 0.01f, 100.0f, 100.0f);
        run->currentRunSpeed = speed;
    }
    void TouchAt(const NoteSimple* note, int finger, TouchPhase phase, float above = 200.0f) {
        const auto p = Pixel(note->X() + 136.0f, note->Y() + above);
        Platform().TouchAtOnce(finger, p.x, p.y, phase);
    }
};

TEST_F(TouchAtOnceTest, ATouchBetweenFramesIsHitAtOnceAndTheNextFrameSeesTheFingerHeld) {
    StartScrolling(MakeTiles("nnnnnnnnnnnn"));
    NoteSimple* first = Live()[0];
    NoteSimple* second = Live()[1];
    const uint64_t frame = Utils::Engine::Instance().GetClock().FrameCount();
    TouchAt(first, 3, TouchPhase::Began);
    EXPECT_TRUE(first->isFinish) << "pressed by the touch step, not at the next frame";
    EXPECT_EQ(run->Score(), 1);
    EXPECT_EQ(Utils::Engine::Instance().GetClock().FrameCount(), frame) << "no frame ran";
    Platform().RunFrame();
    const auto& input = Utils::Engine::Instance().GetInput();
    ASSERT_EQ(input.TouchCount(), 1);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Stationary);
    EXPECT_EQ(run->Score(), 1) << "a held finger does not press again";
    TouchAt(first, 3, TouchPhase::Ended);
    Platform().RunFrame();
    EXPECT_EQ(input.TouchCount(), 0);
    // The next tile, by a touch step too; a wrong touch between frames loses at once.
    TouchAt(second, 4, TouchPhase::Began);
    EXPECT_TRUE(second->isFinish);
    TouchAt(second, 4, TouchPhase::Ended);
    const NoteSimple* third = Live()[2];
    const auto wrong = Pixel(static_cast<float>((third->indexColumn + 1) % 4) * 272.0f + 136.0f, third->Y() + 200.0f);
    Platform().TouchAtOnce(5, wrong.x, wrong.y, TouchPhase::Began);
    EXPECT_EQ(run->currentState, State::GameOver);
}

TEST_F(TouchAtOnceTest, AHeldLongTileFillsByFramesOnlyNotByTouchEventsBetweenThem) {
    auto tiles = MakeTiles("Lnnnnnnnnnnn");
    tiles[0].durationInTicks = 1440;  // three rows
    StartScrolling(tiles);
    Scroll(0.0f);
    auto* tile = static_cast<NoteMulti*>(Live()[0]);
    TouchAt(tile, 6, TouchPhase::Began, 100.0f);
    ASSERT_TRUE(tile->isFinish);
    Scroll(600.0f);
    Platform().RunFrame();
    const float filled = tile->cacheYHeight;
    // A finger that moves a lot between two frames: the field stood still, so the tile does not fill.
    for (int i = 0; i < 20; ++i) TouchAt(tile, 6, TouchPhase::Moved, 100.0f + static_cast<float>(i));
    EXPECT_FLOAT_EQ(tile->cacheYHeight, filled);
    Platform().RunFrame();
    EXPECT_GT(tile->cacheYHeight, filled) << "the frame's scroll fills it";
}

TEST_F(TouchAtOnceTest, LosingTheWindowsFocusOrMinimisingPausesTheRunUntilItIsBack) {
    StartScrolling(MakeTiles("nnnnnnnnnnnn"));
    Scroll(800.0f);
    auto& engine = Utils::Engine::Instance();
    Utils::ApplicationFocus focus;
    auto apply = [&] { engine.SetApplicationPaused(focus.Paused()); };
    focus.FocusLost();
    apply();
    EXPECT_EQ(run->currentState, State::Paused);
    Platform().RunSeconds(3.0);  // at this speed the lowest tile would have slipped past long ago
    EXPECT_EQ(run->currentState, State::Paused);
    focus.Minimized();
    focus.FocusGained();
    apply();
    Platform().RunSeconds(1.0);
    EXPECT_EQ(run->currentState, State::Paused) << "still minimised";
    focus.Shown();
    apply();
    Platform().RunSeconds(0.6);
    EXPECT_EQ(run->currentState, State::Continue);
    // The first touch on the field resumes it.
    TouchAt(Field().FirstClickableNote(), 7, TouchPhase::Began);
    EXPECT_EQ(run->currentState, State::Playing);
}

TEST(ApplicationFocusTest, PausedWhileAnyCauseHolds) {
    struct Step {
        void (Utils::ApplicationFocus::*change)();
        bool paused;
    };
    using F = Utils::ApplicationFocus;
    const std::vector<Step> steps = {
        {&F::FocusGained, false}, {&F::FocusLost, true},        {&F::Minimized, true},
        {&F::FocusGained, true},  {&F::Shown, false},           {&F::EnteredBackground, true},
        {&F::FocusLost, true},    {&F::EnteredForeground, true}, {&F::FocusGained, false},
    };
    F focus;
    EXPECT_FALSE(focus.Paused()) << "a window never focused is not paused";
    for (size_t i = 0; i < steps.size(); ++i) {
        (focus.*steps[i].change)();
        EXPECT_EQ(focus.Paused(), steps[i].paused) << "step " << i;
    }
}

}  // namespace
}  // namespace Quaverly::Testing
