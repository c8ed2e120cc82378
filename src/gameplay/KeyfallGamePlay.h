#pragma once
// The game-play component of the main game screen. It holds the level, turns its two note
// lists into the tile sequence of the run (from the tile cache, from a shipped tile file, or
// built stepwise over frames), and keeps the rules of a run: states, tile placement, speed,
// score, records, diamond tiles, continues, listen mode and the end of the run.
#include "core/Callback.h"
#include "data/LevelDataModel.h"
#include "gameplay/Counter.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/RecordView.h"
#include "gameplay/Scene.h"
#include "levels/TileData.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class NoteStart;
class NoteSimple;

// The run's one random generator (columns, diamonds, the start column); tools seed it.
class GameRandom {
public:
    static std::mt19937& Engine();
    static void Seed(uint32_t seed);
    // Uniform integer in [minInclusive, maxInclusive].
    static int32_t Range(int32_t minInclusive, int32_t maxInclusive);
    // Uniform float in [minInclusive, maxInclusive].
    static float RangeFloat(float minInclusive, float maxInclusive);
};

class TileFileReader;

// The last playback search of a tile build: the next one may start where it ended.
struct PlaybackSearchHint {
    bool valid = false;
    size_t from = 0;
    int32_t tick = 0;
    size_t result = 0;
};

class KeyfallGamePlay : public Utils::Component {
public:
    enum class GameState : int32_t {
        Invalid = 0,      // no run prepared yet
        Initialized = 1,  // tiles placed, waiting for the first touch
        Playing = 2,
        Paused = 3,       // the application is in the background
        GameOver = 4,
        Continue = 5,     // may resume; the field stands still until the next touch
        AutoPlay = 6,     // listen mode
    };
    static const char* GameStateName(GameState state);

    static constexpr int32_t FIRST_TILES = 12;
    static constexpr float START_RAMP_SECONDS = 3.0f;
    static constexpr float CONTINUE_RAMP_SECONDS = 5.0f;
    static constexpr float SPEED_TIME_STEP = 0.1f;
    static constexpr int32_t SECOND_PASS_GAP = 1500;
    inline static const std::vector<float> BUILT_IN_SPEED_TABLE{1.0f, 1.1f, 1.25f, 1.5f, 1.8f, 0.05f};
    // Real time the stepwise tile build may take per frame before it yields to the frame
    // loop; a slice always handles at least one chord.
    static constexpr double MAX_TILE_BUILD_TIME_PER_FRAME = 0.004;
    static constexpr size_t TILE_LIST_CAPACITY = 1000;
    // Tiles read or written between two looks at the clock.
    static constexpr size_t TILE_FILE_STEP = 32;
    // The share of the progress report taken by the build (or the cache read); the cache
    // write takes the rest.
    static constexpr float BUILD_SHARE = 0.8f;

    KeyfallGamePlay();
    ~KeyfallGamePlay() override;

    // Installs a level and derives the tile length limits from the song's tickPerTile.
    // A tile build still running for the previous level is stopped.
    void SetLevelData(std::shared_ptr<LevelDataModel> dat);
    // Gets the tile sequence of the installed level: the tile cache when it holds the same song
    // version (onComplete is called at once when the file reads within the frame budget, else
    // when the read over several frames ends), otherwise a stepwise build started on the main
    // scheduler, then the cache file written in steps. Whenever the work yields a frame it
    // reports onProgress (0 to below 1); onComplete comes one frame after the cache write. A
    // cache file that cannot be read, or holds values no tile can have, is rebuilt. Both note
    // lists must be sorted by timeAppear. onError is called only when no level is installed.
    void PrepareTileData(std::function<void(float)> onProgress, std::function<void()> onComplete,
                         std::function<void(const std::string&)> onError);
    // Installs a ready tile sequence (a shipped tile file) when it is of the level's song version;
    // also takes its tempo, ticks per tile and timing. Null or another version: nothing happens.
    void SetTilesData(const std::optional<SongTileData>& levelData);
    // Appends to tile.notes the playback notes from startSearchIndex on that start in
    // [tickAppear, tickEnd), plus those starting exactly at tickAppear, up to the first note at or
    // past tickEnd. Returns where the search stopped, -1 at the end of the list, 0 for an empty list.
    static int32_t AddConcurrentMidiDataByTick(TileData& tile, const NoteList& playbackData, int32_t tickAppear,
                                               int32_t tickEnd, int32_t startSearchIndex);

    // The whole tile sequence of the installed level at once, without the cache (tools and
    // benchmarks); the same result as the stepwise build. False when no level is installed.
    bool BuildTilesData();
    // Whether a stepwise build is under way.
    bool IsBuildingTiles() const;

    std::shared_ptr<LevelDataModel> currentLevelData;
    std::vector<TileData> listTilesData;
    int32_t ticksPerTile = 96;
    int32_t denominator = 2;
    float tickTolerance = 0.125f;
    int32_t minTickPerTile = 0;
    int32_t maxTickPerTile = 0;
    float speedModifier = 1.0f;
    // Per-frame budget of the stepwise build, in seconds; tests lower it to force one chord a frame.
    double tileBuildTimeBudget = MAX_TILE_BUILD_TIME_PER_FRAME;

    // ----- the run -----
    // Once: sets the note field up with this component.
    void Initialize();
    // Reset, the first 12 tiles, and the loading pause of the start tile. The caller (the main
    // game screen) then sets the note field's gameStarted so that touches count.
    void PrepareNewGame();
    void ResetGame();
    // Begins or resumes play (the start tile, a touch in Continue, the listen button).
    void StartGame();
    // Hands the next tile of the endlessly repeating sequence to the note field.
    void GenerateNextTile();
    void TileFinished() { numTileConsumed += 1; }
    // Adds to the score and advances records and speed (nothing in listen mode or below 0).
    void IncreaseAndShowScore(int32_t score);
    void ProcessBonusTile(const NoteSimple& tile);
    void ChangeStatusToGameOver() { currentState = GameState::GameOver; }
    void ProcessGameOverEvent();
    void StopAutoPlay();
    bool CanContinue() const;
    int32_t GetPriceForContinuePlaying() const;
    int32_t GetNumTileTillNextStar(int32_t currentStar) const;
    void ContinueGame(bool afterPausing);
    // Smooth speed change over `duration` seconds in steps of `timeStep`; warns on bad arguments.
    void IncreaseGameSpeed(float startSpeed, float toSpeed, float duration, float timeStep);
    void PrepareSpeedTableNotes();

    void Update() override;
    // A run on the field moves every frame.
    double NextFrameDue(double now) const override { return FieldIsSetUp() ? now : NEVER; }
    // A touch between frames is hit-tested at once, so its tile's notes start with the touch.
    void OnTouch() override;
    void OnApplicationPause(bool paused) override;

    // ----- read access -----
    GameState State() const { return currentState; }
    int32_t Score() const { return Counter::GetQuantity(Counter::KeyScore); }
    bool IsLoading() const;  // the start tile's loading pause is on

    // The start tile (owned by the note field once Initialize ran).
    NoteStart* noteStart = nullptr;
    int32_t normalTileHeightScreenRatio169 = 484;
    int32_t tileRowHeight = 480;
    Widget tilesContainer;
    // What the field shows of each hit for a moment: a flash where the tile was touched, and a
    // light burst of particles at the end of a long tile and on a chord. A few at a time, the
    // oldest making room.
    struct HitEffect {
        double time = -1.0;     // game time of the hit; negative: none
        float fieldX = 0.0f;    // field point of the hit (the tile's, or the touch's)
        float fieldY = 0.0f;
        float screenX = -1.0f;  // the touch's own point (pixels, origin bottom left), when touched
        float screenY = -1.0f;
        bool burst = false;
    };
    static constexpr size_t MAX_HIT_EFFECTS = 8;
    std::array<HitEffect, MAX_HIT_EFFECTS> hitEffects{};
    // A tile was hit at (fieldX, fieldY) of the field, by a touch at `touch` when given; a new
    // tile counts in the streak (a long tile's end does not).
    void RecordHit(float fieldX, float fieldY, const Vector3* touch, bool burst, bool newTile = true);
    // Tiles hit in a row since the start or the last continue.
    int32_t Combo() const { return combo; }
    Label endlessLabel{"endless", false, 1.0f};
    RecordView recordviewStars{3};
    RecordView recordviewCrowns{3};
    InfoTile infoTile;
    Label lbScoreDisplay{"0", true, 1.0f};
    Animation anmScoreDisplay;
    AnimatorTriggers bgAnimator;
    ParticleEffect particleBubble;
    ParticleEffect particleSnow;
    // Two field points one row apart; null until Initialize (then the note field's markers).
    SceneNode* tileMarkArray[2] = {nullptr, nullptr};
    float tileLengthInUnit = 2.5f;
    int32_t numTileGenerated = 0;
    int32_t lastDualTileIndex = -1;
    int32_t lastGeneratedTileColumn = 0;
    int32_t numTileConsumed = 0;
    float baseRunSpeed = 0.75f;
    float currentRunSpeed = 0.75f;
    float maxRunSpeed = 3.0f;
    float speedAfterContinue = 2.0f;
    float baseLocalRunSpeed = 0.0f;
    bool isIncreasingSpeed = false;
    float targetSpeed = 0.0f;
    float speedRatio = 1.0f;
    std::vector<float> speedTableNotes;
    GameState currentState = GameState::Invalid;
    int32_t starRecords[7] = {0, 0, 0, 0, 0, 0, 0};
    int32_t currentNumStar = 0;
    int32_t dataCountUsedInSpeedCalculating = 0;
    int32_t numContinue = 0;
    int32_t diamondDropped = 0;
    Widget btnStopAutoPlay{false, 1.0f};
    bool isListenThisSong = false;
    float MINIMUM_TIME_DIFFERENT = 0.05f;
    // Raised when a run ends (after a loss sequence, or the listen stop button).
    std::vector<Utils::Callback> OnGameOver;
    bool isInit = false;
    int32_t zz_rest_distance = 0;

private:
    void ShowRecordProgress(int32_t stars);
    Utils::Task C_IncreaseSpeed(float startSpeed, float toSpeed, float step, float timeStep);
    Utils::Task C_LoadingPause();
    Utils::Task C_Resume();
    Utils::Task C_HideEndless();
    Utils::Task C_FadeRecords();
    void StopTask(Utils::TaskHandle& handle);
    void RaiseGameOver();

    Utils::TaskHandle speedTask, loadingTask, resumeTask, endlessTask, recordFadeTask;
    uint32_t runGeneration = 0;  // counts resets, so a game-over handler may start a new run
    int32_t combo = 0;
    size_t nextHitEffect = 0;
    const void* setupField = nullptr;  // the note field Initialize set up (it may be made anew)
    // Initialize has run for the note field that exists now.
    bool FieldIsSetUp() const;

private:
    // Makes the tiles of the chord that starts at position i; returns the position after it.
    // playbackSortedByTick lets the playback search jump over earlier notes.
    size_t AppendChordTiles(const NoteList& noteList, const NoteList& playbackList, bool playbackSortedByTick, size_t i);
    // Reads the rest of the cache (when given and still being read); builds when it does not
    // serve, then writes the cache.
    Utils::Task C_PrepareTileData(std::shared_ptr<LevelDataModel> level, std::shared_ptr<TileFileReader> cache,
                                  std::function<void(float)> onProgress, std::function<void()> onComplete);
    // Whether the cache file or its writing has used up the slice begun at sliceStart.
    bool SliceSpent(double sliceStart) const;
    // Installs the tiles of a cache file read to its end, when it is of the level's song version.
    bool TakeCachedTiles(TileFileReader& reader);
    void StopTileBuild();

    Utils::TaskHandle tileBuildTask;
    PlaybackSearchHint playbackSearchHint;  // where the last playback search of the build ended
};

}  // namespace Quaverly::Keyfall
