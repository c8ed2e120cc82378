// The note field: touch order, wrong touches, both loss sequences, listen mode and the screen
// geometry, through screen touches on the headless platform.
#include "gameplay/Counter.h"
#include "gameplay/RunFixture.h"

#include <cmath>
#include <set>
#include <string>

namespace Quaverly::Testing {
namespace {

using Keyfall::Counter;

// Tests start in one of two ways. Those about touches call StartFrozen, so that tile positions
// stay put between taps; those about scrolling, misses or listen mode call Install and Prepare and
// then start the run themselves. CountGameOvers is separate and has to be called before the loss
// it should count.
class NoteFieldTest : public RunTest {
protected:
    // A started run on a frozen field (the camera does not move while the test touches).
    void StartFrozen(const std::string& kinds) {
        // One letter stands for one tile: n a single, L a long one, and two d in a row a pair.
        // Tiles have to be installed before Prepare, and the start tile can be tapped only after
        // it.
        Install(MakeTiles(kinds));
        Prepare();
        TapStart();
        // ASSERT returns from the function it stands in, so it works only in a void helper like
        // this one.
        ASSERT_EQ(run->currentState, State::Playing);
        // A ten-second "ramp" from 0 replaces the start ramp and holds the field still.
        run->IncreaseGameSpeed(0.0f, 0.01f, 10.0f, 10.0f);
        ASSERT_EQ(run->currentRunSpeed, 0.0f);
    }
    // Four columns of 272 units make up the field width of 1088. Column 2 runs from 544 to 816,
    // with its centre at 680.
    float ColumnCentre(int c) const { return 272.0f * static_cast<float>(c) + 136.0f; }
    // The default offset of 2 wraps around, so column 3 gives 1. An offset that is a multiple of 4
    // would return the same column.
    int OtherColumn(int c, int offset = 2) const { return (c + offset) % 4; }

    int gameOvers = 0;
    // Each call adds another handler and leaves the counter as it is, so calling it twice on the
    // same run would count one loss as two.
    void CountGameOvers() { run->OnGameOver.push_back(Utils::Callback::Bind(this, "count", [this] { ++gameOvers; })); }
};

TEST_F(NoteFieldTest, TouchOrderAllowsOnlyTheLowestTileOrItsPairNeighbour) {
    StartFrozen("nnnddnnnnnnnnnnn");
    auto& live = Live();
    struct Step {
        size_t touched;
        bool pressed;
    };
    // 0..2 single tiles, 3/4 a pair, then singles.
    const std::vector<Step> steps{
        {1, false},  // above the lowest untouched tile: ignored
        {0, true},  {1, true}, {2, true},
        {5, false},  // the pair's lowest is untouched and 5 is not its neighbour
        {4, true},   // the pair's partner may go first
        {3, true},  {6, false}, {5, true},
    };
    // One point for each accepted touch and none for an ignored one, so the steps end at 6.
    int expectedScore = 0;
    for (const auto& s : steps) {
        NoteSimple* note = live[s.touched];
        TapNote(note);
        EXPECT_EQ(note->isFinish, s.pressed) << "tile " << s.touched;
        // Touching a tile out of turn is only ignored; it does not end the run as a touch beside
        // the lowest tile does.
        EXPECT_EQ(run->currentState, State::Playing) << "tile " << s.touched;
        if (s.pressed) ++expectedScore;
        EXPECT_EQ(run->Score(), expectedScore);
    }
}

TEST_F(NoteFieldTest, WrongTouchInATileRowLosesWithTheMarkAndTheCameraMove) {
    StartFrozen("nnnnnnnnnnnn");
    CountGameOvers();
    NoteSimple* first = Live()[0];
    // Let the field scroll the lowest tile mostly off the bottom first.
    Field().noteCamera.node.localPosition.y = 300.0f * InGameUIController::scale;
    // The camera position is in scaled units, so 300 times the scale reads back as 300 field units
    // on any screen.
    const float bBefore = Field().BottomLine();
    ASSERT_NEAR(bBefore, 300.0f, 0.01f);
    const int wrongColumn = OtherColumn(first->indexColumn);
    // Half-way up the 480-unit row of the lowest tile, but in a column where that row has no tile.
    Tap(ColumnCentre(wrongColumn), first->Y() + 240.0f);
    EXPECT_EQ(run->currentState, State::GameOver);
    ASSERT_EQ(Field().dieMarks.size(), 1u);
    const auto& mark = *Field().dieMarks.front();
    // The mark snaps to the cell and not to the finger: a touch at 952 in column 3 puts it at 816,
    // and its height comes from the tile's row.
    EXPECT_FLOAT_EQ(mark.X(), 272.0f * static_cast<float>(wrongColumn));
    EXPECT_FLOAT_EQ(mark.Y(), first->Y());
    EXPECT_EQ(mark.height, 480);
    EXPECT_FLOAT_EQ(mark.sprite.localScale.y, 100.0f);

    // 0.4 s of the loss note, then the camera brings the lowest tile to the bottom over 0.5 s.
    Platform().RunSeconds(0.35);
    // Still inside the 0.4 s wait, so the camera must not have moved yet.
    EXPECT_NEAR(Field().BottomLine(), bBefore, 0.01f);
    Platform().RunSeconds(0.6);
    // 0.95 s after the touch; the move ended at about 0.9 s.
    EXPECT_NEAR(Field().BottomLine(), first->Y(), 0.5f);
    EXPECT_TRUE(first->isClickable);
    // 0.8 s after the move started the run ends.
    Platform().RunSeconds(0.2);
    // 1.15 s have passed and the end is due at 0.4 + 0.8 = 1.2 s, so the next 0.1 s must bring
    // exactly one report.
    EXPECT_EQ(gameOvers, 0);
    Platform().RunSeconds(0.1);
    EXPECT_EQ(gameOvers, 1);
    EXPECT_EQ(run->currentState, State::GameOver);
    EXPECT_FALSE(Field().IsLossSequenceRunning());
    Platform().RunSeconds(1.0);
    EXPECT_TRUE(Field().dieMarks.empty()) << "the red mark goes after 2 s";
}

TEST_F(NoteFieldTest, BackgroundTouchesThatDoNotLose) {
    StartFrozen("nnnnnnnnnnnn");
    auto& live = Live();
    struct Case {
        const char* what;
        float x, y;
    };
    const float startRowTop = Field().StartTile()->Y() + 480.0f;
    const std::vector<Case> cases{
        {"below the top of the start row", ColumnCentre(OtherColumn(Field().StartColumn(), 1)), startRowTop - 30.0f},
        {"in the row of the seventh tile", ColumnCentre(OtherColumn(live[7]->indexColumn)), live[7]->Y() + 300.0f},
    };
    // Both touches go to the same run, so the second also shows that the first left it playable.
    for (const auto& c : cases) {
        Tap(c.x, c.y);
        EXPECT_EQ(run->currentState, State::Playing) << c.what;
        EXPECT_FALSE(Field().IsLossSequenceRunning()) << c.what;
    }
}

TEST_F(NoteFieldTest, MissedTileSequenceThenContinueFromIt) {
    struct Case {
        std::string kinds;
        float distance;
    };
    // The distance is how far the bottom line may pass the tile's lower edge before it counts as
    // missed: 480 for a single tile, 700 for a long one.
    for (const auto& c : std::vector<Case>{{"nnnnnnnnnnnn", 480.0f}, {"Lnnnnnnnnnnn", 700.0f}}) {
        Install(MakeTiles(c.kinds));
        Prepare();
        CountGameOvers();
        // The counter still holds the loss from the previous pass.
        gameOvers = 0;
        TapStart();
        NoteSimple* first = Live()[0];
        ASSERT_TRUE(Platform().RunUntil([&] { return run->currentState != State::Playing; }, 10.0));
        const double missTime = Utils::Engine::Instance().GetClock().Time();
        // Lost at the frame the bottom line passed the tile's pass height.
        const float bAtMiss = Field().BottomLine();
        EXPECT_GT(bAtMiss, first->Y() + c.distance);
        // The miss is noticed on a frame, so the line may overshoot by a little scrolling; 20
        // units is the allowance.
        EXPECT_LT(bAtMiss, first->Y() + c.distance + 20.0f);
        EXPECT_EQ(Field().MissedNote(), first);

        Platform().RunSeconds(0.38);
        EXPECT_FLOAT_EQ(Field().BottomLine(), bAtMiss);
        Platform().RunSeconds(0.55);
        // 0.93 s after the miss the field has scrolled back by the same distance, which brings the
        // missed tile's lower edge close to the bottom again.
        EXPECT_NEAR(Field().BottomLine(), bAtMiss - c.distance, 0.5f);
        // Blinking: hidden and shown every 0.1 s, ending shown.
        bool sawHidden = false;
        // The condition runs every frame and doubles as a sampler. Checking only afterwards would
        // miss the blinking, since it ends with the tile shown.
        Platform().RunUntil([&] {
            sawHidden = sawHidden || !first->IsShown();
            return gameOvers > 0;
        }, 1.0);
        const double lossTime = Utils::Engine::Instance().GetClock().Time();
        // The run is reported lost once the whole sequence (stop, scroll back, blinks) has played.
        EXPECT_GE(lossTime - missTime, 1.3 - 1e-6);
        // Waits end on frame boundaries, so up to four frames at 60 per second, about 0.067 s, may
        // be added.
        EXPECT_LT(lossTime - missTime, 1.3 + 4.0 / 60.0);
        EXPECT_TRUE(sawHidden);
        EXPECT_EQ(gameOvers, 1);
        EXPECT_TRUE(first->isClickable) << "a continued run can touch it";
        EXPECT_FALSE(first->isFinish);
        Platform().RunSeconds(0.5);
        EXPECT_TRUE(first->IsShown());
        EXPECT_EQ(gameOvers, 1) << "reported once";

        run->ContinueGame(false);
        // Continuing takes a moment to reach the Continue state; only then does touching the
        // missed tile set the run going again.
        Platform().RunSeconds(0.55);
        ASSERT_EQ(run->currentState, State::Continue);
        TapNote(first);
        EXPECT_EQ(run->currentState, State::Playing);
        EXPECT_TRUE(first->isFinish);
        Platform().TouchEnded(1, 0, 0);
        Platform().RunFrame();
        // CountGameOvers adds a handler on every pass, so this one is removed before the next.
        run->OnGameOver.clear();
    }
}

TEST_F(NoteFieldTest, MissSequenceTakesItsWaits) {
    Install(MakeTiles("nnnnnnnnnnnn"));
    Prepare();
    CountGameOvers();
    TapStart();
    ASSERT_TRUE(Platform().RunUntil([&] { return run->currentState != State::Playing; }, 10.0));
    const double missTime = Utils::Engine::Instance().GetClock().Time();
    ASSERT_TRUE(Platform().RunUntil([&] { return gameOvers > 0; }, 3.0));
    const double waited = Utils::Engine::Instance().GetClock().Time() - missTime;
    EXPECT_GE(waited, 1.3 - 1e-6);
    EXPECT_LT(waited, 1.3 + 4.0 / 60.0);
}

TEST_F(NoteFieldTest, ListenModePressesEachTileWithin200OfTheBottom) {
    Install(MakeTiles("nnnnLnnnddnnnnLnnnnnnnnn"));
    Prepare();
    CountGameOvers();
    Field().PlayAutoGame();
    EXPECT_EQ(run->currentState, State::AutoPlay);
    EXPECT_TRUE(run->btnStopAutoPlay.shown);
    EXPECT_FALSE(Field().StartTile()->IsShown());
    EXPECT_FALSE(run->CanContinue());
    const float speed = run->currentRunSpeed;
    std::vector<float> heightsAtPress;
    // Tiles already recorded, so that each height is taken once, on the first frame that shows the
    // tile finished.
    std::set<int32_t> seen;
    std::vector<NoteMulti*> longTiles;
    int completedLong = 0;
    Platform().RunUntil([&] {
        const float b = Field().BottomLine();
        for (NoteSimple* n : Live()) {
            // The order matters: an unfinished tile must not reach insert, or it would be marked
            // as seen and never measured.
            if (!n->isFinish || !seen.insert(n->tileIndex).second) continue;
            heightsAtPress.push_back(n->Y() - b);
            if (n->isLongNote) longTiles.push_back(static_cast<NoteMulti*>(n));
        }
        // erase already returns the next element, so the iterator is advanced only when nothing is
        // removed.
        for (auto it = longTiles.begin(); it != longTiles.end();) {
            if ((*it)->isMoveComplete) {
                ++completedLong;
                it = longTiles.erase(it);
            } else {
                ++it;
            }
        }
        // Normally stays false, so the loop runs for the full 20 s and stops early only if the run
        // leaves listen mode.
        return run->currentState != State::AutoPlay;
    }, 20.0);
    EXPECT_EQ(run->currentState, State::AutoPlay) << "no tile is missed";
    // The string names 24 tiles, so more than 25 different indexes show that the field carries on
    // past its end.
    ASSERT_GT(heightsAtPress.size(), 25u);
    // Distance scrolled in one frame. A tile is pressed on the first frame that finds it below
    // 200, so its height then can be at most one such step under 200; the extra 0.5 absorbs
    // rounding.
    const float frameMove = speed / run->baseRunSpeed * run->baseLocalRunSpeed / 60.0f;
    for (float h : heightsAtPress) {
        EXPECT_LT(h, 200.0f);
        EXPECT_GE(h, 200.0f - frameMove - 0.5f);
    }
    EXPECT_GE(completedLong, 2) << "held long tiles fill by themselves";
    EXPECT_EQ(run->Score(), 0);
    EXPECT_FLOAT_EQ(run->currentRunSpeed, speed);

    run->StopAutoPlay();
    // No frame runs after the stop, so the loss must be reported within the call itself.
    EXPECT_EQ(gameOvers, 1);
    EXPECT_EQ(run->currentState, State::GameOver);
}

TEST_F(NoteFieldTest, ScreenAspectSetsScaleAndTheFieldFillsTheWidth) {
    struct Case {
        int w, h;
        float scale;
    };
    // The scale is 0.5625 * height / width: 720x960 gives 0.75, and 900x1950 gives about 1.219.
    for (const auto& c : std::vector<Case>{{720, 1280, 1.0f}, {720, 960, 0.75f}, {900, 1950, 0.5625f * 19.5f / 9.0f}}) {
        // The controller has to be created anew after the device size is set, so the old
        // singletons go first and Instance() is called last.
        Utils::SingletonRegistry::ResetAll();
        Platform().Device().width = c.w;
        Platform().Device().height = c.h;
        auto& field = InGameUIController::Instance();
        EXPECT_FLOAT_EQ(InGameUIController::scale, c.scale) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(field.BottomLine(), 0.0f);
        EXPECT_NEAR(field.TopLine() - field.BottomLine(), 1936.0f * c.scale, 0.5f);
        const auto left = field.FieldToScreen({0.0f, 0.0f, 0.0f});
        const auto right = field.FieldToScreen({1088.0f, 0.0f, 0.0f});
        // At scale 1 the 1936 visible units of height make a width of 1089, slightly more than the
        // field's 1088, so the edges are not exact; the allowance is 1.44 pixels on a 720 screen.
        EXPECT_NEAR(left.x, 0.0f, 0.002f * static_cast<float>(c.w));
        EXPECT_NEAR(right.x, static_cast<float>(c.w), 0.002f * static_cast<float>(c.w));
        EXPECT_NEAR(left.y, 0.0f, 0.01f);
        const auto back = field.ScreenToField({100.0f, 640.0f});
        const auto again = field.FieldToScreen(back);
        EXPECT_NEAR(again.x, 100.0f, 0.01f);
        EXPECT_NEAR(again.y, 640.0f, 0.01f);
        // A row is 2.5 world units on 9:16 and keeps the speed model's row length on any screen.
        EXPECT_NEAR(field.tileMarks[0].WorldPosition().y - field.tileMarks[1].WorldPosition().y, 2.5f / c.scale, 1e-4f);
    }
}

}  // namespace
}  // namespace Quaverly::Testing
