// The rules of a run: thresholds, the speed model and its ramps, records, placement, diamonds,
// continues and pausing, driven through the frame loop and screen touches.
#include "gameplay/Counter.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteStart.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "progression/ProfileHelper.h"
#include "gameplay/RunFixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Quaverly::Testing {
namespace {

using Keyfall::Counter;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST_F(RunTest, RecordThresholdsAndSpeedCountFollowTheTileCount) {
    struct Case {
        size_t n;
        std::vector<int32_t> records;
        int32_t speedCount;
    };
    const std::vector<Case> cases{
        {90, {30, 60, 90, 120, 180, 270, 9000000}, 90},
        {100, {33, 66, 100, 132, 200, 300, 10000000}, 99},
        {101, {33, 66, 101, 132, 202, 303, 10100000}, 102},
    };
    for (const auto& c : cases) {
        Install(MakeTiles(Repeat('n', c.n)));
        run->Initialize();
        run->ResetGame();
        EXPECT_EQ(std::vector<int32_t>(run->starRecords, run->starRecords + 7), c.records) << c.n;
        EXPECT_EQ(run->dataCountUsedInSpeedCalculating, c.speedCount) << c.n;
        EXPECT_EQ(run->currentState, State::Initialized);
        EXPECT_EQ(run->GetNumTileTillNextStar(0), c.records[0]);
        EXPECT_EQ(run->GetNumTileTillNextStar(7), -1);
        EXPECT_EQ(run->GetNumTileTillNextStar(-1), -1);
    }
}

TEST_F(RunTest, SpeedModelOfTheWorkedExampleAndTheStartRamp) {
    Install(MakeTiles(Repeat('n', 60)), 180.0f);
    Prepare();
    EXPECT_FLOAT_EQ(run->tileLengthInUnit, 2.5f);
    EXPECT_FLOAT_EQ(run->baseRunSpeed, 5.0f);
    EXPECT_FLOAT_EQ(run->maxRunSpeed, 7.5f);
    EXPECT_FLOAT_EQ(run->baseLocalRunSpeed, 968.0f);
    EXPECT_FLOAT_EQ(run->targetSpeed, 5.0f);
    // The ramp starts from the continue speed and holds until play starts.
    EXPECT_TRUE(run->isIncreasingSpeed);
    EXPECT_FLOAT_EQ(run->currentRunSpeed, 2.0f);
    const float cameraBefore = Field().CameraPosition().y;
    Platform().RunSeconds(1.0);
    EXPECT_FLOAT_EQ(run->currentRunSpeed, 2.0f);
    EXPECT_EQ(Field().CameraPosition().y, cameraBefore) << "the field stands still before the start";

    TapStart();
    EXPECT_EQ(run->currentState, State::Playing);
    // Steps of 0.1 fall on whole frames, so the three seconds stretch a little.
    PlayPerfectly(1.5);
    EXPECT_GT(run->currentRunSpeed, 3.1f);
    EXPECT_LE(run->currentRunSpeed, 3.55f);
    PlayPerfectly(2.1);
    EXPECT_FALSE(run->isIncreasingSpeed);
    EXPECT_NEAR(run->currentRunSpeed, 5.0f, 0.11f);
    EXPECT_NEAR(run->speedRatio, 1.0f, 0.03f);
}

TEST_F(RunTest, PerfectPlayEarnsEachRecordAtItsThresholdAndSpeedsUp) {
    Install(MakeTiles(Repeat('n', 60)), 300.0f);
    Prepare();
    TapStart();
    std::vector<int32_t> consumedAtRecord;
    std::vector<float> targetAtRecord;
    bool endlessShownAtThird = false;
    int32_t lastStars = 0;
    float speedBeforeSeventh = 0.0f;
    PlayPerfectly(120.0, [&] {
        const int32_t stars = Counter::GetQuantity(Counter::KeyStar);
        if (stars != lastStars) {
            // The record is counted on the press after the threshold was reached.
            consumedAtRecord.push_back(run->numTileConsumed - 1);
            targetAtRecord.push_back(run->targetSpeed);
            if (stars == 3) endlessShownAtThird = run->endlessLabel.shown;
            lastStars = stars;
        }
        if (run->numTileConsumed == 199) speedBeforeSeventh = run->currentRunSpeed;
        return run->numTileConsumed < 205 && run->currentState == State::Playing;
    });
    ASSERT_EQ(run->currentState, State::Playing) << "a perfect player never loses";
    EXPECT_EQ(consumedAtRecord, (std::vector<int32_t>{20, 40, 60, 80, 120, 180}));
    ASSERT_EQ(targetAtRecord.size(), 6u);
    EXPECT_FLOAT_EQ(targetAtRecord[2], 5.0f * 1.1f);
    EXPECT_FLOAT_EQ(targetAtRecord[3], 5.0f * 1.25f);
    EXPECT_FLOAT_EQ(targetAtRecord[4], 5.0f * 1.5f);
    EXPECT_FLOAT_EQ(targetAtRecord[5], 5.0f * 1.8f);
    EXPECT_TRUE(endlessShownAtThird);
    EXPECT_EQ(run->bgAnimator.fired,
              (std::vector<std::string>{"Reset", "FirstStar", "FirstCrown", "SecondCrown", "ThirdCrown"}));
    // After the sixth record the speed grows by the last table step every 20 tiles (at 200).
    EXPECT_NEAR(run->targetSpeed, speedBeforeSeventh * 1.05f, 1e-3f);
    EXPECT_EQ(Counter::GetQuantity(Counter::KeyScore), run->numTileConsumed);
    EXPECT_EQ(run->lbScoreDisplay.text, std::to_string(run->numTileConsumed));
    EXPECT_FALSE(run->endlessLabel.shown);
    // The field keeps its twelve tiles and reuses its pooled objects.
    EXPECT_EQ(Live().size(), 12u);
    EXPECT_LE(Field().PooledObjectCount(), 26u);
}

TEST_F(RunTest, NoRecordWhenTheTempoCapIsTheSongTempo) {
    Install(MakeTiles(Repeat('n', 30)), 120.0f);
    Prepare();
    TapStart();
    PlayPerfectly(40.0, [&] { return run->currentState == State::Playing; });
    EXPECT_GT(run->numTileConsumed, 60);
    EXPECT_EQ(Counter::GetQuantity(Counter::KeyStar), 0);
    EXPECT_NEAR(run->currentRunSpeed, 5.0f, 0.11f);
}

TEST_F(RunTest, PlacementColumnsPairsGapsAndTheSecondPass) {
    // 50 tiles: a pause after tile 4, two pairs at 20..23, a long tile at 30.
    auto tiles = MakeTiles(Repeat('n', 20) + "dddd" + Repeat('n', 6) + "L" + Repeat('n', 19));
    ASSERT_EQ(tiles.size(), 50u);
    for (size_t i = 5; i < tiles.size(); ++i) tiles[i].startTime += 0.5f;
    Install(tiles);
    run->Initialize();
    run->PrepareNewGame();
    while (run->numTileGenerated < 52) run->GenerateNextTile();
    const auto& live = Live();
    ASSERT_EQ(live.size(), 52u);

    EXPECT_EQ(live[0]->indexColumn, 0);
    EXPECT_FLOAT_EQ(live[0]->Y(), 480.0f);
    auto gapAfter = [&](size_t i) { return live[i + 1]->Y() - (live[i]->Y() + static_cast<float>(live[i]->height)); };
    EXPECT_FLOAT_EQ(gapAfter(0), 0.0f);
    EXPECT_FLOAT_EQ(gapAfter(4), 0.5f * 968.0f) << "half a second of silence";
    EXPECT_FLOAT_EQ(gapAfter(48), 0.0f);
    EXPECT_FLOAT_EQ(gapAfter(49), 1500.0f) << "the song starts over higher up";
    EXPECT_FLOAT_EQ(gapAfter(50), 0.0f);

    // Pairs: 20/21 share a row two columns apart, 22 starts a row one column right of 21.
    EXPECT_FLOAT_EQ(live[21]->Y(), live[20]->Y());
    EXPECT_EQ(live[21]->indexColumn, (live[20]->indexColumn + 2) % 4);
    EXPECT_FLOAT_EQ(live[22]->Y(), live[21]->Y() + 480.0f);
    EXPECT_EQ(live[22]->indexColumn, (live[21]->indexColumn + 1) % 4);
    EXPECT_FLOAT_EQ(live[23]->Y(), live[22]->Y());
    EXPECT_EQ(live[23]->indexColumn, (live[22]->indexColumn + 2) % 4);
    EXPECT_EQ(live[24]->indexColumn, (live[23]->indexColumn + 1) % 4);
    EXPECT_EQ(live[20]->indexColumn, (live[19]->indexColumn + 1) % 4);
    for (size_t i = 1; i < live.size(); ++i) {
        if (!live[i]->IsDual() && !live[i - 1]->IsDual()) {
            EXPECT_NE(live[i]->indexColumn, live[i - 1]->indexColumn) << i;
        }
    }

    // A long tile of three rows is worth 3 and three rows of 484 high.
    EXPECT_TRUE(live[30]->isLongNote);
    EXPECT_EQ(live[30]->height, 3 * 484);
    EXPECT_EQ(run->listTilesData[30].score, 3);
    EXPECT_EQ(run->listTilesData[29].score, 1);
}

TEST_F(RunTest, LongTileScoreAndHeightRoundHalvesToEven) {
    struct Case {
        int32_t ticks;
        int32_t score;
        int32_t height;
        float bodyScale;  // integer part of height / 4.8 (1008 / 4.8 is exactly 210)
    };
    // 480 ticks per tile, rows of 484.
    const std::vector<Case> cases{
        {720, 2, 726, 151.0f}, {1200, 2, 1210, 252.0f}, {1680, 4, 1694, 352.0f}, {1000, 2, 1008, 210.0f},
        // A corrupt length: the height is held at the integer limit instead of wrapping.
        {INT32_MAX, 4473924, INT32_MAX, 447392426.0f}};
    for (const auto& c : cases) {
        auto tiles = MakeTiles("nL");
        tiles[1].durationInTicks = c.ticks;
        Install(tiles);
        run->Initialize();
        run->PrepareNewGame();
        EXPECT_EQ(run->listTilesData[1].score, c.score) << c.ticks;
        EXPECT_EQ(Live()[1]->height, c.height) << c.ticks;
        EXPECT_FLOAT_EQ(Live()[1]->sprite.localScale.y, c.bodyScale) << c.ticks;
    }
}

TEST_F(RunTest, DiamondsOnlyInTheSecondPassAwayFromPairsAndNeverWhenListening) {
    auto& config = GameManager::Instance().EditGameConfigs();
    config.maxDiamondPerGame = 100;
    config.diamondChance = 1.0f;
    config.speedToDropDiamond = 0.0f;
    config.scoreToDropDiamond = 0;
    Install(MakeTiles("nnnnnddnnn"));
    run->Initialize();
    run->PrepareNewGame();
    run->StartGame();
    while (run->numTileGenerated < 40) run->GenerateNextTile();
    std::vector<int32_t> withDiamond;
    for (const auto& bonus : Field().listBonusTiles) withDiamond.push_back(bonus->tileIndex);
    // Past the first pass (10 tiles) and the 12 tiles placed before the start, never with 15/16.
    std::vector<int32_t> expected;
    for (int32_t i = 12; i < 40; ++i)
        if (i % 10 != 5 && i % 10 != 6) expected.push_back(i);
    EXPECT_EQ(withDiamond, expected);
    EXPECT_EQ(run->diamondDropped, static_cast<int32_t>(expected.size()));
    ASSERT_EQ(Field().listBonusTiles.size(), expected.size());
    // A diamond stands in the opposite half of its tile's row.
    for (const auto& bonus : Field().listBonusTiles) {
        const NoteSimple* tile = Live()[static_cast<size_t>(bonus->tileIndex)];
        EXPECT_FLOAT_EQ(bonus->Y(), tile->Y());
        EXPECT_EQ(bonus->indexColumn, (tile->indexColumn + 2) % 4);
    }

    // The cap, and listen mode.
    config.maxDiamondPerGame = 3;
    run->PrepareNewGame();
    run->StartGame();
    while (run->numTileGenerated < 40) run->GenerateNextTile();
    EXPECT_EQ(Field().listBonusTiles.size(), 3u);
    config.maxDiamondPerGame = 100;
    run->PrepareNewGame();
    Field().PlayAutoGame();
    ASSERT_EQ(run->currentState, State::AutoPlay);
    while (run->numTileGenerated < 40) run->GenerateNextTile();
    EXPECT_TRUE(Field().listBonusTiles.empty());
}

TEST_F(RunTest, ContinuePricesCountAndTheSlowerResume) {
    auto& config = GameManager::Instance().EditGameConfigs();
    config.startingPriceToContinue = 5;
    config.maxContinuePerGame = 3;
    Install(MakeTiles(Repeat('n', 60)), 180.0f);
    Prepare();
    TapStart();
    PlayPerfectly(4.0);
    ASSERT_NEAR(run->currentRunSpeed, 5.0f, 0.11f);
    std::vector<int32_t> prices;
    int32_t consumedAtContinue = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(run->CanContinue());
        prices.push_back(run->GetPriceForContinuePlaying());
        // The streak counts the tiles hit since the start or the last continue, each hit leaving
        // its flash where the touch was.
        EXPECT_EQ(run->Combo(), i == 0 ? run->numTileConsumed : run->numTileConsumed - consumedAtContinue);
        EXPECT_GT(run->Combo(), 3);
        const double lastHit = std::max_element(run->hitEffects.begin(), run->hitEffects.end(), [](const auto& a, const auto& b) {
                                   return a.time < b.time;
                               })->time;
        EXPECT_GT(lastHit, Quaverly::Utils::Engine::Instance().GetClock().Time() - 0.5);
        run->ChangeStatusToGameOver();
        run->ContinueGame(false);
        EXPECT_EQ(run->Combo(), 0);
        consumedAtContinue = run->numTileConsumed;
        // Back at the continue speed at once; the field stays still until the next touch.
        EXPECT_FLOAT_EQ(run->currentRunSpeed, 2.0f);
        Platform().RunSeconds(0.45);
        EXPECT_EQ(run->currentState, State::GameOver);
        Platform().RunSeconds(0.1);
        EXPECT_EQ(run->currentState, State::Continue);
        const float camera = Field().CameraPosition().y;
        Platform().RunSeconds(1.0);
        EXPECT_EQ(Field().CameraPosition().y, camera);
        EXPECT_FLOAT_EQ(run->currentRunSpeed, 2.0f);
        // Any touch on the field resumes; the climb back takes five seconds.
        Tap(136.0f + 272.0f * static_cast<float>((Field().StartColumn() + 1) % 4), Field().BottomLine() + 100.0f);
        EXPECT_EQ(run->currentState, State::Playing);
        PlayPerfectly(2.5);
        EXPECT_GT(run->currentRunSpeed, 3.2f);
        EXPECT_LE(run->currentRunSpeed, 3.55f);
        PlayPerfectly(3.5);
        ASSERT_EQ(run->currentState, State::Playing);
        EXPECT_NEAR(run->currentRunSpeed, 5.0f, 0.11f);
    }
    EXPECT_EQ(prices, (std::vector<int32_t>{5, 25, 125}));
    EXPECT_FALSE(run->CanContinue());
    config.startingPriceToContinue = 1000;  // 1000^4 is past the integer range
    EXPECT_EQ(run->GetPriceForContinuePlaying(), INT32_MAX);
    // A resume after a pause is no paid continue.
    run->ContinueGame(true);
    EXPECT_EQ(run->numContinue, 3);
}

TEST_F(RunTest, PauseResumesIntoContinueOnlyForALiveRun) {
    Install(MakeTiles(Repeat('n', 30)));
    Prepare();
    ASSERT_EQ(run->currentState, State::Initialized);
    auto& engine = Utils::Engine::Instance();
    engine.SetApplicationPaused(true);
    EXPECT_EQ(run->currentState, State::Paused);
    Platform().RunSeconds(2.0);
    EXPECT_EQ(run->currentState, State::Paused) << "a paused run never resumes by itself";
    engine.SetApplicationPaused(false);
    Platform().RunSeconds(0.4);
    EXPECT_EQ(run->currentState, State::Paused);
    // Back to the background before the resume came: still paused, however long.
    engine.SetApplicationPaused(true);
    Platform().RunSeconds(1.0);
    EXPECT_EQ(run->currentState, State::Paused);
    engine.SetApplicationPaused(false);
    Platform().RunSeconds(0.4);
    EXPECT_EQ(run->currentState, State::Paused);
    Platform().RunSeconds(0.15);
    EXPECT_EQ(run->currentState, State::Continue);
    // The first touch on the field starts the run.
    Tap(136.0f + 272.0f * static_cast<float>((Field().StartColumn() + 1) % 4), 1200.0f);
    EXPECT_EQ(run->currentState, State::Playing);

    // A lost run stays lost across a pause.
    run->ChangeStatusToGameOver();
    engine.SetApplicationPaused(true);
    engine.SetApplicationPaused(false);
    Platform().RunSeconds(1.0);
    EXPECT_EQ(run->currentState, State::GameOver);
}

TEST_F(RunTest, SpeedChangeRejectsBadArgumentsAndClampsToTheCap) {
    Install(MakeTiles(Repeat('n', 30)), 180.0f);
    Prepare();
    TapStart();
    PlayPerfectly(4.0);
    ASSERT_FALSE(run->isIncreasingSpeed);
    Utils::LogCapture log;
    const float speed = run->currentRunSpeed;
    run->IncreaseGameSpeed(1.0f, 6.0f, 1.0f, 2.0f);
    run->IncreaseGameSpeed(1.0f, 6.0f, 1.0f, 0.0f);
    run->IncreaseGameSpeed(1.0f, 6.0f, -1.0f, -2.0f);
    EXPECT_TRUE(log.Contains(Utils::LogLevel::Warning,
                             "Invalid arguments when trying to increase game speed. Duration: 1, TimeStep: 2"));
    EXPECT_EQ(log.Entries().size(), 3u);
    EXPECT_FLOAT_EQ(run->currentRunSpeed, speed);
    EXPECT_FALSE(run->isIncreasingSpeed);
    // A target past the cap stops at the cap (within the last step).
    run->IncreaseGameSpeed(5.0f, 50.0f, 1.0f, 0.1f);
    PlayPerfectly(1.5);
    EXPECT_FALSE(run->isIncreasingSpeed);
    EXPECT_NEAR(run->currentRunSpeed, 7.5f, 0.26f);
    EXPECT_GE(run->currentRunSpeed, 7.5f);
}

TEST_F(RunTest, SpeedTableFallsBackToTheConfigurationThenTheBuiltInTable) {
    Install(MakeTiles("nnn"));
    run->PrepareSpeedTableNotes();
    EXPECT_EQ(run->speedTableNotes, KeyfallGamePlay::BUILT_IN_SPEED_TABLE);

    Keyfall::GameConfigModel config;
    config.defaultSpeedTable = {0.9f, 1.0f, 1.2f, 1.4f, 1.6f, 0.1f};
    GameManager::Instance().SetGameConfigs(config);
    run->PrepareSpeedTableNotes();
    EXPECT_EQ(run->speedTableNotes, config.defaultSpeedTable);
    EXPECT_EQ(run->currentLevelData->songData.speedPerStar, config.defaultSpeedTable) << "stored into the song";

    run->currentLevelData->songData.speedPerStar = {1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 0.02f};
    run->PrepareSpeedTableNotes();
    EXPECT_FLOAT_EQ(run->speedTableNotes[1], 1.05f);
}

TEST_F(RunTest, AGameOverHandlerMayStartTheNextRunAtOnce) {
    Install(MakeTiles(Repeat('n', 30)));
    Prepare();
    int restarts = 0;
    run->OnGameOver.push_back(Utils::Callback::Bind(this, "restart", [&] {
        ++restarts;
        run->PrepareNewGame();
    }));
    TapStart();
    // Nobody touches: the first tile is missed, the loss sequence ends and the handler restarts.
    ASSERT_TRUE(Platform().RunUntil([&] { return restarts > 0; }, 10.0));
    EXPECT_EQ(run->currentState, State::Initialized);
    EXPECT_EQ(Live().size(), 12u);
    EXPECT_FALSE(Field().IsLossSequenceRunning());
    Platform().RunSeconds(3.0);
    EXPECT_EQ(run->currentState, State::Initialized);
    EXPECT_EQ(restarts, 1);
}

TEST_F(RunTest, EmptySequencePlacesNothing) {
    Install({});
    Prepare();
    EXPECT_TRUE(Live().empty());
    EXPECT_EQ(run->numTileGenerated, 0);
    EXPECT_EQ(run->currentState, State::Initialized);
}

TEST_F(RunTest, LoadingPauseLastsLongerWithANetwork) {
    Install(MakeTiles(Repeat('n', 12)));
    for (auto reach : {Utils::NetworkReachability::ReachableViaLocalAreaNetwork, Utils::NetworkReachability::NotReachable}) {
        Platform().Device().reachability = reach;
        Utils::Engine::Instance().AddComponent(run.get());
        run->Initialize();
        run->PrepareNewGame();
        EXPECT_TRUE(run->IsLoading());
        EXPECT_FALSE(Field().StartTile()->isClickable);
        Platform().RunSeconds(0.55);
        const bool online = reach != Utils::NetworkReachability::NotReachable;
        EXPECT_EQ(run->IsLoading(), online);
        Platform().RunSeconds(0.5);
        EXPECT_FALSE(run->IsLoading());
        EXPECT_TRUE(Field().StartTile()->isClickable);
        Utils::Engine::Instance().RemoveComponent(run.get());
    }
}

TEST_F(RunTest, DiamondsWaitForTheSecondPassAndTheConfiguredSpeedAndScore) {
    auto& config = GameManager::Instance().EditGameConfigs();
    config.maxDiamondPerGame = 1000;
    config.diamondChance = 1.0f;
    config.speedToDropDiamond = 6.0f;  // above the start speed of 5
    config.scoreToDropDiamond = 40;
    // 30 tiles: run indices 12..29 are placed during the first pass with the run already on.
    Install(MakeTiles(Repeat('n', 30)));
    run->Initialize();
    run->PrepareNewGame();
    run->StartGame();
    ASSERT_EQ(run->currentState, State::Playing);
    const auto placeUpTo = [&](int32_t index) {
        while (run->numTileGenerated <= index) run->GenerateNextTile();
    };
    std::vector<int32_t> placed;
    const auto withDiamond = [&] {
        placed.clear();
        for (const auto& bonus : Field().listBonusTiles) placed.push_back(bonus->tileIndex);
        return placed;
    };

    // Fast and high-scoring, but the first pass (and index 30, which is not past 30) gets none.
    run->currentRunSpeed = 9.0f;
    Counter::Count(Counter::KeyScore, 100);
    placeUpTo(30);
    EXPECT_TRUE(withDiamond().empty());
    // Second pass: just under the speed, then just under the score.
    run->currentRunSpeed = 5.9f;
    placeUpTo(35);
    EXPECT_TRUE(withDiamond().empty()) << "slower than speedToDropDiamond";
    run->currentRunSpeed = 6.0f;
    Counter::Clear();
    Counter::Count(Counter::KeyScore, 39);
    placeUpTo(40);
    EXPECT_TRUE(withDiamond().empty()) << "below scoreToDropDiamond";
    // Both reached: every tile gets one.
    Counter::Count(Counter::KeyScore, 1);
    placeUpTo(45);
    EXPECT_EQ(withDiamond(), (std::vector<int32_t>{41, 42, 43, 44, 45}));
}

TEST_F(RunTest, NoRecordIsCountedWhileASpeedChangeRuns) {
    Install(MakeTiles(Repeat('n', 60)));  // first star at 60 / 3 = 20 consumed tiles
    run->Initialize();
    run->PrepareNewGame();
    run->StartGame();
    ASSERT_TRUE(run->isIncreasingSpeed) << "the start ramp runs";
    run->numTileConsumed = 20;
    run->IncreaseAndShowScore(1);
    EXPECT_EQ(Counter::GetQuantity(Counter::KeyStar), 0);
    EXPECT_EQ(Counter::GetQuantity(Counter::KeyScore), 1) << "the point itself counts";

    // A one-step change that ends at once and leaves the field standing still.
    run->IncreaseGameSpeed(0.0f, 0.001f, 0.1f, 0.1f);
    Platform().RunSeconds(0.2);
    ASSERT_FALSE(run->isIncreasingSpeed);
    ASSERT_EQ(run->currentState, State::Playing);
    run->IncreaseAndShowScore(1);
    EXPECT_EQ(Counter::GetQuantity(Counter::KeyStar), 1) << "the same threshold earns it once no change runs";
}

TEST_F(RunTest, APairThatSpansTheRepeatKeepsTheRestDistance) {
    // The song ends with the first tile of a pair whose partner is the song's first tile.
    auto tiles = MakeTiles("ddnnnnnnnd");
    Install(tiles);
    run->Initialize();
    run->PrepareNewGame();
    const auto& live = Live();
    ASSERT_EQ(live.size(), 12u);
    // Run index 10 is tile 0 again: the partner of index 9, in its row but 1500 higher.
    EXPECT_EQ(live[10]->indexColumn, (live[9]->indexColumn + 2) % 4);
    EXPECT_FLOAT_EQ(live[10]->Y(), live[9]->Y() + 1500.0f);
    // Index 11 (tile 1) is no partner of 10: the next row, one column on.
    EXPECT_EQ(live[11]->indexColumn, (live[10]->indexColumn + 1) % 4);
    EXPECT_FLOAT_EQ(live[11]->Y(), live[10]->Y() + 480.0f);
    // In the first pass the pair shares its row, without any rest distance.
    EXPECT_FLOAT_EQ(live[1]->Y(), live[0]->Y());
}

TEST_F(RunTest, FinishedTilesStayUntilFourHundredUnitsPastTheBottom) {
    Install(MakeTiles(Repeat('n', 40)));
    Prepare();
    TapStart();
    float furthestKept = -1e9f;
    PlayPerfectly(12.0, [&] {
        const float b = Field().BottomLine();
        for (NoteSimple* note : Live())
            if (note->isFinish) furthestKept = std::max(furthestKept, b - (note->Y() + static_cast<float>(note->height)));
        return run->currentState == State::Playing;
    });
    ASSERT_EQ(run->currentState, State::Playing);
    EXPECT_GT(run->numTileGenerated, 12 + 10) << "each recycled tile is replaced by the next one";
    // A frame moves the field about 16 units at this speed: the last frame before a tile goes
    // finds it within one frame of the margin, never beyond.
    EXPECT_LE(furthestKept, 400.0f);
    EXPECT_GT(furthestKept, 400.0f - 20.0f);
}

}  // namespace
}  // namespace Quaverly::Testing
