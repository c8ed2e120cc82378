#include "gameplay/NoteStart.h"

#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "progression/AnalyticsHelper.h"

namespace Quaverly::Keyfall {
using namespace Utils;

NoteStart::NoteStart(std::string name) : NoteSimple(std::move(name)) {
    height = SHORT_TILE_HEIGHT;
    box.size = {static_cast<float>(BASE_COLLIDER_WIDTH), static_cast<float>(BASE_COLLIDER_HEIGHT)};
    box.offset = colliderOffset;
}

void NoteStart::Press(const TouchCover* touch) {
    if (touch) touchCover = *touch;
    if (!isClickable) {
        // A tap while the tile still loads is kept: the run starts as soon as it is ready.
        if (IsLoading()) pressPending = true;
        return;
    }
    pressPending = false;
    KeyfallGamePlay* run = InGameUIController::Exists() ? InGameUIController::Instance().gameplay : nullptr;
    if (run) run->StartGame();
    isClickable = false;
    tf.shown = false;
    std::string songName;
    if (run && run->currentLevelData) songName = run->currentLevelData->songData.name;
    AnalyticsHelper::Instance().LogSongstart(songName);
}

void NoteStart::ResetForNewGame() {
    tf.shown = true;
    sprite.opacity = 1.0f;
    isClickable = true;
    isFinish = false;
    pressPending = false;
}

void NoteStart::SetLoading(bool show) {
    isClickable = !show;
    textStart.shown = !show;
    loadingAnimation.shown = show;
    if (!show && pressPending && tf.shown) Press(nullptr);
}

}  // namespace Quaverly::Keyfall
