/*
 * Keeps the player's own MIDI songs as files in one folder, with a JSON list in the writable
 * folder that names them. The list is read once, on first use, and written again after a song is
 * added or removed. A dropped file is imported, checked for playable tiles, stored under a key
 * made from its content and then started. Files dropped before the game has started wait in a
 * queue, which one coroutine empties once the splash is over.
 */
#include "screens/MySongs.h"

#include "gameplay/SongDifficulty.h"
#include "levels/MidiImport.h"
#include "platform/FileDrop.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/ui/Localization.h"
#include "progression/HighScoreManager.h"
#include "screens/RunSession.h"
#include "screens/SceneManager.h"
#include "screens/Scenes.h"
#include "screens/SongScreens.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Quaverly::Keyfall {

namespace Log = Utils::Log;
namespace FileSystem = Utils::FileSystem;
using Utils::UI::Tr;

namespace {
// Load and Add must use the same value: the difficulty kept in the list was measured on tiles made
// with it, so changing it leaves the stored marks out of step.
constexpr int32_t OWN_TICK_PER_TILE = 240;

std::filesystem::path Folder() { return FileSystem::WritableFolder() / MySongs::FOLDER; }
std::filesystem::path ListPath() { return FileSystem::WritableFolder() / MySongs::LIST_FILE; }
}  // namespace

const std::vector<SongDataModel>& MySongs::Songs() {
    Load();
    return songs;
}

// The pointer leads into the songs vector, so it holds only until the next Add or Remove. Copy the
// song to keep it longer.
const SongDataModel* MySongs::Find(const std::string& storeID) {
    Load();
    for (const auto& song : songs)
        if (song.storeID == storeID) return &song;
    return nullptr;
}

void MySongs::Load() {
    if (loaded) return;
    // Set before reading, so a missing or unreadable list is not tried again on each call.
    loaded = true;
    songs.clear();
    const auto text = FileSystem::ReadTextFile(ListPath());
    if (!text) return;  // none kept yet
    // Parsing without exceptions gives a discarded value for broken text, which the is_array test
    // below turns away along with valid JSON of another kind.
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    if (!json.is_array()) {
        Log::Warning("{} does not read as a list; my songs start empty", ListPath().string());
        return;
    }
    // Entries that fail a check are skipped in memory only; they leave the file at the next Save,
    // which writes just the songs held here.
    for (const auto& entry : json) {
        if (!entry.is_object()) continue;
        // A hand-edited list may hold anything: a field of the wrong kind reads as missing.
        auto text = [&entry](const char* key) {
            const auto found = entry.find(key);
            return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
        };
        SongDataModel song;
        song.storeID = text("storeID");
        song.name = text("name");
        const std::string file = text("file");
        const auto mark = entry.find("difficulty");
        // Clamped as 64 bits before narrowing, so 9999999999 becomes DIFFICULTY_MARKS instead of a
        // wrapped number. A missing or non-integer mark leaves the model's default.
        if (mark != entry.end() && mark->is_number_integer())
            song.difficulty = static_cast<int32_t>(std::clamp<int64_t>(mark->get<int64_t>(), 0, DIFFICULTY_MARKS));
        // Only songs of our folder, by a plain file name: the list cannot point elsewhere.
        if (!HighScoreManager::IsOwnSong(song.storeID) || file.empty() || file.find('/') != std::string::npos ||
            file.find('\\') != std::string::npos || file == "." || file == "..")
            continue;
        if (!FileSystem::IsFile(Folder() / file)) {
            Log::Warning("My song {} lost its file {}; it is left out", song.name, file);
            continue;
        }
        // The path is rebuilt from the bare file name, so the list stays valid when the writable
        // folder moves. The author and the fields below are not stored either, and must match what
        // Add sets.
        song.songURL = (Folder() / file).string();
        song.author = Tr("my_songs");
        song.version = 1;
        song.tickPerTile = OWN_TICK_PER_TILE;
        song.speedModifier = 1.0f;
        songs.push_back(std::move(song));
    }
}

// Writes only what Load cannot work out again. On failure the songs in memory stay as they are.
bool MySongs::Save() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& song : songs)
        list.push_back({{"storeID", song.storeID},
                        {"name", song.name},
                        {"file", std::filesystem::path(song.songURL).filename().string()},
                        {"difficulty", song.difficulty}});
    // Titles are valid UTF-8 already; a stray byte is replaced rather than stop the save.
    if (!FileSystem::WriteTextFileAtomic(ListPath(), list.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))) {
        Log::Error("My songs could not be saved: {}", FileSystem::LastWriteFailure());
        return false;
    }
    return true;
}

// Nothing is kept until the file has been read, imported and found to have tiles. Each failure is
// logged, passed to error when given, and returned as nullopt.
std::optional<SongDataModel> MySongs::Add(const std::filesystem::path& file, std::string* error) {
    Load();
    auto fail = [&](const std::string& why) -> std::optional<SongDataModel> {
        Log::Warning("{}: {}", file.string(), why);
        if (error) *error = why;
        return std::nullopt;
    };
    auto bytes = FileSystem::ReadFile(file);
    if (!bytes) return fail("cannot be read: " + FileSystem::ReadFailureReason(file));
    const MidiImportResult imported = ImportMidi(*bytes, {file.filename().string(), std::nullopt});
    if (!imported.ok) return fail(imported.error);
    std::string reason;
    const auto tiles = PrepareSongTiles(imported.song, OWN_TICK_PER_TILE, &reason);
    if (!tiles) return fail("it has no notes to play (" + reason + ")");

    // Keyed by the song's content, as a file played from the command line is.
    const std::string key = RunSession::FileSongKey(imported.song);
    // The same content dropped under another file name gives the song already kept, with its first
    // title, and writes nothing. The copy is made at once because the pointer leads into the
    // vector.
    if (const SongDataModel* kept = Find(key)) return *kept;
    // The write makes the folder when it is missing.
    const std::string fileName = key.substr(HighScoreManager::OWN_SONG_PREFIX.size()) + ".mid";
    // The file is named by the key without its prefix: the prefix followed by "abc123" gives
    // "abc123.mid". What is stored is the importer's output, not the bytes read. It is written
    // before the list changes, so a failed write leaves the list as it was.
    if (!FileSystem::WriteFileAtomic(Folder() / fileName, imported.song))
        return fail("could not be kept: " + FileSystem::LastWriteFailure());

    SongDataModel song;
    song.storeID = key;
    song.name = imported.title;
    song.author = Tr("my_songs");
    song.songURL = (Folder() / fileName).string();
    song.version = 1;
    song.tickPerTile = OWN_TICK_PER_TILE;
    song.speedModifier = 1.0f;
    song.difficulty = MeasureDifficulty(*tiles, song.speedModifier).mark;
    songs.push_back(song);
    // If the list cannot be written, Save logs it and the song can still be played in this
    // session.
    Save();
    Log::Info("My song added: {} ({})", song.name, song.storeID);
    return song;
}

bool MySongs::Remove(const std::string& storeID) {
    Load();
    auto it = std::find_if(songs.begin(), songs.end(), [&](const SongDataModel& s) { return s.storeID == storeID; });
    if (it == songs.end()) return false;
    std::string error;
    // The path is read before the erase, which invalidates the iterator. A file that cannot be
    // removed is only logged, and its entry goes all the same.
    if (!FileSystem::RemoveFile(it->songURL, &error)) Log::Warning("{} could not be removed: {}", it->songURL, error);
    songs.erase(it);
    Save();
    return true;
}

// Plays a dropped file at once when a game scene is up, and otherwise queues it.
void MySongs::OnFileDropped(const std::filesystem::path& file) {
    const Scenes scene = SceneManager::Instance().CurrentScene();
    if (scene == Scenes::SplashScreen || scene == Scenes::ScenesManager) {
        Log::Info("{} waits until the game has started", file.string());
        waiting.push_back(file);
        // Only the first waiting file starts the coroutine; later ones join the queue it will
        // empty.
        if (waiting.size() == 1) Utils::Scheduler::Main().Start(C_PlayAfterStart());
        return;
    }
    std::string error;
    const auto song = Add(file, &error);
    if (!song) {
        const std::string message = Tr("mysong_cannot_play") + " " + file.filename().string() + ": " + error;
        // One button: the message box shows a button only for a text it is given.
        SceneManager::Instance().OpenPopup(Scenes::MessageBoxPopup, MessageBoxDataModel(message, Tr("btn_ok"), [] {}, "", [] {}));
        return;
    }
    StartCatalogSong(*song, "Dropped file");
}

Utils::Task MySongs::C_PlayAfterStart() {
    co_await Utils::WaitUntil([] {
        // Without a scene manager the answer is ScenesManager, which counts as not started, so the
        // wait goes on.
        const Scenes scene = SceneManager::Exists() ? SceneManager::Instance().CurrentScene() : Scenes::ScenesManager;
        return scene != Scenes::SplashScreen && scene != Scenes::ScenesManager;
    });
    if (!Exists()) co_return;
    // The queue is emptied before any file is handled, so a later drop that has to wait finds it
    // empty and starts a new coroutine. The clear is needed because a moved-from vector has no
    // guaranteed content.
    auto files = std::move(Instance().waiting);
    Instance().waiting.clear();
    // Each is kept; the last one dropped is played.
    for (size_t i = 0; i + 1 < files.size(); ++i) Instance().Add(files[i]);
    // With a, b and c waiting, the loop adds a and b, and c goes the normal way: added and played,
    // or explained in a message box. Failures of a and b are only logged.
    if (!files.empty()) Instance().OnFileDropped(files.back());
}

// The handler holds no object and asks for the instance at each drop.
void MySongs::AcceptDroppedFiles() {
    Utils::FileDrop::SetHandler([](const std::filesystem::path& file) { MySongs::Instance().OnFileDropped(file); });
}

}  // namespace Quaverly::Keyfall
