/*
 * Finds and updates per-song records directly in the profile's list and keeps star and crown
 * totals derived from it. UpdateHighScore writes through SetScore, which recounts in RefreshMetric
 * for stars and crowns; a moved total is announced on the message bus. The manager listens to that
 * same message, so a change announced elsewhere also leads to a recount. Reads and updates do
 * nothing useful until Initialize has run, and the profile must be loaded for the totals to be
 * counted.
 */
#include "progression/HighScoreManager.h"

#include "platform/Log.h"
#include "progression/ProfileHelper.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Quaverly::Keyfall {
namespace Log = Utils::Log;
using Utils::MessageBus::Message;
using Utils::MessageBus::MessageBusType;
using Utils::MessageBus::MessageHandler;

const std::shared_ptr<Message>& HighScoreManager::MSG_USER_PLAY_RECORD_CHANGED() {
    static const auto message = std::make_shared<Message>(MessageBusType::UserPlayRecordChanged);
    return message;
}

HighScoreManager::~HighScoreManager() {
    // The bus is checked first because it may already be gone at shutdown. The handler is built
    // from the same object and method as in Initialize.
    if (isInit && Utils::MessageBus::MessageBus::Exists())
        Utils::MessageBus::MessageBus::Instance().Unsubscribe(
            MessageBusType::UserPlayRecordChanged, MessageHandler(this, &HighScoreManager::OnUserPlayRecordChanged));
}

void HighScoreManager::Initialize() {
    if (!isInit) {
        // Set before the recount below: RefreshMetric calls Initialize while this is false, so
        // setting it later would make the two call each other without end.
        isInit = true;
        Utils::MessageBus::MessageBus::Instance().Subscribe(
            MessageBusType::UserPlayRecordChanged, MessageHandler(this, &HighScoreManager::OnUserPlayRecordChanged));
    }
    RefreshMetric();
}

void HighScoreManager::RefreshMetric() {
    if (!isInit) {
        Initialize();  // subscribes, then recounts
        return;
    }
    listHighscore = ProfileHelper::Instance().ListHighScore();
    // Without a profile list the earlier totals stay as they are and nothing is announced.
    if (!listHighscore) {
        Log::Warning("Could not initialize high-score manager if player profile has not been initialized first");
        return;
    }
    oldNumStar = totalStar;
    oldNumCrown = totalCrown;
    // Summed wide and held to the 32-bit range: a record list edited by hand must not wrap the totals.
    int64_t stars = 0, crowns = 0;
    for (const auto& record : *listHighscore) {
        if (IsOwnSong(record.itemName)) continue;
        // Each record counts for 0 to 3 stars, so stored values of 5 and -1 add 3 and 0. The
        // record itself is not changed.
        stars += std::clamp(record.highestStar, 0, 3);
        crowns += record.highestCrown;
    }
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    totalStar = static_cast<int32_t>(std::clamp(stars, lo, hi));
    totalCrown = static_cast<int32_t>(std::clamp(crowns, lo, hi));
    // Announcing only a real change is what ends the loop through this class's own subscription:
    // the recount it causes finds equal totals and stays silent.
    if (totalStar != oldNumStar || totalCrown != oldNumCrown)
        Utils::MessageBus::MessageBus::Annouce(MSG_USER_PLAY_RECORD_CHANGED());
}

void HighScoreManager::OnUserPlayRecordChanged(const Message&) { RefreshMetric(); }

std::vector<ScoreItemModel>* HighScoreManager::GetCurrentHighScoreList() {
    // Always the profile's live list, also when it was replaced since the last recount.
    listHighscore = ProfileHelper::Instance().ListHighScore();
    return listHighscore;
}

int32_t HighScoreManager::GetHighScore(std::string_view levelName, ScoreType type) {
    if (!isInit) return 0;
    auto* list = GetCurrentHighScoreList();
    if (!list) return 0;
    auto it = std::find_if(list->begin(), list->end(), [&](const ScoreItemModel& m) { return m.itemName == levelName; });
    return it == list->end() ? 0 : GetScore(*it, type);
}

// Only a strictly higher value replaces a stored one; an equal one returns false. A song without a
// record gets one whatever the value, even 0, and returns true.
bool HighScoreManager::UpdateHighScore(std::string_view levelName, int32_t scoreValue, ScoreType type) {
    if (!isInit) return false;
    auto* list = GetCurrentHighScoreList();
    if (!list) return false;
    auto it = std::find_if(list->begin(), list->end(), [&](const ScoreItemModel& m) { return m.itemName == levelName; });
    if (it != list->end()) {
        if (GetScore(*it, type) < scoreValue) {
            SetScore(*it, type, scoreValue);
            return true;
        }
        return false;
    }
    ScoreItemModel record;
    record.itemName = std::string(levelName);
    list->push_back(std::move(record));
    // Written after the record is in the list, since a star or crown write recounts from that list
    // and would miss a record still outside it.
    SetScore(list->back(), type, scoreValue);
    return true;
}

int32_t HighScoreManager::GetScore(const ScoreItemModel& model, ScoreType type) {
    switch (type) {
        case ScoreType::Score: return model.highestScore;
        case ScoreType::Star: return model.highestStar;
        case ScoreType::Crown: return model.highestCrown;
    }
    return 0;
}

// Scores are in no total, so that case skips the recount. Call this on a record inside the live
// list; a separate copy would not affect the totals.
void HighScoreManager::SetScore(ScoreItemModel& model, ScoreType type, int32_t score) {
    switch (type) {
        case ScoreType::Score:
            model.highestScore = score;
            return;
        case ScoreType::Star:
            model.highestStar = score;
            RefreshMetric();
            return;
        case ScoreType::Crown:
            model.highestCrown = score;
            RefreshMetric();
            return;
    }
}

}  // namespace Quaverly::Keyfall
