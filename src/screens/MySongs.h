#pragma once
// "My songs": MIDI files the player brought (dropped on the window), imported as keyfall-import
// does (levels/MidiImport.h), kept across starts and listed at the end of the song list. Each is
// stored as its two-track song in the writable folder ("mysongs/<key>.mid", listed in
// "mysongs.json") and keyed by its content, as `--play FILE.mid` keys a file: its records live
// under that key, outside the totals (HighScoreManager::IsOwnSong).
#include "core/MonoSingleton.h"
#include "data/SongDataModel.h"
#include "platform/Scheduler.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

class MySongs : public Utils::MonoSingleton<MySongs> {
public:
    static constexpr const char* FOLDER = "mysongs";
    static constexpr const char* LIST_FILE = "mysongs.json";

    // The songs, oldest first, as catalog rows: storeID the content key, songURL the stored
    // song's path, author the localized "My songs", difficulty from its tiles.
    const std::vector<SongDataModel>& Songs();
    const SongDataModel* Find(const std::string& storeID);

    // Imports the file and keeps it (a file already kept is not added twice); none, with the
    // reason in plain words, when it cannot be read or has no notes to play.
    std::optional<SongDataModel> Add(const std::filesystem::path& file, std::string* error = nullptr);
    // Forgets the song and deletes its stored file; its records stay (the same file brought
    // back finds them). False when there is no such song.
    bool Remove(const std::string& storeID);

    // The dropped file's way: imports it and starts it at once (one life, as every song), or
    // shows one message saying why it cannot be played.
    void OnFileDropped(const std::filesystem::path& file);
    // Makes dropped files come here (the program calls it once the game is entered).
    static void AcceptDroppedFiles();

private:
    // Files dropped while the game still starts wait for the first screen after the splash.
    static Utils::Task C_PlayAfterStart();
    std::vector<std::filesystem::path> waiting;
    void Load();
    bool Save() const;
    bool loaded = false;
    std::vector<SongDataModel> songs;
};

}  // namespace Quaverly::Keyfall
