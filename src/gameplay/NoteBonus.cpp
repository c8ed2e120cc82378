#include "gameplay/NoteBonus.h"

#include "achievements/AchievementHelper.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/NoteTouchEffectManagement.h"

namespace Quaverly::Keyfall {

NoteBonus::NoteBonus(std::string name) : NoteSimple(std::move(name)) {
    // Takes its tile's data and run index, so it can be told which tile it came with.
    isBonus = false;
}

void NoteBonus::Press(const TouchCover* touch) {
    if (!AcceptPress(touch)) return;
    KeyfallGamePlay* run = InGameUIController::Exists() ? InGameUIController::Instance().gameplay : nullptr;
    if (run) run->ProcessBonusTile(*this);
    DiamondEffectController::Instance().PlayEffect(tf.TransformPoint({136.0f, 240.0f, 0.0f}));
    EffectWhenFinish();
    if (!run || !run->isListenThisSong) AchievementHelper::Instance().LogAchievement("pickDiamondInGame", 1);
}

}  // namespace Quaverly::Keyfall
