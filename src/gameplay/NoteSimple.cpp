#include "gameplay/NoteSimple.h"

#include "achievements/AchievementHelper.h"
#include "core/Tween.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/MidiPlayer.h"

#include <algorithm>

namespace Quaverly::Keyfall {
using namespace Utils;

namespace {
KeyfallGamePlay* Run() { return InGameUIController::Exists() ? InGameUIController::Instance().gameplay : nullptr; }
}  // namespace

NoteSimple::NoteSimple(std::string name) : tf(std::move(name)), sprite("sprite") {
    sprite.SetParent(&tf);
    box.node = &tf;
    box.owner = this;
    box.size = {static_cast<float>(BASE_COLLIDER_WIDTH), static_cast<float>(BASE_COLLIDER_HEIGHT)};
    box.offset = colliderOffset;
}

NoteSimple::~NoteSimple() { StopFades(); }

void NoteSimple::SetupInPool(SceneNode* rootPool) {
    poolRoot = rootPool;
    Reset();
}

void NoteSimple::Setup(const TileData& tile, Vector3 spawnPos, int32_t index, int32_t column, int32_t tileHeight) {
    (void)tileHeight;
    if (!isBonus) {
        data = tile;
        tileIndex = index;
    }
    indexColumn = column;
    auto& field = InGameUIController::Instance();
    tf.SetParent(&field.lineRoot);
    tf.localScale = {1.0f, 1.0f, 1.0f};
    tf.localPosition = {static_cast<float>(column * InGameUIController::tileWidth),
                        spawnPos.y + static_cast<float>(field.fixStartHeight), 0.0f};
    if (data.type != TileType::Normal) return;
    SetupCollider(static_cast<float>(BASE_COLLIDER_HEIGHT), 200.0f);
    height = SHORT_TILE_HEIGHT;
    isClickable = true;
    isFinish = false;
    StopFades();
    sprite.opacity = 1.0f;
}

void NoteSimple::SetupCollider(float baseHeight, float extraBase) {
    const KeyfallGamePlay* run = Run();
    const float r = run ? run->speedRatio : 1.0f;
    float width = static_cast<float>(BASE_COLLIDER_WIDTH);
    float extra = 0.0f;
    if (r > 0.0f) {
        extra = std::min((r - 1.0f) * 240.0f, 240.0f) + extraBase;
        width = r < MAX_COLLIDER_EXPAND ? r * static_cast<float>(BASE_COLLIDER_WIDTH)
                                        : static_cast<float>(BASE_COLLIDER_WIDTH) * MAX_COLLIDER_EXPAND;
    }
    box.size = {width, extra + baseHeight};
    box.offset = {colliderOffset.x, colliderOffset.y + extra * 0.25f};
}

void NoteSimple::Reset() {
    tf.SetParent(poolRoot);
    tf.localScale = {1.0f, 1.0f, 1.0f};
    tf.localPosition = {};
    tf.shown = true;
    isFinish = false;
    isClickable = true;
}

void NoteSimple::Press(const TouchCover* touch) {
    if (!AcceptPress(touch)) return;
    PlayAndScore(touch, static_cast<float>(height));
    EffectWhenFinish();
}

bool NoteSimple::AcceptPress(const TouchCover* touch) {
    if (touch) touchCover = *touch;
    if (!isClickable) return false;
    isClickable = false;
    isFinish = true;
    return true;
}

void NoteSimple::PlayAndScore(const TouchCover* touch, float hitHeight) {
    KeyfallGamePlay* run = Run();
    MidiPlayer::Instance().PlayPianoNotes(data.notes, run ? run->speedRatio : 1.0f, true, data.soundDelay);
    if (run) {
        run->IncreaseAndShowScore(1);
        run->TileFinished();
        run->RecordHit(X() + TILE_HALF_WIDTH, Y() + hitHeight * 0.5f, touch ? &touch->position : nullptr, IsDual());
    }
    if (!run || !run->isListenThisSong) AchievementHelper::Instance().LogAchievement("totalNoteHit", 1);
}

void NoteSimple::EffectWhenFinish() { FadeBody(0.1f, 0.1f); }

float NoteSimple::GetTopHeightForPass() const {
    const KeyfallGamePlay* run = Run();
    if (run && run->isListenThisSong) return Y() - 200.0f;
    return Y() + static_cast<float>(GetDistanceAcceptPass());
}

void NoteSimple::StopFades() {
    if (TweenManager::Exists()) TweenManager::Instance().StopAll(this);
}

void NoteSimple::FadeBody(float to, float duration) {
    TweenManager::Instance().Start(sprite.opacity, to, duration, Ease::Linear, [this](float v) { sprite.opacity = v; },
                                   nullptr, this);
}

}  // namespace Quaverly::Keyfall
