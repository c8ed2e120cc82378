#pragma once
// Fetches a catalog song's MIDI file through the asset downloader (cached per address and
// version, so a song is downloaded once), extracts its notes and hands the level back through
// OnSongParsed. Used by the main game screen when no shipped tile file fits the song.
//
// The address is judged first (GameManager::ResolveSongAddress): a refused one is reported
// through OnDownloadSongError at once. A file is stored in the cache only when it reads as a
// two-track song and is no larger than the maxSongDownloadBytes setting; one that arrives but is
// no song gives OnSongParsed(false, nullptr), and the next load asks the server again.
#include "core/Callback.h"
#include "data/LevelDataModel.h"
#include "data/SongDataModel.h"
#include "levels/MidiParser.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Quaverly::Keyfall {

// A list of listeners; raising it calls each in the order added. Raising one without
// listeners does nothing.
template <class... Args>
class LevelLoaderEvent {
public:
    using Handler = Utils::Delegate<Args...>;
    void Add(Handler handler) { handlers.push_back(std::move(handler)); }
    void Remove(const Handler& handler) {
        auto it = std::find(handlers.begin(), handlers.end(), handler);
        if (it != handlers.end()) handlers.erase(it);
    }
    void Clear() { handlers.clear(); }
    bool Empty() const { return handlers.empty(); }
    void Raise(Args... args) const {
        // A copy, so that a listener may remove itself while it runs.
        const auto current = handlers;
        for (const auto& handler : current) handler(args...);
    }

private:
    std::vector<Handler> handlers;
};

class LevelLoader : public Utils::Component {
public:
    static constexpr int32_t NoteTrack = 1;      // the track whose notes define the tiles
    static constexpr int32_t PlaybackTrack = 0;  // the track whose notes are played
    // Seconds without download progress before the song download is given up.
    static constexpr double DOWNLOAD_TIMEOUT = 15.0;
    // Seconds a song download may take in all, however steadily it moves: a 16 MiB song at
    // 256 KiB/s. Tests shorten it.
    static inline double downloadDeadline = 64.0;

    // The download failed; the downloader's message.
    LevelLoaderEvent<const std::string&> OnDownloadSongError;
    // The file was downloaded and read: true with the level, or false with nullptr.
    LevelLoaderEvent<bool, std::shared_ptr<LevelDataModel>> OnSongParsed;
    // Download progress, 0 to 1.
    LevelLoaderEvent<float> OnDownloadSongProgress;

    LevelLoader();
    ~LevelLoader() override;

    void Initialize() {}
    // Starts loading the song; the events report the outcome in a later frame (an address that
    // cannot be used is reported at once).
    void DownLoadAndCacheSongData(const SongDataModel& songData);

    // Abandons the download under way: no event follows.
    void Cancel();

    // The level being loaded (the last one asked for).
    const std::shared_ptr<LevelDataModel>& LevelData() const { return m_levelData; }

private:
    void CompleteLevel(const std::shared_ptr<LevelDataModel>& level, MidiData& midi);

    std::shared_ptr<LevelDataModel> m_levelData;
    Utils::TaskHandle transfer;
    // Downloads still running when the loader goes away must not call into it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace Quaverly::Keyfall
