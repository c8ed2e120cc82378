#pragma once
// Per-song best score, stars and crowns, kept in the profile's live record list, and the
// player's totals of stars and crowns (which unlock songs and show in the top bar).
#include "core/MessageBus.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "progression/UserDataModel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Quaverly::Keyfall {

enum class ScoreType : int32_t { Score = 0, Star = 1, Crown = 2 };

class HighScoreManager : public Utils::Component, public Utils::MonoSingleton<HighScoreManager> {
public:
    // Built once and announced whenever a recount moved a total (no payload).
    static const std::shared_ptr<Utils::MessageBus::Message>& MSG_USER_PLAY_RECORD_CHANGED();

    // Records of a player's own files (played from a file or dropped on the window) are kept
    // under this prefix and a digest of the file; they count in no total (the totals unlock
    // catalog songs and serve the trophies).
    static constexpr std::string_view OWN_SONG_PREFIX = "file:";
    static bool IsOwnSong(std::string_view levelName) { return levelName.starts_with(OWN_SONG_PREFIX); }

    // First call subscribes to record changes; every call recounts.
    void Initialize();
    // Recounts the totals from the profile's records; announces UserPlayRecordChanged when they moved.
    void RefreshMetric();
    void OnUserPlayRecordChanged(const Utils::MessageBus::Message& message);

    // 0 when not initialised or the song has no record.
    int32_t GetHighScore(std::string_view levelName, ScoreType type);
    // Stores the value when it beats the stored one (or the song has no record yet); true when stored.
    bool UpdateHighScore(std::string_view levelName, int32_t scoreValue, ScoreType type);

    // One field of a record by type; other types read 0 and write nothing.
    static int32_t GetScore(const ScoreItemModel& model, ScoreType type);
    // Star and Crown writes recount the totals.
    void SetScore(ScoreItemModel& model, ScoreType type, int32_t score);

    // The profile's live record list (nullptr before the profile is loaded).
    std::vector<ScoreItemModel>* GetCurrentHighScoreList();

    int32_t TotalStars() const { return totalStar; }
    int32_t TotalCrowns() const { return totalCrown; }
    bool IsInit() const { return isInit; }

    ~HighScoreManager() override;

private:
    friend class Utils::MonoSingleton<HighScoreManager>;
    HighScoreManager() = default;

    std::vector<ScoreItemModel>* listHighscore = nullptr;
    bool isInit = false;
    int32_t totalStar = 0;
    int32_t totalCrown = 0;
    int32_t oldNumCrown = 0;
    int32_t oldNumStar = 0;
};

}  // namespace Quaverly::Keyfall
