/*
 * Takes a song from its argument to a recorded result. LoadSong picks the route: a MIDI file is
 * parsed and made into tiles within the call, while a catalog song installs its stored tiles at
 * once or goes through levelLoader, whose callbacks lead by way of OnSongParsed to SetReady or
 * Fail. Both routes fill levelData and hand the same level to the session data and to gameplay.
 * PrepareRun needs LoadState::Ready; OnGameOver, DeclineContinue and EndRun then close the run
 * through FinishRun. The flags runPrepared, runOver and continueOffered decide which of these
 * calls take effect, so a prepared run is recorded at most once.
 */
#include "screens/RunSession.h"

#include "achievements/AchievementHelper.h"
#include "core/MessageBus.h"
#include "data/GameManager.h"
#include "data/ScreenState.h"
#include "gameplay/Counter.h"
#include "gameplay/MidiPlayer.h"
#include "gameplay/NoteStart.h"
#include "levels/MidiFile.h"
#include "levels/MidiParser.h"
#include "levels/SaveBinarySongDataSystem.h"
#include "platform/Engine.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "progression/AnalyticsHelper.h"
#include "progression/HighScoreManager.h"
#include "progression/LivesManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MySongs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::AnalyticsHelper;
using Utils::LivesManager;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBus;
using Utils::MessageBus::MessageBusType;

namespace {

bool LooksLikeMidiPath(const std::string& song) {
    if (Utils::FileSystem::IsFile(song)) return true;
    std::string ext = std::filesystem::path(song).extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 in a file name would give where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".mid" || ext == ".midi";
}

const std::shared_ptr<Message>& SaveUserDataMessage() {
    static const auto message = std::make_shared<Message>(MessageBusType::UserDataChanged);
    return message;
}

}  // namespace

// The engine gets plain pointers to gameplay and to this object, so the session has to stay at one
// address while it is registered.
RunSession::RunSession() {
    auto& engine = Utils::Engine::Instance();
    engine.AddComponent(&gameplay);
    engine.AddComponent(this);
    // Diamonds picked up during the run are saved with its result, as on the main game screen.
    ScreenState::SetMainGameQuery([] { return true; });
}

// Cuts the ways back into this object before its members go. alive is declared last and so
// destroyed first: a tile callback sees false during this body and an expired guard from then on,
// even while gameplay is being destroyed.
RunSession::~RunSession() {
    *alive = false;
    ScreenState::SetMainGameQuery(nullptr);
    if (levelLoader) {
        levelLoader->OnSongParsed.Clear();
        levelLoader->OnDownloadSongError.Clear();
        levelLoader->OnDownloadSongProgress.Clear();
    }
    // The field keeps a pointer to these run rules; it must not outlive them.
    if (InGameUIController::Exists()) InGameUIController::Destroy();
}

bool RunSession::StartServices(bool piano) {
    Utils::FileSystem::RemoveStaleTemporaryFiles();
    MessageBus::Instance().Initialize();
    auto& game = GameManager::Instance();
    game.LoadLocalGameData();
    game.SaveGameData();
    game.Initialize();
    if (piano) MidiPlayer::Instance().Initialize();

    game.LoadLocalGameVersions();
    game.LoadGameConfigDataFromLocal();
    AnalyticsHelper::Instance().Initialize();
    AnalyticsHelper::Instance().LogGameOpened(game.GameData().numStart);
    game.LoadStoreDataFromLocal();
    game.LoadLocalAchievementData();
    AchievementHelper::Instance().RefreshAchievementData(nullptr, nullptr);

    auto& profile = ProfileHelper::Instance();
    profile.Initialize();
    bool profileLoaded = false;
    // The callback writes to a local by reference and the result is read on the next line, so it
    // has to run before InitializeUserData returns. If it reports nothing, the profile counts as
    // not loaded.
    profile.InitializeUserData([&profileLoaded](bool ok) { profileLoaded = ok; });
    if (!profileLoaded) Log::Error("Error loading user data");
    LivesManager::Instance().Initialize();
    HighScoreManager::Instance().Initialize();
    game.SetSessionData(SessionDataModel{});

    // Both texts come from the profile, so this has to follow InitializeUserData. If either is
    // empty, the achievements stay as the local data left them.
    if (!profile.AchievementPropertiesCSV().empty() && !profile.AchievementUnlockedAndClaimedCSV().empty())
        AchievementHelper::Instance().RestoreAchievementDataFromDump(profile.AchievementPropertiesCSV(),
                                                                     profile.AchievementUnlockedAndClaimedCSV());
    return profileLoaded;
}

// Every step is tried even after an earlier one failed: &= evaluates its right side regardless,
// where && would skip the remaining saves. The Exists() tests let this run when some services
// never came up.
bool RunSession::ShutdownServices() {
    // Delivered ahead of the saves so that what the handlers change is still written.
    if (MessageBus::Exists()) MessageBus::Instance().DeliverAllQueued();
    bool ok = true;
    // A profile that could not be loaded was not saved either: whatever was played is lost.
    if (ProfileHelper::Exists() && ProfileHelper::Instance().LoadFailed()) ok = false;
    if (ProfileHelper::Exists() && ProfileHelper::Instance().RawUserData()) {
        ProfileHelper::Instance().PushUserData(true);
        ok &= ProfileHelper::Instance().LastSaveSucceeded();
    }
    if (GameManager::Exists()) ok &= GameManager::Instance().SaveGameData();
    if (Utils::PlayerPrefs::HasUnsavedChanges()) ok &= Utils::PlayerPrefs::Save();
    // Saves may have queued announcements of their own; nobody will be there for a later frame.
    if (MessageBus::Exists()) MessageBus::Instance().DeliverAllQueued();
    if (!ok) Log::Error("Some of the player's data could not be saved at exit");
    return ok;
}

bool RunSession::PianoReady() { return MidiPlayer::Exists() && MidiPlayer::Instance().isInitialized; }

// Before the first level there is only the static empty model. LoadSong does not clear levelData,
// so a load that fails early leaves the previous song here; check GetLoadState first. The
// reference should not be kept across another load.
const SongDataModel& RunSession::Song() const {
    static const SongDataModel none;
    return levelData ? levelData->songData : none;
}

bool RunSession::LoadSong(const std::string& song) {
    // RetryLoad passes songArgument itself, so this can be a self-assignment, which leaves the
    // string unchanged.
    songArgument = song;
    error.clear();
    runPrepared = runOver = false;
    continueOffered = false;
    failedDownloading = false;
    progress = 0;
    loadStage = LoadStage::None;
    lastResult.reset();
    if (song.empty()) {
        Fail("no song given");
        return false;
    }
    // Tested before the path check, because a folder named "tunes.mid" would pass that one by its
    // extension.
    if (Utils::FileSystem::IsFolder(song)) {
        Fail(song + ": is a folder, not a song file");
        return false;
    }
    // Files come before the catalog: an existing file whose name equals a storeID is played as a
    // file.
    if (LooksLikeMidiPath(song)) return LoadMidiFile(song);
    const SongDataModel* catalogSong = GameManager::Instance().StoreData().GetSongDataModelByStoreId(song);
    if (!catalogSong) {
        Fail("no song with storeID \"" + song + "\" in the catalog");
        return false;
    }
    return LoadCatalogSong(*catalogSong);
}

bool RunSession::LoadCatalogSong(const SongDataModel& song) {
    auto level = std::make_shared<LevelDataModel>();
    level->songData = song;
    levelData = level;
    GameManager::Instance().SessionData().currentLevel = level;

    auto tiles = SaveBinarySongDataSystem::LoadTileDataFromResource(song.storeID);
    // The versions must be equal, not just recent: tiles of version 2 are passed over for a
    // catalog song of version 3, and also for one of version 1.
    if (tiles && tiles->songDataModel.version == song.version) {
        // This level carries the song's settings but no notes, since the tiles arrive ready-made.
        // Installing comes first because it initializes gameplay on first use.
        InstallLevel(level);
        gameplay.SetTilesData(tiles);
        if (gameplay.listTilesData.empty()) {
            Fail("the tile file of " + song.storeID + " holds no tiles");
            return false;
        }
        SetReady();
        return true;
    }

    // No tile file (or an outdated one): the song's MIDI file, through the loader and its cache.
    loadState = LoadState::Loading;
    loadStage = LoadStage::Downloading;
    levelLoader = std::make_unique<LevelLoader>();
    // Connected before the load starts; an answer given within DownLoadAndCacheSongData would
    // otherwise reach nobody.
    levelLoader->OnSongParsed.Add({this, &RunSession::OnSongParsed});
    levelLoader->OnDownloadSongError.Add({this, &RunSession::OnDownloadSongError});
    levelLoader->OnDownloadSongProgress.Add({this, &RunSession::OnDownloadProgress});
    levelLoader->DownLoadAndCacheSongData(song);
    // False only when a failure was already reported during the call above. True can mean still
    // Loading as well as Ready.
    return loadState != LoadState::Failed;
}

// Works only during the download. Once OnSongParsed has moved the stage to Preparing, the work is
// in gameplay and no longer in the loader, so the call does nothing.
void RunSession::CancelLoad() {
    if (loadState != LoadState::Loading || loadStage != LoadStage::Downloading || !levelLoader) return;
    levelLoader->Cancel();
    levelLoader.reset();
    loadState = LoadState::Idle;
    loadStage = LoadStage::None;
    progress = 0;
    Log::Info("Download of {} abandoned", songArgument);
}

void RunSession::OnDownloadSongError(const std::string& message) {
    Log::Warning("Song download failed with error: {}", message);
    Fail("the song could not be downloaded: " + message);
    failedDownloading = true;
}

void RunSession::OnDownloadProgress(float value) {
    // Reports that arrive after the download stage are dropped, since progress then measures tile
    // preparation.
    if (loadStage == LoadStage::Downloading) progress = std::clamp(value, 0.0f, 1.0f);
}

void RunSession::OnSongParsed(bool success, std::shared_ptr<LevelDataModel> parsed) {
    if (!success || !parsed) {
        Fail("the song file is not a two-track song");
        return;
    }
    // LoadCatalogSong set levelData before starting the loader. Only notes and timing are taken
    // from the parsed level; the settings stay those of the catalog.
    auto level = levelData;
    level->playbackData = parsed->playbackData;
    level->noteData = parsed->noteData;
    SortNotesByTimeAppear(level->playbackData);
    SortNotesByTimeAppear(level->noteData);
    level->BPM = parsed->BPM;
    level->tickPerQuarterNote = parsed->tickPerQuarterNote;
    level->denominator = parsed->denominator;
    GameManager::Instance().SessionData().currentLevel = level;
    InstallLevel(level);
    loadStage = LoadStage::Preparing;
    std::weak_ptr<bool> guard = alive;
    gameplay.PrepareTileData(
        [this, guard](float value) {
            // The guard is tested before this is touched. Being weak, it does not prolong the life
            // of the flag, so expiry itself tells that the session is gone.
            if (guard.expired() || !*guard.lock()) return;
            progress = std::clamp(value, 0.0f, 1.0f);
        },
        [this, guard] {
            if (guard.expired() || !*guard.lock()) return;
            progress = 1;
            if (gameplay.listTilesData.empty()) Fail("the song makes no tiles");
            else SetReady();
        },
        [this, guard](const std::string& message) {
            if (guard.expired() || !*guard.lock()) return;
            Log::Error("Error trying to parse song data: {}", message);
            Fail(message);
        });
}

// Best scores and kept titles are looked up by this text, so any change to the hash, the start
// values or the format separates players' files from what was stored for them.
std::string RunSession::FileSongKey(const std::vector<uint8_t>& bytes) {
    // FNV-1a, 64 bits, twice with different offsets: a key, not a security measure.
    auto fnv = [&bytes](uint64_t hash) {
        // XOR comes before the multiplication, as FNV-1a demands. The product wraps modulo 2^64,
        // which is well defined for unsigned integers.
        for (uint8_t b : bytes) {
            hash ^= b;
            hash *= 1099511628211ull;
        }
        return hash;
    };
    // The text needs 5 characters for "file:", twice 16 hex digits and the terminator: 38 bytes of
    // the 40.
    char text[40];
    // The casts match %llx on platforms where uint64_t is unsigned long. The second pass also
    // mixes the file's length into its start value.
    std::snprintf(text, sizeof text, "file:%016llx%016llx", static_cast<unsigned long long>(fnv(14695981039346656037ull)),
                  static_cast<unsigned long long>(fnv(0x84222325cbf29ce4ull ^ bytes.size())));
    return text;
}

bool RunSession::LoadMidiFile(const std::filesystem::path& path) {
    auto bytes = Utils::FileSystem::ReadFile(path);
    if (!bytes) {
        Fail(path.string() + ": cannot be read: " + Utils::FileSystem::ReadFailureReason(path));
        return false;
    }
    auto read = Utils::MidiFile::Read(*bytes);
    if (!read) {
        Fail(path.string() + ": not a usable MIDI file: " + read.reason);
        return false;
    }
    MidiData midi;
    MidiParser::ParseNotesData(*read.file, midi);
    // The count tests come first because operator[] would insert a missing track. The heard track
    // may be empty, but the tile track must hold notes.
    if (!midi.notesData.count(MidiParser::NoteTrack) || !midi.notesData.count(MidiParser::PlaybackTrack) ||
        midi.notesData[MidiParser::NoteTrack].empty()) {
        Fail(path.string() + ": needs track 0 (heard) and track 1 (the tiles)");
        return false;
    }

    auto level = std::make_shared<LevelDataModel>();
    // A file named like a catalog song's file plays with that song's settings and records.
    const std::string fileName = path.filename().string();
    const SongDataModel* known = nullptr;
    // The loop has no break, so the last match wins. A file "abc.mid" matches storeID "abc", with
    // letter case significant. The reference in the loop matters: known must point into the
    // catalog, not at a copy.
    for (const auto& song : GameManager::Instance().StoreData().listAllSongs)
        if (song.songURL == fileName || song.storeID + ".mid" == fileName) known = &song;
    if (known) {
        level->songData = *known;
    } else {
        // Taken from the content, so a renamed file keeps its key, and set before the My songs
        // lookup that uses it.
        level->songData.storeID = FileSongKey(*bytes);
        // One of My songs by the title it was kept under, any other file by its name.
        const SongDataModel* own = MySongs::Instance().Find(level->songData.storeID);
        level->songData.name = own && !own->name.empty() ? own->name : path.stem().string();
        if (own) level->songData.author = own->author;
        level->songData.version = 1;
        level->songData.tickPerTile = DEFAULT_TICK_PER_TILE;
        level->songData.speedModifier = 1.0f;
        // A file at 120 beats per minute gets a cap of 120 * 1.5 = 180.
        level->songData.maxBPM = midi.beatsPerMinute * DEFAULT_MAX_BPM_RATIO;
    }
    // Catches a catalog entry with a zero or negative value; it gets 240 like an unknown file.
    if (level->songData.tickPerTile <= 0) level->songData.tickPerTile = DEFAULT_TICK_PER_TILE;
    level->playbackData = midi.notesData[MidiParser::PlaybackTrack];
    level->noteData = midi.notesData[MidiParser::NoteTrack];
    SortNotesByTimeAppear(level->playbackData);
    SortNotesByTimeAppear(level->noteData);
    level->BPM = midi.beatsPerMinute;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);
    level->denominator = midi.denominator;
    // With an error code, absolute reports failure instead of throwing, and the path is then kept
    // as given. lexically_normal turns "a/../b.mid" into "b.mid" without looking at the disk.
    std::error_code absoluteError;
    const auto absolute = std::filesystem::absolute(path, absoluteError);
    level->sourceFile = (absoluteError ? path : absolute).lexically_normal().string();
    levelData = level;
    GameManager::Instance().SessionData().currentLevel = level;

    InstallLevel(level);
    // Built at once and not cached: the tile cache is keyed by catalog storeIDs.
    gameplay.BuildTilesData();
    if (gameplay.listTilesData.empty()) {
        Fail(path.string() + ": track 1 makes no tiles");
        return false;
    }
    SetReady();
    return true;
}

void RunSession::InstallLevel(std::shared_ptr<LevelDataModel> level) {
    if (!gameplay.isInit) gameplay.Initialize();
    gameplay.SetLevelData(std::move(level));
}

// Callers have already checked that listTilesData is not empty, so Ready implies at least one
// tile. Keep that check in any new loading route.
void RunSession::SetReady() {
    loadState = LoadState::Ready;
    loadStage = LoadStage::None;
    progress = 1;
    Log::Info("Song {} ready: {} tiles", Song().storeID, gameplay.listTilesData.size());
}

// loadStage is left alone, so a failed song still shows the step it had reached; LoadSong resets
// it.
void RunSession::Fail(const std::string& message) {
    loadState = LoadState::Failed;
    error = message;
    Log::Error("Cannot play {}: {}", songArgument, message);
}

bool RunSession::PrepareRun(bool listen) {
    if (loadState != LoadState::Ready) return false;
    auto& callbacks = gameplay.OnGameOver;
    const Utils::Callback handler(this, &RunSession::OnGameOver);
    // PrepareRun runs again for each restart. Without the search the handler would pile up and one
    // lost run would call OnGameOver several times.
    if (std::find(callbacks.begin(), callbacks.end(), handler) == callbacks.end()) callbacks.push_back(handler);

    AnalyticsHelper::Instance().LogLevelStarted(Song().name);
    // The menus' background chords never sound over a run (the simulator has no navigation to
    // say so).
    if (MidiPlayer::Exists()) MidiPlayer::Instance().shouldPlay = false;
    // The window may have changed size since the last run.
    Field().RefreshScreenRatio();
    // Laid out after the ratio refresh, and before gameStarted opens the field.
    gameplay.PrepareNewGame();
    Field().gameStarted = true;
    runPrepared = true;
    runOver = false;
    continueOffered = false;
    listening = listen;
    // Assigned in both cases, so a press still waiting from an earlier run cannot start a normal
    // one.
    listenPending = listen;
    lastResult.reset();
    return true;
}

bool RunSession::Listen() {
    if (!runPrepared || runOver || listening || gameplay.State() != KeyfallGamePlay::GameState::Initialized) return false;
    // While listenPending is set, NextFrameDue asks for a frame at once, so Update gets to press
    // the button even when nothing else needs drawing.
    listening = true;
    listenPending = true;  // pressed once the start tile has settled (Update)
    return true;
}

bool RunSession::Restart() {
    if (loadState != LoadState::Ready) return false;
    // The run being abandoned is recorded first, and a waiting continue offer is dropped with it.
    if (runPrepared && !runOver) EndRun();
    AchievementHelper::Instance().LogAchievement("numTimeReplay", 1);
    // EndRun leaves listening as it was, so a listening run restarts as one.
    return PrepareRun(listening);
}

void RunSession::Update() {
    // The listen button is pressed once the start tile has settled, as a player would.
    if (listenPending && runPrepared && !gameplay.IsLoading() &&
        gameplay.State() == KeyfallGamePlay::GameState::Initialized) {
        // Cleared before the press, so the button is pressed once per request.
        listenPending = false;
        Field().PlayAutoGame();
    }
}

void RunSession::OnGameOver() {
    // A repeated signal is ignored while an offer stands. ContinueRun clears the offer, so a later
    // loss of the same run is handled afresh.
    if (!runPrepared || runOver || continueOffered) return;
    // A listening run is never continued; it ends when it is stopped.
    if (!listening && !gameplay.isListenThisSong && offerContinue && gameplay.CanContinue() && offerContinue()) {
        // The run stays prepared and not over, with nothing recorded. Because offerContinue is the
        // last operand of the test, the screen is asked only when the run rules allow a continue.
        continueOffered = true;
        return;
    }
    Field().gameStarted = false;
    FinishRun();
}

void RunSession::ContinueRun() {
    if (!continueOffered) return;
    // Cleared before resuming, so a loss signalled from within ContinueGame would not be ignored.
    continueOffered = false;
    gameplay.ContinueGame(false);
}

void RunSession::DeclineContinue() {
    if (!continueOffered) return;
    continueOffered = false;
    Field().gameStarted = false;
    FinishRun();
}

void RunSession::EndRun() {
    if (!runPrepared || runOver) return;
    continueOffered = false;
    // This way out leaves lastResult empty and does not call onRunEnded, so a caller cannot count
    // on either after EndRun.
    if (gameplay.State() == KeyfallGamePlay::GameState::Initialized) {
        // Never started: nothing to record.
        runOver = true;
        Field().gameStarted = false;
        return;
    }
    Field().gameStarted = false;
    FinishRun();
}

void RunSession::FinishRun() {
    // Set before anything else, so that a call to EndRun from a handler further down returns at
    // once.
    runOver = true;
    RunResult result;
    result.score = Counter::GetQuantity(Counter::KeyScore);
    const int32_t marks = Counter::GetQuantity(Counter::KeyStar);
    // One counter feeds both: 2 marks give 2 stars and no crown, 5 marks give 3 stars and 2
    // crowns.
    result.stars = std::clamp(marks, 0, 3);
    result.crowns = std::max(0, marks - 3);
    result.listening = listening || gameplay.isListenThisSong;
    // Nothing is stored on this path, so newBest, bestScore and saved keep their defaults and say
    // nothing about the records.
    if (!recordResults || result.listening) {
        lastResult = result;
        Log::Info("Run of {} ended: score {}{}", Song().storeID, result.score, result.listening ? " (listening)" : "");
        if (onRunEnded) onRunEnded(result);
        return;
    }

    auto& game = GameManager::Instance();
    auto& scores = HighScoreManager::Instance();
    auto& achievements = AchievementHelper::Instance();
    const std::string& id = Song().storeID;
    game.StoreLastPlayLevel();
    // Crowns and stars are compared with their records only when the score itself is a new best.
    if (scores.UpdateHighScore(id, result.score, ScoreType::Score)) {
        result.newBest = true;
        // A player's own file counts for no song trophy (they count catalog songs).
        const bool own = HighScoreManager::IsOwnSong(id);
        // The update stands before the test for 3, so 1 or 2 crowns, or a player's own file, still
        // reach the record; only the trophy depends on the remaining conditions.
        if (result.crowns > 0 && scores.UpdateHighScore(id, result.crowns, ScoreType::Crown) && result.crowns == 3 && !own)
            achievements.LogAchievement("song6Stars", 1);
        if (result.stars > 0 && scores.UpdateHighScore(id, result.stars, ScoreType::Star) && result.stars == 3 && !own)
            achievements.LogAchievement("song3Stars", 1);
    }
    result.bestScore = scores.GetHighScore(id, ScoreType::Score);
    AnalyticsHelper::Instance().LogLevelFinished(Song().name, result.score, result.stars, result.crowns);
    achievements.LogAchievement("songFinish", 1);
    // Unlike the song trophies above, these count each recorded run that reaches the mark, own
    // files and repeats included.
    if (result.crowns == 3) achievements.LogAchievement("turn6Stars", 1);
    if (result.stars == 3) achievements.LogAchievement("turn3Stars", 1);
    achievements.SaveAchievementValue();
    MessageBus::Annouce(SaveUserDataMessage());
    ProfileHelper::Instance().PushUserData(false);
    // Read right after the push, so the answer belongs to this save and not to a later one.
    result.saved = ProfileHelper::Instance().LastSaveSucceeded();
    lastResult = result;
    Log::Info("Run of {} ended: score {}, stars {}, crowns {}{}", id, result.score, result.stars, result.crowns,
              !result.saved ? " (not saved)" : result.newBest ? " (new best)" : "");
    // Comes last: the handler can already read LastResult, and if it loads another song, id is no
    // longer used here.
    if (onRunEnded) onRunEnded(result);
}

}  // namespace Quaverly::Keyfall
