#include "levels/LevelLoader.h"

#include "data/AssetDownloader.h"
#include "data/GameManager.h"
#include "levels/MidiParser.h"
#include "core/Settings.h"
#include "platform/Log.h"

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;

LevelLoader::LevelLoader() = default;

LevelLoader::~LevelLoader() { *alive = false; }

void LevelLoader::Cancel() {
    if (transfer && AssetDownloader::Exists()) AssetDownloader::Instance().Cancel(transfer);
    transfer = {};
}

void LevelLoader::DownLoadAndCacheSongData(const SongDataModel& songData) {
    auto level = std::make_shared<LevelDataModel>();
    level->songData = songData;
    m_levelData = level;

    const auto address = GameManager::ResolveSongAddress(songData.songURL);
    if (!address.error.empty()) {
        OnDownloadSongError.Raise(address.error);
        return;
    }

    // The validator reads the song once; completion uses what it read. A body that is no song
    // is never stored, so a bad download cannot stick in the cache.
    struct Read {
        MidiData midi;
        std::string rejection;  // the validator's text for the last body it refused
    };
    auto read = std::make_shared<Read>();
    AssetDownloader::CacheOptions options;
    options.cacheKey = address.cacheKey;
    options.maxBytes = Utils::GameSettings::Instance().maxSongDownloadBytes;
    options.validate = [read](std::span<const uint8_t> bytes) -> std::string {
        read->midi = MidiData();
        MidiParser::ParseNotesData(bytes, read->midi, nullptr);
        if (!read->midi.notesData.count(NoteTrack) || !read->midi.notesData.count(PlaybackTrack)) {
            read->rejection = "not a two-track song (it needs a track 0 and a track 1)";
            return read->rejection;
        }
        return {};
    };

    options.deadline = downloadDeadline;
    std::weak_ptr<bool> guard = alive;
    transfer = AssetDownloader::Instance().DownloadAndCacheAsset(
        address.url, songData.version,
        [this, guard](float fraction) {
            if (!guard.expired()) OnDownloadSongProgress.Raise(fraction);
        },
        [this, guard, level, read](const std::string& error) {
            if (guard.expired()) return;
            // A file that arrived but is no song is a parse failure, not a download failure.
            if (!read->rejection.empty() && error == read->rejection) {
                Log::Warning("Song {} has no playback and note tracks", level->songData.storeID);
                OnSongParsed.Raise(false, nullptr);
            } else {
                OnDownloadSongError.Raise(error);
            }
        },
        [this, guard, level, read](const AssetResponse&) {
            if (!guard.expired()) CompleteLevel(level, read->midi);
        },
        /*hideRealFileName=*/true, DOWNLOAD_TIMEOUT, std::move(options));
}

void LevelLoader::CompleteLevel(const std::shared_ptr<LevelDataModel>& level, MidiData& midi) {
    level->BPM = midi.beatsPerMinute;
    level->denominator = midi.denominator;
    level->tickPerQuarterNote = static_cast<int32_t>(midi.deltaTickPerQuarterNote);
    level->noteData = std::move(midi.notesData[NoteTrack]);
    level->playbackData = std::move(midi.notesData[PlaybackTrack]);
    OnSongParsed.Raise(true, level);
}

}  // namespace Quaverly::Keyfall
