// Tile kinds: touch areas, presses, long-tile holds and their score, bonus tiles and the
// effects around them.
#include "gameplay/Counter.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteTouchEffectManagement.h"
#include "gameplay/RecordView.h"
#include "gameplay/RunFixture.h"
#include "progression/ProfileHelper.h"

#include <string>

namespace Quaverly::Testing {
namespace {

using Keyfall::Counter;
using Keyfall::DiamondEffectController;
using Keyfall::NoteBonus;
using Keyfall::ProfileHelper;

class NoteKindsTest : public RunTest {
protected:
    void StartFrozen(std::vector<TileData> tiles) {
        Install(std::move(tiles));
        Prepare();
        TapStart();
        ASSERT_EQ(run->currentState, State::Playing);
        run->IncreaseGameSpeed(0.0f, 0.01f, 10.0f, 10.0f);
    }
    // Lets the field scroll at a set speed (world units per second).
    void Scroll(float speed) {
        run->IncreaseGameSpeed(0.0f, 0.01f, 100.0f, 100.0f);
        run->currentRunSpeed = speed;
    }
};

TEST_F(NoteKindsTest, TouchAreasGrowWithTheSpeedRatio) {
    Install(MakeTiles("nnnnnnnnnnnn"));
    run->Initialize();
    struct Case {
        float ratio;
        bool longTile;
        float width, height, shift;
    };
    const std::vector<Case> cases{
        {0.0f, false, 322.0f, 480.0f, 0.0f},   {1.0f, false, 322.0f, 680.0f, 50.0f},
        {1.5f, false, 386.4f, 800.0f, 80.0f},  {0.5f, false, 161.0f, 560.0f, 20.0f},
        {3.0f, false, 386.4f, 920.0f, 110.0f}, {0.0f, true, 322.0f, 700.0f, 0.0f},
        {1.0f, true, 322.0f, 800.0f, 25.0f},   {1.5f, true, 386.4f, 920.0f, 55.0f},
    };
    for (const auto& c : cases) {
        run->speedRatio = c.ratio;
        TileData tile;
        tile.type = c.longTile ? TileType::LongNote : TileType::Normal;
        tile.durationInTicks = c.longTile ? 1440 : 480;
        Field().CreateNewNote(tile, {0.0f, 0.0f, 0.0f}, 0, 1, c.longTile ? 1452 : 484, false, Keyfall::BonusType::Diamond);
        const NoteSimple* note = Live().back();
        EXPECT_NEAR(note->box.size.x, c.width, 1e-3f) << c.ratio << (c.longTile ? " long" : " short");
        EXPECT_NEAR(note->box.size.y, c.height, 1e-3f) << c.ratio << (c.longTile ? " long" : " short");
        EXPECT_NEAR(note->box.offset.y - note->colliderOffset.y, c.shift, 1e-3f) << c.ratio;
        EXPECT_EQ(note->height, c.longTile ? 1452 : 480);
        EXPECT_FLOAT_EQ(note->Y(), 1140.0f);
        EXPECT_FLOAT_EQ(note->X(), 272.0f);
    }
}

TEST_F(NoteKindsTest, ShortTilePressedTwiceCountsOnce) {
    StartFrozen(MakeTiles("nnnnnnnnnnnn"));
    NoteSimple* first = Live()[0];
    first->Press(nullptr);
    first->Press(nullptr);
    EXPECT_EQ(run->Score(), 1);
    EXPECT_EQ(run->numTileConsumed, 1);
    EXPECT_TRUE(first->isFinish);
    EXPECT_FALSE(first->isClickable);
    Platform().RunSeconds(0.2);
    EXPECT_NEAR(first->BodyOpacity(), 0.1f, 1e-4f) << "the body fades after a press";
}

TEST_F(NoteKindsTest, LongTileHeldToItsEndScoresItsLengthReleasedEarlyScoresOne) {
    for (bool holdToEnd : {true, false}) {
        StartFrozen(MakeTiles("Lnnnnnnnnnnn"));
        auto* tile = static_cast<NoteMulti*>(Live()[0]);
        ASSERT_TRUE(tile->isLongNote);
        ASSERT_EQ(run->listTilesData[0].score, 3);
        const auto p = Pixel(tile->X() + 136.0f, tile->Y() + 100.0f);
        Platform().TouchBegan(3, p.x, p.y);
        Platform().RunFrame();
        ASSERT_TRUE(tile->isFinish);
        EXPECT_FLOAT_EQ(tile->cacheYHeight, 320.0f) << "a low touch starts the filling at 320";
        EXPECT_TRUE(tile->objActive.shown);
        EXPECT_EQ(run->Score(), 1);
        Scroll(5.0f);
        if (holdToEnd) {
            ASSERT_TRUE(Platform().RunUntil([&] { return tile->isMoveComplete; }, 5.0));
            EXPECT_EQ(run->Score(), 3);
            EXPECT_EQ(tile->spriteHead, NoteMulti::HEAD_COMPLETE);
            EXPECT_TRUE(tile->lbScoreLabel.shown);
            EXPECT_EQ(tile->lbScoreLabel.text, "+3");
            // The finger lets go of a completed tile at its next hold frame.
            Platform().RunFrames(2);
            EXPECT_TRUE(Field().dicTouch.empty());
            Platform().TouchEnded(3, p.x, p.y);
            Platform().RunFrame();
        } else {
            Platform().RunSeconds(0.5);
            EXPECT_GT(tile->FillHeight(), 320.0f);
            EXPECT_LT(tile->FillHeight(), 1452.0f);
            Platform().TouchEnded(3, p.x, p.y);
            Platform().RunFrame();
            EXPECT_FALSE(tile->blinkEffect.shown);
            const float fill = tile->FillHeight();
            // Let the released tile leave the screen: it is never missed and gives nothing more.
            ASSERT_TRUE(Platform().RunUntil([&] { return Field().BottomLine() > tile->Y() + 800.0f; }, 5.0));
            EXPECT_EQ(run->currentState, State::Playing);
            EXPECT_EQ(run->Score(), 1);
            EXPECT_FLOAT_EQ(tile->FillHeight(), fill);
            EXPECT_FALSE(tile->isMoveComplete);
        }
        run->ChangeStatusToGameOver();
    }
}

TEST_F(NoteKindsTest, AHeldLongTileStopsFillingOnceTheRunIsLost) {
    StartFrozen(MakeTiles("Lnnnnnnnnnnn"));
    auto* tile = static_cast<NoteMulti*>(Live()[0]);
    const auto p = Pixel(tile->X() + 136.0f, tile->Y() + 100.0f);
    Platform().TouchBegan(3, p.x, p.y);
    Platform().RunFrame();
    Scroll(5.0f);
    Platform().RunSeconds(0.2);
    ASSERT_FALSE(tile->isMoveComplete);
    // A second finger touches another column of the held tile's row: a wrong touch.
    Tap(272.0f * static_cast<float>((tile->indexColumn + 2) % 4) + 136.0f, tile->Y() + 900.0f, 5);
    ASSERT_EQ(run->currentState, State::GameOver);
    const float fill = tile->cacheYHeight;
    // Still holding through the whole loss sequence: the field stands still, so does the filling.
    Platform().RunSeconds(1.5);
    EXPECT_FLOAT_EQ(tile->cacheYHeight, fill);
    EXPECT_FALSE(tile->isMoveComplete);
    EXPECT_EQ(run->Score(), 1);
    Platform().TouchEnded(3, p.x, p.y);
    Platform().RunFrame();
}

TEST_F(NoteKindsTest, LongTilePressedNearItsTopCompletesAtTheNextHeldFrame) {
    auto tiles = MakeTiles("Lnnnnnnnnnnn");
    tiles[0].durationInTicks = 720;  // a row and a half: 726 high, worth 2
    StartFrozen(tiles);
    auto* tile = static_cast<NoteMulti*>(Live()[0]);
    ASSERT_EQ(tile->height, 726);
    const auto p = Pixel(tile->X() + 136.0f, tile->Y() + 600.0f);
    Platform().TouchBegan(4, p.x, p.y);
    Platform().RunFrame();
    ASSERT_TRUE(tile->isFinish);
    EXPECT_GE(tile->cacheYHeight, 726.0f);
    EXPECT_FALSE(tile->isMoveComplete);
    Platform().RunFrame();
    EXPECT_TRUE(tile->isMoveComplete);
    EXPECT_EQ(run->Score(), 2);
}

TEST_F(NoteKindsTest, BonusTilesAreTouchedOutOfOrderAndAlwaysCountTheDiamond) {
    auto& profile = ProfileHelper::Instance();
    profile.Initialize();
    profile.InitializeUserData();
    const int32_t diamonds = profile.CurrentDiamond();
    ASSERT_GT(diamonds, 0);
    StartFrozen(MakeTiles("nnnnnnnnnnnn"));
    auto& effects = DiamondEffectController::Instance();
    effects.listDiamondIMG.resize(2);  // a scene with two flying images
    // Diamonds in the opposite half of the three lowest rows (the extra tiles go back to the pool).
    for (size_t i = 0; i < 3; ++i) {
        const NoteSimple* row = Live()[i];
        Field().CreateNewNote(row->data, {0.0f, row->Y() - 1140.0f, 0.0f}, row->tileIndex, row->indexColumn, 484, true,
                              Keyfall::BonusType::Diamond);
        NoteSimple* extra = Live().back();
        Live().pop_back();
        Field().PushToPool(extra);
    }
    ASSERT_EQ(Field().listBonusTiles.size(), 3u);
    std::vector<int> flying;
    // From the top down: out of the field's order.
    for (auto it = Field().listBonusTiles.rbegin(); it != Field().listBonusTiles.rend(); ++it) {
        NoteBonus* bonus = it->get();
        EXPECT_EQ(bonus->indexColumn, (Live()[static_cast<size_t>(bonus->tileIndex)]->indexColumn + 2) % 4);
        TapNote(bonus);
        EXPECT_TRUE(bonus->isFinish);
        EXPECT_EQ(run->currentState, State::Playing);
        int n = 0;
        for (const auto& img : effects.listDiamondIMG) n += img->shown ? 1 : 0;
        flying.push_back(n);
    }
    EXPECT_EQ(flying, (std::vector<int>{1, 2, 2})) << "the third finds no free image";
    EXPECT_EQ(ProfileHelper::Instance().CurrentDiamond(), diamonds + 3);
    EXPECT_TRUE(Live()[0]->isClickable) << "the field's order is untouched";
    Platform().RunSeconds(0.9);
    for (const auto& img : effects.listDiamondIMG) {
        EXPECT_FALSE(img->shown);
        EXPECT_EQ(img->localPosition, (Keyfall::Vector3{1.0f, 1.0f, 1.0f}));
    }
    // Bonus tiles stay until the next reset.
    run->PrepareNewGame();
    EXPECT_TRUE(Field().listBonusTiles.empty());
}

TEST_F(NoteKindsTest, HoldEffectsAreReusedAndParkedOutOfSight) {
    auto& field = InGameUIController::Instance();
    auto& manager = *field.noteTouchEffect;
    NoteSimple a("a"), b("b");
    Keyfall::TouchCover touch(1);
    touch.position = {360.0f, 640.0f, 0.0f};
    manager.OnTouchDown(&a, touch);
    manager.OnTouchDown(&b, touch);
    ASSERT_EQ(manager.AllEffects().size(), 2u) << "the template, then a copy";
    EXPECT_TRUE(manager.dicEffect.at(&a)->show);
    EXPECT_NEAR(manager.dicEffect.at(&a)->node.WorldPosition().y, field.noteCamera.node.WorldPosition().y, 1e-4f);
    manager.OnTouchUp(&a);
    EXPECT_FALSE(field.touchEffect.show);
    manager.OnTouchUp(&a);  // a second release finds nothing
    manager.OnTouchDown(&a, touch);
    EXPECT_EQ(manager.AllEffects().size(), 2u) << "an idle effect is reused";
    manager.OnTouchUp(&a);
    manager.OnTouchUp(&b);
    manager.OnGameReset();
    const auto cam = field.noteCamera.node.WorldPosition();
    for (const auto* effect : manager.AllEffects()) {
        EXPECT_FLOAT_EQ(effect->node.WorldPosition().x, cam.x - (1.0f + 100.0f));
        EXPECT_FALSE(effect->rendererOn);
    }
}

TEST_F(NoteKindsTest, RecordRowsCounterAndRedMark) {
    Keyfall::RecordView view(3);
    view.ShowNumRecord(2, true);
    EXPECT_TRUE(view.recordItem[1].on);
    EXPECT_FALSE(view.recordItem[2].shown);
    view.ShowNumRecord(1, false);
    EXPECT_TRUE(view.recordItem[2].shown);
    EXPECT_FALSE(view.recordItem[2].on);
    view.ShowNumRecord(4, true);  // more than the row holds: unchanged
    EXPECT_TRUE(view.recordItem[0].on);
    EXPECT_FALSE(view.recordItem[1].on);
    EXPECT_TRUE(view.recordItem[2].shown);

    view.SetVisible(false, 0.0f);
    EXPECT_FALSE(view.widget.shown);
    view.SetVisible(true, 0.25f);
    EXPECT_TRUE(view.widget.shown);
    Platform().RunSeconds(0.1);
    EXPECT_GT(view.widget.opacity, 0.2f);
    EXPECT_LT(view.widget.opacity, 0.8f);
    Platform().RunSeconds(0.2);
    EXPECT_FLOAT_EQ(view.widget.opacity, 1.0f);
    view.SetVisible(false, 0.25f);
    Platform().RunSeconds(0.3);
    EXPECT_FALSE(view.widget.shown);

    Counter::Clear();
    EXPECT_EQ(Counter::Count("Score", 3), 3);
    EXPECT_EQ(Counter::Count("Score", 2), 5);
    EXPECT_EQ(Counter::GetQuantity("Star"), 0);
    Counter::Clear();
    EXPECT_EQ(Counter::GetQuantity("Score"), 0);

    Keyfall::NoteDie mark;
    for (auto [height, scaleY] :
         std::vector<std::pair<int32_t, float>>{{480, 100.0f}, {1452, 302.0f}, {726, 151.0f}, {504, 105.0f}}) {
        mark.Setup(height);
        EXPECT_FLOAT_EQ(mark.sprite.localScale.y, scaleY) << height;
    }
}

}  // namespace
}  // namespace Quaverly::Testing
