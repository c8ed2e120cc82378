#pragma once
// What this run of the application is doing: the level being played, the one played last, and
// the tabs that want the player's attention. Not saved.
#include "data/LevelDataModel.h"

#include <memory>

namespace Quaverly::Keyfall {

struct SessionDataModel {
    std::shared_ptr<LevelDataModel> currentLevel;  // the level being played or prepared
    std::shared_ptr<LevelDataModel> lastLevel;     // offered for replay on the home screen
    std::shared_ptr<LevelDataModel> currentLevelOnline;
    bool needAttentionAchievement = false;  // an achievement unlocked since the list was last shown
    bool needAttentionSongList = false;     // new songs unlocked since the song list was last shown
};

}  // namespace Quaverly::Keyfall
