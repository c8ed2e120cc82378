#include "levels/LevelLoader.h"

#include "data/AssetDownloader.h"
#include "data/GameManager.h"
#include "levels/MidiParser.h"
#include "platform/Log.h"

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;

LevelLoader::LevelLoader() = default;

LevelLoader::~LevelLoader() { *alive = false; }

void LevelLoader::DownLoadAndCacheSongData(const SongDataModel& songData) {
    auto level = std::make_shared<LevelDataModel>();
    level->songData = songData;
    m_levelData = level;

    const std::string url = GameManager::ResolveSongURL(songData.songURL);
    if (url.empty()) {
        const std::string error = "No usable address for song " + songData.storeID;
        Log::Warning("{}", error);
        OnDownloadSongError.Raise(error);
        return;
    }

    std::weak_ptr<bool> guard = alive;
    AssetDownloader::Instance().DownloadAndCacheAsset(
        url, songData.version,
        [this, guard](float fraction) {
            if (!guard.expired()) OnDownloadSongProgress.Raise(fraction);
        },
        [this, guard](const std::string& error) {
            if (!guard.expired()) OnDownloadSongError.Raise(error);
        },
        [this, guard, level](const Utils::WebRequest& response) {
            if (!guard.expired()) OnSongDownloaded(level, response.Bytes());
        },
        /*hideRealFileName=*/true, DOWNLOAD_TIMEOUT);
}

void LevelLoader::OnSongDownloaded(const std::shared_ptr<LevelDataModel>& level, std::span<const uint8_t> bytes) {
    MidiData midi;
    MidiParser::ParseNotesData(bytes, midi, nullptr);
    level->BPM = midi.beatsPerMinute;
    level->denominator = midi.denominator;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);

    auto notes = midi.notesData.find(NoteTrack);
    auto playback = midi.notesData.find(PlaybackTrack);
    if (notes == midi.notesData.end() || playback == midi.notesData.end()) {
        Log::Warning("Song {} has no playback and note tracks", level->songData.storeID);
        OnSongParsed.Raise(false, nullptr);
        return;
    }
    level->noteData = std::move(notes->second);
    level->playbackData = std::move(playback->second);
    OnSongParsed.Raise(true, level);
}

}  // namespace Quaverly::Keyfall
