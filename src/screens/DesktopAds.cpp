/*
 * Answers ad requests with two popups of the game's own: a card that offers one catalog song, and
 * a timed playback of a song's opening notes. The service opens them by scene name, and the
 * completion callback travels to the preview in a PreviewData inside the popup's std::any. On
 * activation the preview loads and sorts its notes; Update then plays them against the summed
 * frame time. Its close button, back key, deactivation and time limit all end in Finish, which
 * reports the result once.
 */
#include "screens/DesktopAds.h"

#include "data/GameManager.h"
#include "gameplay/MidiPlayer.h"
#include "levels/MidiParser.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Resources.h"
#include "progression/HighScoreManager.h"
#include "progression/ProfileHelper.h"
#include "screens/MenuScreens.h"
#include "screens/SceneManager.h"
#include "screens/SongScreens.h"

#include <algorithm>
#include <cmath>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using namespace Utils::UI;

namespace {
// OnSetData recognises its data by this exact type; anything else leaves the preview without a
// callback.
struct PreviewData {
    std::function<void(bool)> onFinished;
};

// A note of a note list, whether the list holds notes or pointers to them.
template <class T>
const NoteData& NoteOf(const T& n) {
    if constexpr (requires { *n; }) return *n;
    else return n;
}
}  // namespace

std::string DesktopAdService::SongToOffer() {
    const auto& songs = GameManager::Instance().StoreData().listAllSongs;
    if (songs.empty()) return {};
    // The first song the player may play and has not played yet.
    const bool profile = ProfileHelper::Exists() && ProfileHelper::Instance().IsInit();
    // Without a ready profile the lock is not checked, and without the high score manager each
    // song counts as unplayed.
    for (const auto& song : songs)
        if ((!profile || IsSongUnlocked(song)) &&
            (!HighScoreManager::Exists() || HighScoreManager::Instance().GetHighScore(song.storeID, ScoreType::Score) <= 0))
            return song.storeID;
    // This song may be locked or already played, so the card checks the lock again before starting
    // it.
    return songs.front().storeID;
}

void DesktopAdService::ShowInterstitial() { KeyfallSceneManager::Instance().OpenPopup(HOUSE_CARD_SCENE); }

void DesktopAdService::ShowRewardedVideo(std::function<void(bool)> onFinished) {
    // A popup that did not open never reaches Finish, so the caller gets its answer here.
    if (!KeyfallSceneManager::Instance().OpenPopup(PREVIEW_SCENE, PreviewData{onFinished}) && onFinished)
        onFinished(false);
}

void HouseAdCardController::Bind(Binder& b) {
    b.Bind(lbSongName, "lbSongName");
    b.Bind(btnPlay, "btnPlay");
    b.Bind(btnClose, "btnClose");
    if (!b.Ok()) return;
    btnClose->onClick = [] { SceneManager::Instance().CloseScene(); };
    btnPlay->onClick = [this] {
        SceneManager::Instance().CloseScene();
        const auto* song = GameManager::Instance().StoreData().GetSongDataModelByStoreId(storeID);
        // A locked song is offered, never played for free.
        if (song && IsSongUnlocked(*song)) StartCatalogSong(*song, "Play song in HOUSE AD");
    };
}

void HouseAdCardController::OnActivated() {
    storeID = DesktopAdService::SongToOffer();
    const auto* song = GameManager::Instance().StoreData().GetSongDataModelByStoreId(storeID);
    lbSongName->SetText(song ? song->name : std::string());
    btnPlay->SetActive(song != nullptr);
}

void ListeningPreviewController::Bind(Binder& b) {
    b.Bind(lbSongName, "lbSongName");
    b.Bind(progress, "progress");
    b.Bind(lbRemaining, "lbRemaining");
    b.Bind(btnClose, "btnClose");
    if (!b.Ok()) return;
    btnClose->onClick = [this] { Finish(false); };
}

void ListeningPreviewController::OnSetData(const std::any& data) {
    // Cleared first, so data of another type cannot leave the callback of an earlier showing in
    // place.
    onFinished = nullptr;
    if (const auto* preview = std::any_cast<PreviewData>(&data)) onFinished = preview->onFinished;
}

void ListeningPreviewController::OnActivated() {
    finished = false;
    elapsed = 0;
    nextNote = 0;
    // The preview is the music now: the menu's chords wait for its end.
    if (MidiPlayer::Exists()) MidiPlayer::Instance().backgroundHeld = true;
    notes.clear();
    progress->SetValue(0);
    // A song of the catalog that ships with the game: its heard track, the first 15 seconds.
    const auto& songs = GameManager::Instance().StoreData().listAllSongs;
    const SongDataModel* chosen = nullptr;
    std::optional<std::vector<uint8_t>> bytes;
    // The clock's whole seconds choose where the search starts: at 125.7 s with 40 songs it is 125
    // % 40 = 5. The loop tries songs 5 to 39, then 0 to 4, until one loads. An empty catalog must
    // skip the modulo, which would divide by zero.
    const size_t start = songs.empty() ? 0 : static_cast<size_t>(Utils::Engine::Instance().GetClock().Time()) % songs.size();
    for (size_t i = 0; i < songs.size() && !bytes; ++i) {
        const auto& song = songs[(start + i) % songs.size()];
        bytes = Utils::Resources::LoadBytes("content/" + song.songURL);
        if (bytes) chosen = &song;
    }
    MidiData midi;
    // The notes were cleared above, so this early return leaves a silent countdown and not the
    // last preview's notes.
    if (!bytes || !MidiParser::ParseNotesData(*bytes, midi) || !midi.notesData.count(MidiParser::NoteTrack)) {
        Log::Warning("No song for the listening preview");
        lbSongName->SetText("");
        return;
    }
    lbSongName->SetText(chosen->name);
    for (const auto& n : midi.notesData[MidiParser::NoteTrack]) {
        const NoteData& note = NoteOf(n);
        if (note.timeAppear < PREVIEW_SECONDS) notes.push_back({note.timeAppear, note.nodeID, note.volume});
    }
    // Update stops at the first note that is not due, so a note out of order would hold back the
    // ones behind it.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.time < b.time; });
}

void ListeningPreviewController::OnDeactivated() {
    // Closed by anything but its own end (a screen opened over it): not completed.
    if (!finished) Finish(false);
}

void ListeningPreviewController::Update(float dt) {
    if (finished) return;
    elapsed += dt;
    auto* midi = MidiPlayer::Exists() ? &MidiPlayer::Instance() : nullptr;
    // A loop, since one frame can pass several notes: with notes at 1.00, 1.00 and 1.02, a step
    // from 0.99 to 1.03 plays all three.
    while (nextNote < notes.size() && notes[nextNote].time <= elapsed) {
        if (midi) midi->PlayPianoNote(notes[nextNote].key, notes[nextNote].volume);
        ++nextNote;
    }
    progress->SetValue(elapsed / PREVIEW_SECONDS);
    // Rounded up, so 14.2 s left reads 15 and 0 appears only when the time is over.
    lbRemaining->SetText(std::to_string(static_cast<int>(std::ceil(std::max(0.0f, PREVIEW_SECONDS - elapsed)))));
    if (elapsed >= PREVIEW_SECONDS) Finish(true);
}

void ListeningPreviewController::OnBackKey() { Finish(false); }

void ListeningPreviewController::Finish(bool completed) {
    if (finished) return;
    // Set before the popup closes, because closing can run OnDeactivated, which would otherwise
    // report a second result. The callback is moved to a local for the same reason and runs last,
    // when the preview has already left the stack.
    finished = true;
    if (MidiPlayer::Exists()) MidiPlayer::Instance().backgroundHeld = false;
    auto callback = std::move(onFinished);
    onFinished = nullptr;
    if (Stack().TopPopup() == this) SceneManager::Instance().CloseScene();
    if (callback) callback(completed);
}

}  // namespace Quaverly::Keyfall
