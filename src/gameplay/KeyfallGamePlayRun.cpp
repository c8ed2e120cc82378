// The rules of a run: states, tile placement, speed, score, records, diamonds, continues.
#include "achievements/AchievementHelper.h"
#include "data/GameManager.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteStart.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Keyfall {
using namespace Utils;

// ----- random numbers -----

std::mt19937& GameRandom::Engine() {
    // Made on first use and seeded from the system's random source. A later Seed call replaces
    // that state, and since Range and RangeFloat build a fresh distribution per call, the draws
    // after it depend on the seed and the order of calls alone.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

void GameRandom::Seed(uint32_t seed) { Engine().seed(seed); }

// minInclusive must not exceed maxInclusive; the standard distribution leaves that case undefined.
int32_t GameRandom::Range(int32_t minInclusive, int32_t maxInclusive) {
    return std::uniform_int_distribution<int32_t>(minInclusive, maxInclusive)(Engine());
}

float GameRandom::RangeFloat(float minInclusive, float maxInclusive) {
    return std::uniform_real_distribution<float>(minInclusive, maxInclusive)(Engine());
}

const char* KeyfallGamePlay::GameStateName(GameState state) {
    switch (state) {
        case GameState::Invalid: return "Invalid";
        case GameState::Initialized: return "Initialized";
        case GameState::Playing: return "Playing";
        case GameState::Paused: return "Paused";
        case GameState::GameOver: return "GameOver";
        case GameState::Continue: return "Continue";
        case GameState::AutoPlay: return "AutoPlay";
    }
    return "Invalid";
}

namespace {
InGameUIController& Field() { return InGameUIController::Instance(); }

// Nearest integer (halves to even), held at the int32 limits: a tile file's huge length must not
// make the conversion undefined.
int32_t RoundToInt32(float value) {
    const float r = std::nearbyint(value);
    // The test is negated because a comparison with NaN is false, so NaN takes this branch instead
    // of reaching the cast.
    if (!(r > -2147483648.0f)) return INT32_MIN;  // also NaN
    // 2147483648 is compared rather than INT32_MAX because INT32_MAX has no exact float; the
    // largest float below this bound still fits.
    if (r >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(r);
}
}  // namespace

// Callers need not check first: an empty handle is left alone, and once the engine is gone the
// scheduler is not touched. The handle is emptied in either case.
void KeyfallGamePlay::StopTask(TaskHandle& handle) {
    if (handle && Engine::Exists()) Scheduler::Main().Stop(handle);
    handle = {};
}

// ----- lifecycle -----

void KeyfallGamePlay::Initialize() {
    if (isInit) return;
    auto& field = Field();
    // The field is set up before its start tile and markers are taken. The pointers stored below
    // belong to the field and go stale when it is replaced, which FieldIsSetUp detects.
    field.Setup(*this);
    noteStart = field.startObj;
    tileMarkArray[0] = &field.tileMarks[0];
    tileMarkArray[1] = &field.tileMarks[1];
    // Kept for comparing addresses, not for access.
    setupField = &field;
    isInit = true;
}

bool KeyfallGamePlay::FieldIsSetUp() const {
    // Exists is asked before Instance, so that this check does not ask for a field when there is
    // none. A different address means the field was made anew and noteStart and the markers are
    // stale.
    return isInit && InGameUIController::Exists() && &InGameUIController::Instance() == setupField;
}

void KeyfallGamePlay::PrepareSpeedTableNotes() {
    constexpr size_t MIN_ENTRIES = 6;
    // Entry 0 is the starting factor, entries 1 to 4 belong to records 3 to 6, and the last entry
    // is the growth used after record 6; hence at least six.
    if (currentLevelData && currentLevelData->songData.speedPerStar.size() >= MIN_ENTRIES) {
        speedTableNotes = currentLevelData->songData.speedPerStar;
        return;
    }
    // A table too short to hold every record's factor counts as missing.
    auto& manager = GameManager::Instance();
    if (manager.HasGameConfigs() && manager.GameConfigs().defaultSpeedTable.size() >= MIN_ENTRIES) {
        speedTableNotes = manager.GameConfigs().defaultSpeedTable;
        // Written back to the shared level, so its other holders see the same table and the next
        // call takes the first branch.
        if (currentLevelData) currentLevelData->songData.speedPerStar = speedTableNotes;
        return;
    }
    speedTableNotes = BUILT_IN_SPEED_TABLE;
}

void KeyfallGamePlay::ResetGame() {
    // ProcessGameOverEvent and StopAutoPlay compare this number before and after their handlers to
    // learn whether a new run began meanwhile.
    runGeneration += 1;
    Counter::Clear();
    if (isIncreasingSpeed) {
        StopTask(speedTask);
        // A stopped ramp never reaches its own last line, which lowers this flag. Left raised, it
        // would keep IncreaseAndShowScore from advancing records and speed.
        isIncreasingSpeed = false;
    }
    // Timers of the previous run must not act on this one.
    StopTask(speedTask);
    StopTask(resumeTask);
    StopTask(loadingTask);
    // Listen mode has to be chosen after the reset and before StartGame; a flag set earlier is
    // lost here.
    isListenThisSong = false;
    btnStopAutoPlay.shown = false;
    // Must come before the speed model below, which reads entry 0; each branch of the call leaves
    // at least six entries.
    PrepareSpeedTableNotes();
    for (RecordView* view : {&recordviewStars, &recordviewCrowns}) {
        if (!view->active) continue;
        view->ShowNumRecord(0, true);
        view->SetVisible(false, 0.0f);
    }
    currentNumStar = 0;
    tileRowHeight = normalTileHeightScreenRatio169;

    const auto n = static_cast<int32_t>(listTilesData.size());
    const int32_t third = n / 3;
    // Tiles needed for records 1 to 6, plus an upper bound for the sixth. With 100 tiles, third is
    // 33 and the records fall at 33, 66, 100, 132, 200 and 300: three stars within the first pass,
    // then three crowns.
    const int32_t records[7] = {third, 2 * third, n, 4 * third, 2 * n, 3 * n, 100000 * n};
    std::copy(std::begin(records), std::end(records), starRecords);

    numTileConsumed = 0;
    numTileGenerated = 0;
    lastDualTileIndex = -1;
    numContinue = 0;
    diamondDropped = 0;
    combo = 0;
    hitEffects = {};
    // Adds nothing but refreshes the score label from the cleared counter. It needs listen mode
    // already off, or it would return early; with no tile consumed it cannot award a record.
    IncreaseAndShowScore(0);

    bgAnimator.SetTrigger("Reset");
    particleBubble.shown = false;
    particleBubble.playing = false;
    particleSnow.shown = false;
    particleSnow.playing = false;

    std::string songName, storeID;
    if (currentLevelData) {
        songName = currentLevelData->songData.name;
        storeID = currentLevelData->songData.storeID;
    }
    infoTile.SetSongInfo(songName, HighScoreManager::Instance().GetHighScore(storeID, ScoreType::Score));

    // The world distance of one row, used for baseRunSpeed, while baseLocalRunSpeed below uses the
    // row height in field units. Without markers the previous length stays.
    if (tileMarkArray[0] && tileMarkArray[1])
        tileLengthInUnit = tileMarkArray[0]->WorldPosition().y - tileMarkArray[1]->WorldPosition().y;

    // The speed model, in 32-bit float.
    if (speedModifier <= 0.0f) {
        // A song without a speed factor would never scroll.
        Log::Warning("Song speed modifier {} is not positive; using 1", speedModifier);
        // The member itself is changed, so later resets and the speed ratio use 1 as well.
        speedModifier = 1.0f;
    }
    const float bpm = currentLevelData ? currentLevelData->BPM : 0.0f;
    const float tpq = currentLevelData ? static_cast<float>(currentLevelData->tickPerQuarterNote) : 0.0f;
    float tps = 0.0f;
    // Tiles per second: quarters per second times ticks per quarter, scaled by 4 / 2^denominator,
    // divided by the ticks of a tile. At 120 BPM with 96 ticks per quarter, denominator 2 and 96
    // ticks per tile this is 2 * 96 * 1 / 96 = 2; denominator 3 would halve it. Without a tile
    // length it stays 0.
    if (ticksPerTile > 0)
        tps = ((bpm / 60.0f) * tpq * 4.0f / std::exp2(static_cast<float>(denominator))) / static_cast<float>(ticksPerTile);
    baseRunSpeed = speedModifier * (tileLengthInUnit * tps);
    baseLocalRunSpeed = speedModifier * (tps * static_cast<float>(tileRowHeight));
    currentRunSpeed = targetSpeed = baseRunSpeed * speedTableNotes[0];
    const float maxBPM = currentLevelData ? currentLevelData->songData.maxBPM : 0.0f;
    // The song's highest tempo caps the speed: a base of 5 at 120 BPM with maxBPM 180 gives 7.5.
    // It must be set before the ramp below, because IncreaseGameSpeed clamps to it.
    maxRunSpeed = bpm > 0.0f ? baseRunSpeed * (maxBPM / bpm) : baseRunSpeed;
    speedRatio = speedModifier;

    // A fast song starts at speedAfterContinue and ramps up. The ramp may be started this early
    // because its steps count in the Playing state alone, so it waits for the player's first
    // touch.
    if (currentRunSpeed >= speedAfterContinue)
        IncreaseGameSpeed(speedAfterContinue, currentRunSpeed, START_RAMP_SECONDS, SPEED_TIME_STEP);
    else
        isIncreasingSpeed = false;

    currentState = GameState::Initialized;
    const int32_t rest = n % 3;
    // The tile count moved to the nearest multiple of three, so that a third of it is a whole
    // number: 100 becomes 99, 101 becomes 102.
    dataCountUsedInSpeedCalculating = rest == 1 ? n - 1 : rest == 2 ? n + 1 : n;
    tilesContainer.shown = true;
    Field().ResetForNewGame();
}

void KeyfallGamePlay::PrepareNewGame() {
    // A note field made anew (a new screen) holds none of the old start tile and markers.
    if (!FieldIsSetUp()) {
        // Initialize returns at once while this flag is set, which would leave the pointers on the
        // old field.
        isInit = false;
        Initialize();
    }
    // The reset has to precede the tiles: it zeroes numTileGenerated, on which the first tile's
    // fixed position depends, and computes the scroll speed used for rests between tiles.
    ResetGame();
    for (int32_t i = 0; i < FIRST_TILES; ++i) GenerateNextTile();
    loadingTask = Scheduler::Main().Start(C_LoadingPause());
}

// The start tile shows loading for half a second, or a full second when a network is reachable.
Task KeyfallGamePlay::C_LoadingPause() {
    if (noteStart) noteStart->SetLoading(true);
    co_await WaitSeconds(0.5);
    if (Device::Current().InternetReachability() != NetworkReachability::NotReachable) co_await WaitSeconds(0.5);
    // The field may have been removed or replaced during the wait, so noteStart is checked against
    // the current field before use.
    if (noteStart && FieldIsSetUp()) noteStart->SetLoading(false);
}

bool KeyfallGamePlay::IsLoading() const {
    return FieldIsSetUp() && noteStart && noteStart->IsLoading();
}

void KeyfallGamePlay::StartGame() {
    // A turn counts when the player starts it (not when a continue resumes it); a listening run
    // plays itself and counts for nothing.
    if (currentState == GameState::Initialized && !isListenThisSong && AchievementHelper::Exists())
        AchievementHelper::Instance().LogAchievement("numTurnPlayed", 1);
    // Also reached when a listening run resumes after a pause; the flag brings it back to AutoPlay
    // instead of Playing.
    if (isListenThisSong) {
        particleBubble.shown = true;
        bgAnimator.SetTrigger("SecondCrown");
        particleSnow.shown = true;
        particleSnow.playing = true;
        btnStopAutoPlay.shown = true;
        currentState = GameState::AutoPlay;
        // A ramp does not advance in AutoPlay, so the full speed is set directly.
        currentRunSpeed = targetSpeed;
    } else {
        currentState = GameState::Playing;
        Field().gameStarted = true;
    }
    tilesContainer.shown = false;
}

void KeyfallGamePlay::Update() {
    if (!FieldIsSetUp()) return;
    auto& field = Field();
    // Input is handled in every state, because the touches that start or resume a run come while
    // the field stands still. It comes before the scroll, so a held tile is filled by the previous
    // frame's movement.
    field.OnProcessInputControl();
    if (currentState == GameState::Playing || currentState == GameState::AutoPlay) field.ProcessUpdate(currentRunSpeed);
    // The field stood still this frame: a finger still holding a long tile must not fill it further
    // (nor score it) during a loss, a pause or the wait for the resuming touch.
    else field.cacheDeltaMove = {};
}

void KeyfallGamePlay::OnTouch() {
    if (!FieldIsSetUp()) return;
    auto& field = Field();
    // The field does not move between frames: a held long tile must not fill again by the last
    // frame's scroll (the next frame's update fills it by its own).
    const auto moved = field.cacheDeltaMove;
    field.cacheDeltaMove = {};
    field.OnProcessInputControl();
    // Put back because the next Update handles input before it scrolls; without it a held tile
    // would miss that frame's share of filling.
    field.cacheDeltaMove = moved;
}

void KeyfallGamePlay::OnApplicationPause(bool paused) {
    // Only a live run pauses and resumes: a lost or stopped run must not come back by itself.
    // A run paused again while its resume is pending stays paused.
    const bool live = currentState == GameState::Initialized || currentState == GameState::Playing ||
                      currentState == GameState::Continue || currentState == GameState::AutoPlay ||
                      currentState == GameState::Paused;
    if (paused) {
        if (!live) return;
        // A resume still counting down would otherwise switch the run to Continue while the
        // application is in the background.
        StopTask(resumeTask);
        currentState = GameState::Paused;
        return;
    }
    if (currentState != GameState::Paused) return;
    StopTask(resumeTask);
    resumeTask = Scheduler::Main().Start(C_Resume());
}

// Shared by the return from the background and by ContinueGame. It ends in Continue, not Playing,
// so the field waits for a touch.
Task KeyfallGamePlay::C_Resume() {
    co_await WaitSeconds(0.5);
    currentState = GameState::Continue;
}

// ----- speed -----

void KeyfallGamePlay::IncreaseGameSpeed(float startSpeed, float toSpeed, float duration, float timeStep) {
    // A duration of 0 is refused here too, since a positive time step exceeds it; the division
    // below therefore never divides by zero. A refused call leaves a running ramp as it is.
    if (timeStep > duration || timeStep <= 0.0f || duration < 0.0f) {
        Log::Warning("Invalid arguments when trying to increase game speed. Duration: {0}, TimeStep: {1}", duration,
                     timeStep);
        return;
    }
    toSpeed = std::min(toSpeed, maxRunSpeed);
    if (startSpeed >= toSpeed) {
        isIncreasingSpeed = false;
        return;
    }
    // At most one change runs at a time.
    StopTask(speedTask);
    // Going from 2 to 5 in 3 seconds with steps of 0.1 gives 3 / 3 * 0.1 = 0.1 per step, about 30
    // steps.
    const float step = (toSpeed - startSpeed) / duration * timeStep;
    speedTask = Scheduler::Main().Start(C_IncreaseSpeed(startSpeed, toSpeed, step, timeStep));
}

Task KeyfallGamePlay::C_IncreaseSpeed(float startSpeed, float toSpeed, float step, float timeStep) {
    isIncreasingSpeed = true;
    currentRunSpeed = startSpeed;
    // The end is tested after a whole step, so the final speed may pass toSpeed by less than one
    // step.
    while (currentRunSpeed < toSpeed) {
        co_await WaitSeconds(timeStep);
        // Time spent paused or waiting for a touch does not count towards the ramp; it goes on
        // where it stood.
        if (currentState == GameState::Playing) {
            currentRunSpeed += step;
            // The speed relative to the song's unmodified base. With modifier 1.2, base 6 and
            // current speed 9 the ratio is 9 / 6 * 1.2 = 1.8.
            if (baseRunSpeed != 0.0f) speedRatio = currentRunSpeed / baseRunSpeed * speedModifier;
        }
    }
    isIncreasingSpeed = false;
}

// ----- score and records -----

void KeyfallGamePlay::IncreaseAndShowScore(int32_t score) {
    // A score of 0 passes, which ResetGame uses to refresh the label.
    if (isListenThisSong || score < 0) return;
    anmScoreDisplay.Play();
    lbScoreDisplay.text = std::to_string(Counter::Count(Counter::KeyScore, score));

    // A record that falls due during a ramp is taken by a later scored hit, provided the following
    // threshold has not been reached by then.
    if (isIncreasingSpeed || currentRunSpeed >= maxRunSpeed) return;
    // At most one record is awarded per call. With 100 tiles and no star yet, a count of 33 to 65
    // gives the first.
    if (currentNumStar < 6 && starRecords[currentNumStar] <= numTileConsumed &&
        numTileConsumed < starRecords[currentNumStar + 1]) {
        currentNumStar = Counter::Count(Counter::KeyStar, 1);
        ShowRecordProgress(currentNumStar);
        // For records 1 and 2 this index is meaningless, and the test for at least 3 keeps it from
        // being used. Record 3 reads entry 1 and record 6 entry 4; with the built-in table that is
        // 1.1 and 1.8 times the base speed.
        const auto entry = static_cast<size_t>(currentNumStar - 2);
        if (currentNumStar >= 3 && entry < speedTableNotes.size()) {
            targetSpeed = baseRunSpeed * speedTableNotes[entry];
            IncreaseGameSpeed(currentRunSpeed, targetSpeed, START_RAMP_SECONDS, SPEED_TIME_STEP);
        }
        return;
    }
    if (currentNumStar < 6) return;
    const int32_t d = dataCountUsedInSpeedCalculating;
    // After the sixth record the speed grows at each further third of the song. With d = 99 the
    // remainder is 0 at multiples of 33, such as 330 and 363 tiles. A last entry of 0.05 raises
    // the current speed by 5 percent, within maxRunSpeed.
    if (d > 0 && ((numTileConsumed - d) * 3) % d == 0 && !speedTableNotes.empty()) {
        targetSpeed = currentRunSpeed * (speedTableNotes.back() + 1.0f);
        IncreaseGameSpeed(currentRunSpeed, targetSpeed, START_RAMP_SECONDS, SPEED_TIME_STEP);
    }
}

// The effects build on each other: record 2 starts the bubbles with at most 10 particles and
// record 3 merely raises that limit to 50.
void KeyfallGamePlay::ShowRecordProgress(int32_t stars) {
    switch (stars) {
        case 1: bgAnimator.SetTrigger("FirstStar"); break;
        case 2:
            particleBubble.shown = true;
            particleBubble.playing = true;
            particleBubble.maxParticles = 10;
            break;
        case 3:
            particleBubble.maxParticles = 50;
            endlessLabel.shown = true;
            // An earlier timer would hide the label too soon.
            StopTask(endlessTask);
            endlessTask = Scheduler::Main().Start(C_HideEndless());
            break;
        case 4:
            bgAnimator.SetTrigger("FirstCrown");
            particleSnow.shown = true;
            particleSnow.playing = true;
            break;
        case 5: bgAnimator.SetTrigger("SecondCrown"); break;
        case 6: bgAnimator.SetTrigger("ThirdCrown"); break;
        default: break;
    }
    if (stars >= 1 && stars <= 3) {
        recordviewStars.ShowNumRecord(stars, true);
        recordviewStars.SetVisible(true, 0.25f);
    } else if (stars >= 4 && stars <= 6) {
        // Records 4 to 6 appear as one to three crowns.
        recordviewCrowns.ShowNumRecord(stars - 3, true);
        recordviewCrowns.SetVisible(true, 0.25f);
    }
    StopTask(recordFadeTask);
    recordFadeTask = Scheduler::Main().Start(C_FadeRecords());
}

Task KeyfallGamePlay::C_HideEndless() {
    co_await WaitSeconds(1.25);
    endlessLabel.shown = false;
}

// Hides both views, so one timer serves stars and crowns alike.
Task KeyfallGamePlay::C_FadeRecords() {
    co_await WaitSeconds(1.25);
    recordviewStars.SetVisible(false, 0.25f);
    recordviewCrowns.SetVisible(false, 0.25f);
}

// ----- tiles -----

void KeyfallGamePlay::GenerateNextTile() {
    const auto n = static_cast<int32_t>(listTilesData.size());
    if (n == 0) return;
    // A negative counter would give a negative remainder and so an index outside the list.
    if (numTileGenerated < 0) numTileGenerated = 0;
    const int32_t index = numTileGenerated % n;
    // Extra room before the first tile of each repeat, not just the second pass: with 100 tiles,
    // before tiles 100 and 200.
    zz_rest_distance = (index == 0 && numTileGenerated != 0) ? SECOND_PASS_GAP : 0;
    TileData& tile = listTilesData[static_cast<size_t>(index)];
    auto& field = Field();

    int32_t column = 0;
    // The first tile has no predecessor and keeps column 0 and this height.
    float spawnY = -660.0f;
    NoteSimple* last = numTileGenerated == 0 ? nullptr : field.GetLastNoteGenerate();
    if (last) {
        const TileData& prev = last->data;
        const bool prevDual = prev.subType == TileType::Dual;
        const bool newDual = tile.subType == TileType::Dual;
        const float fix = static_cast<float>(field.fixStartHeight);
        // Two dual tiles in a row form one pair, and the second goes beside the first at the same
        // height. The index test separates adjoining pairs: for duals 11 to 14, tile 12 joins 11,
        // tile 13 starts a new row because 13 - 12 is 1, and tile 14 joins 13.
        if (prevDual && newDual && numTileGenerated - lastDualTileIndex > 1) {
            lastDualTileIndex = numTileGenerated;
            column = (lastGeneratedTileColumn + 2) % TILE_COLUMN;
            spawnY = last->Y() - fix + static_cast<float>(zz_rest_distance);
        } else {
            if (prevDual || newDual) {
                // A fixed step rather than a random one. A pair in columns 1 and 3 is followed by
                // column 0, so the next tile shares no column with either half.
                column = (lastGeneratedTileColumn + 1) % TILE_COLUMN;
            } else {
                column = GameRandom::Range(0, 3);
                // On a repeat the tile moves on by one or two columns, so neighbouring tiles do
                // not share a column. This takes a second draw from the generator.
                if (column == lastGeneratedTileColumn) column = (column + GameRandom::Range(1, 2)) % TILE_COLUMN;
            }
            spawnY = last->Y() + static_cast<float>(last->height) - fix + static_cast<float>(zz_rest_distance);
            const float prevEnd = prev.startTime + prev.duration;
            // A rest in the song becomes empty field: half a second at 968 units per second adds
            // 484, one row. Gaps up to MINIMUM_TIME_DIFFERENT are ignored. At a repeat the first
            // tile starts before the previous end, so just zz_rest_distance applies.
            if (tile.startTime > prevEnd + MINIMUM_TIME_DIFFERENT)
                spawnY += (tile.startTime - prevEnd) * baseLocalRunSpeed;
        }
    }
    lastGeneratedTileColumn = column;

    int32_t height = tileRowHeight;
    int32_t score = 1;
    if (tile.type == TileType::LongNote && ticksPerTile > 0) {
        const float rows = static_cast<float>(tile.durationInTicks) / static_cast<float>(ticksPerTile);
        // 240 ticks at 96 per tile are 2.5 rows: the score rounds to 2, while the height keeps the
        // fraction and becomes 1210 for a row of 484.
        score = RoundToInt32(rows);
        height = RoundToInt32(rows * static_cast<float>(tileRowHeight));
    }
    // Stored in the list's own tile before the field receives it below.
    tile.score = score;

    bool diamond = false;
    const GameConfigModel& config = GameManager::Instance().GameConfigs();
    // Diamonds come after the first pass, and never on a dual tile. The random draw stands last,
    // so the generator advances only when the other conditions hold.
    if (currentState == GameState::Playing && numTileGenerated > n && tile.subType != TileType::Dual &&
        diamondDropped < config.maxDiamondPerGame && currentRunSpeed >= config.speedToDropDiamond &&
        Counter::GetQuantity(Counter::KeyScore) >= config.scoreToDropDiamond &&
        GameRandom::RangeFloat(0.0f, 1.001f) <= config.diamondChance) {
        diamond = true;
        // Counted when placed, so a diamond the player misses still uses up the limit.
        diamondDropped += 1;
    }
    field.CreateNewNote(tile, {0.0f, spawnY, 0.0f}, numTileGenerated, column, height, diamond, BonusType::Diamond);
    numTileGenerated += 1;
}

void KeyfallGamePlay::ProcessBonusTile(const NoteSimple& tile) {
    if (isListenThisSong) return;  // a listening run earns nothing
    const auto* bonus = dynamic_cast<const NoteBonus*>(&tile);
    // A tile that is not a NoteBonus counts as a diamond.
    const BonusType type = bonus ? bonus->bonusType : BonusType::Diamond;
    auto& profile = ProfileHelper::Instance();
    if (type == BonusType::Life) profile.SetCurrentLife(profile.CurrentLife() + 1);
    else profile.SetCurrentDiamond(profile.CurrentDiamond() + 1);
}

// ----- end and continue -----

void KeyfallGamePlay::RaiseGameOver() {
    const auto handlers = OnGameOver;  // a handler may change the list
    for (const auto& h : handlers) h();
}

// The handlers run before the state changes and so still see the state in which the run ended.
void KeyfallGamePlay::ProcessGameOverEvent() {
    const uint32_t generation = runGeneration;
    RaiseGameOver();
    // A handler that started a new run keeps its state.
    if (generation == runGeneration) currentState = GameState::GameOver;
}

void KeyfallGamePlay::StopAutoPlay() {
    // Set before the handlers, so they already see a finished run and the field no longer scrolls;
    // set again afterwards in case one changed it without starting a new run.
    currentState = GameState::GameOver;
    const uint32_t generation = runGeneration;
    RaiseGameOver();
    if (generation == runGeneration) currentState = GameState::GameOver;
}

bool KeyfallGamePlay::CanContinue() const {
    if (currentState == GameState::AutoPlay) return false;
    return numContinue < GameManager::Instance().GameConfigs().maxContinuePerGame;
}

int32_t KeyfallGamePlay::GetPriceForContinuePlaying() const {
    const float start = static_cast<float>(GameManager::Instance().GameConfigs().startingPriceToContinue);
    // The price is a power of the starting price: 2 gives 2, 4, 8 for the first three continues.
    const float price = std::pow(start, static_cast<float>(numContinue + 1));
    // A large configured price must not wrap into a negative or tiny one.
    return static_cast<int32_t>(std::clamp(static_cast<double>(price), static_cast<double>(INT32_MIN),
                                           static_cast<double>(INT32_MAX)));
}

int32_t KeyfallGamePlay::GetNumTileTillNextStar(int32_t currentStar) const {
    if (currentStar < 0 || currentStar >= 7) return -1;
    // Becomes zero or negative once the record's threshold is reached. With 100 tiles, index 2 and
    // 90 consumed, 10 remain.
    return starRecords[currentStar] - numTileConsumed;
}

void KeyfallGamePlay::RecordHit(float fieldX, float fieldY, const Vector3* touch, bool burst, bool newTile) {
    if (isListenThisSong) return;
    if (newTile) ++combo;
    HitEffect& effect = hitEffects[nextHitEffect];
    // The slots are used in a ring, so the ninth hit overwrites the first.
    nextHitEffect = (nextHitEffect + 1) % hitEffects.size();
    effect = {Engine::Instance().GetClock().Time(), fieldX, fieldY, touch ? touch->x : -1.0f, touch ? touch->y : -1.0f, burst};
}

void KeyfallGamePlay::ContinueGame(bool afterPausing) {
    // Resuming after a pause costs no continue and keeps the streak and the speed.
    if (!afterPausing) {
        numContinue += 1;
        // A continue starts a new streak.
        combo = 0;
        // A fast run drops to speedAfterContinue and regains targetSpeed: from 2 to 4 in 5 seconds
        // is 0.04 per step. A slower run keeps its speed. The steps begin once the player touches
        // and play resumes.
        if (currentRunSpeed > speedAfterContinue)
            IncreaseGameSpeed(speedAfterContinue, targetSpeed, CONTINUE_RAMP_SECONDS, SPEED_TIME_STEP);
    }
    StopTask(resumeTask);
    resumeTask = Scheduler::Main().Start(C_Resume());
}

}  // namespace Quaverly::Keyfall
