#pragma once
// The host of a run, shared by the window and by keyfall-sim: it brings the game's services up
// as the game's start does, loads a song (a catalog song by storeID, or any two-track MIDI file),
// installs it into the run rules, prepares runs and restarts, and at the end of a run records the
// result (best score, stars, crowns) and saves the profile, as the result screen does. Without
// `offerContinue` a lost run ends at once, as when the player declines the offer; the main game
// screen sets it, keeps the lost run waiting, and resumes it (ContinueRun) or ends it
// (DeclineContinue). The screens record results on the result screen (`recordResults` false).
#include "data/LevelDataModel.h"
#include "data/SongDataModel.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "levels/LevelLoader.h"
#include "platform/Component.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// What a finished run earned, read from the run's counters.
struct RunResult {
    int32_t score = 0;
    int32_t stars = 0;   // 0..3
    int32_t crowns = 0;  // 0..3
    bool newBest = false;
    int32_t bestScore = 0;  // the song's best score after this run
    bool saved = true;      // false: the profile could not be written, the result is in memory only
    bool listening = false;  // the song played itself: no score, nothing recorded
};

class RunSession : public Utils::Component {
public:
    enum class LoadState { Idle, Loading, Ready, Failed };
    // What a Loading song is doing, and why a Failed one failed.
    enum class LoadStage { None, Downloading, Preparing };
    // Tick-per-tile of a MIDI file the catalog does not know.
    static constexpr int32_t DEFAULT_TICK_PER_TILE = 240;
    // Speed cap of such a file, relative to its tempo (the catalog's songs mostly use about 1.5).
    static constexpr float DEFAULT_MAX_BPM_RATIO = 1.5f;

    // Adds the run rules and this host to the frame loop.
    RunSession();
    ~RunSession() override;
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // The game's services in the order the start-up brings them up: message bus, game-state file,
    // versions, configuration, analytics, catalog, achievements, profile, high scores, the saved
    // achievement state, and, with `piano`, the piano samples (loaded over the next frames; see
    // PianoReady). Everything is read from (and created in) the writable folder.
    // Temporary files left by interrupted saves are removed first.
    // False when the player profile could not be loaded (a run then could not be kept).
    static bool StartServices(bool piano);
    // The end of the process (Escape, window closed, SIGTERM): delivers every queued message
    // (the last song played, the profile save they ask for) and writes every pending save: the
    // profile, the game state and the preferences. Call after EndRun, before the singletons go.
    // False when a save failed (logged).
    static bool ShutdownServices();
    static bool PianoReady();

    // Starts loading `song`: a catalog storeID, or a path to a .mid file (recognised by its
    // extension or by being an existing file). The shipped tile file is used when its version
    // matches the catalog; otherwise the MIDI file is fetched through the level loader and the
    // tiles are built over a few frames. False (with Error()) when the song is unknown or the file
    // cannot be used; a later failure shows as LoadState::Failed.
    bool LoadSong(const std::string& song);
    LoadState GetLoadState() const { return loadState; }
    LoadStage GetLoadStage() const { return loadStage; }
    // Download progress, then tile preparation progress, 0..1.
    float Progress() const { return progress; }
    // A Failed load failed while downloading (else: the file could not be made into tiles).
    bool FailedDownloading() const { return failedDownloading; }
    // Starts loading the same song again after a failure.
    bool RetryLoad() { return LoadSong(songArgument); }
    // The player left while the song was still downloading: the transfer is abandoned and the
    // session is idle again (a download that already arrived is kept).
    void CancelLoad();
    const std::string& Error() const { return error; }
    // What LoadSong was given.
    const std::string& SongArgument() const { return songArgument; }
    // The song being played (valid once Ready).
    const SongDataModel& Song() const;

    // Prepares a new run of the loaded song (reset, the first tiles, the start tile's loading
    // pause) and opens the field to touches. In listen mode the song starts playing by itself
    // once the start tile has loaded. False before the song is Ready.
    bool PrepareRun(bool listen = false);
    // Another run of the same song (counted as a replay).
    bool Restart();
    // Ends a run that is still going (the player quits): records it as the end of a run would.
    // Nothing when no run is on or it already ended.
    void EndRun();

    bool IsRunPrepared() const { return runPrepared; }
    bool IsRunOver() const { return runOver; }
    bool IsListening() const { return listening; }
    // Before the start tile is touched: the song plays itself instead (a listening run, which
    // records nothing). False when the run has started or is already a listening one.
    bool Listen();
    const std::optional<RunResult>& LastResult() const { return lastResult; }
    // Called when a run has ended and its result is recorded.
    std::function<void(const RunResult&)> onRunEnded;
    // Asked when a run is lost; true keeps the run waiting for ContinueRun or DeclineContinue.
    std::function<bool()> offerContinue;
    bool IsContinueOffered() const { return continueOffered; }
    // The offer was paid: the run resumes more slowly (counted as a continue by the run rules).
    void ContinueRun();
    // The offer was declined or ran out: the run ends.
    void DeclineContinue();
    // False: the end of a run only reads the counters (the result screen records).
    bool recordResults = true;
    // The key records of a MIDI file given by path are kept under: its content's digest, so two
    // different files of the same name never share a best score.
    static std::string FileSongKey(const std::vector<uint8_t>& bytes);

    KeyfallGamePlay& Gameplay() { return gameplay; }
    const KeyfallGamePlay& Gameplay() const { return gameplay; }
    static InGameUIController& Field() { return InGameUIController::Instance(); }

    void Update() override;
    double NextFrameDue(double now) const override { return listenPending ? now : NEVER; }

private:
    bool LoadCatalogSong(const SongDataModel& song);
    bool LoadMidiFile(const std::filesystem::path& path);
    void InstallLevel(std::shared_ptr<LevelDataModel> level);
    void SetReady();
    void Fail(const std::string& message);
    void OnSongParsed(bool success, std::shared_ptr<LevelDataModel> parsed);
    void OnDownloadSongError(const std::string& message);
    void OnDownloadProgress(float value);
    void OnGameOver();
    void FinishRun();

    KeyfallGamePlay gameplay;
    std::unique_ptr<LevelLoader> levelLoader;
    std::shared_ptr<LevelDataModel> levelData;
    LoadState loadState = LoadState::Idle;
    LoadStage loadStage = LoadStage::None;
    float progress = 0;
    bool failedDownloading = false;
    bool continueOffered = false;
    std::string error;
    std::string songArgument;
    bool runPrepared = false;
    bool runOver = false;
    bool listening = false;
    bool listenPending = false;
    std::optional<RunResult> lastResult;
    // Guards tile-build callbacks that outlive the session.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Quaverly::Keyfall
