#include "gameplay/NoteMulti.h"

#include "core/Tween.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/NoteTouchEffectManagement.h"

#include <algorithm>

namespace Quaverly::Keyfall {
using namespace Utils;

namespace {
KeyfallGamePlay* Run() { return InGameUIController::Exists() ? InGameUIController::Instance().gameplay : nullptr; }
}  // namespace

std::unordered_map<int32_t, std::string>& NoteMulti::listScoreText() {
    static std::unordered_map<int32_t, std::string> texts = [] {
        std::unordered_map<int32_t, std::string> m;
        m.reserve(100);
        return m;
    }();
    return texts;
}

NoteMulti::NoteMulti(std::string name)
    : NoteSimple(std::move(name)), headSprite("head"), tailSprite("tail"), bgSprite("bg"), objActive("active"),
      scoreLabelNode("score") {
    isLongNote = true;
    // The touch area covers the lower part of a long tile.
    colliderOffset = {136.0f, 350.0f};
    for (SceneNode* n : {&headSprite, &tailSprite, &bgSprite, &objActive, &scoreLabelNode}) n->SetParent(&tf);
    objActive.shown = false;
    lbScoreLabel.shown = false;
    blinkEffect.shown = false;
}

NoteMulti::~NoteMulti() = default;

void NoteMulti::Setup(const TileData& tile, Vector3 spawnPos, int32_t index, int32_t column, int32_t tileHeight) {
    NoteSimple::Setup(tile, spawnPos, index, column, tileHeight);
    auto& texts = listScoreText();
    auto it = texts.find(data.score);
    if (it == texts.end()) {
        std::string text(1, '+');
        text += std::to_string(data.score);
        it = texts.emplace(data.score, std::move(text)).first;
    }
    lbScoreLabel.text = it->second;
    lbScoreLabel.opacity = 1.0f;
    lbScoreLabel.shown = false;
    sprite43Ratio = InGameUIController::scale <= 0.8f;
    height = tileHeight;
    SetupCollider(700.0f, 100.0f);
    // Integer part of height / 4.8, exactly: float division lands just below whole results (480 -> 99).
    sprite.localScale.y = static_cast<float>(static_cast<int64_t>(height) * 10 / 48);
    scoreLabelNode.localPosition = {40.0f, static_cast<float>(height), 0.0f};
    objActive.shown = false;
    spriteHead = HEAD_IDLE;
    cacheYHeight = 0.0f;
    isClickable = true;
    isFinish = false;
    isMoveComplete = false;
    isActiveAuto = false;
    StopFades();
    bgSprite.shown = true;
    sprite.opacity = 1.0f;
}

void NoteMulti::Reset() {
    NoteSimple::Reset();
    blinkEffect.shown = false;
    blinkPlaying = false;
}

void NoteMulti::Press(const TouchCover* touch) {
    if (!AcceptPress(touch)) return;
    isMoveComplete = false;
    if (touch && InGameUIController::Exists()) InGameUIController::Instance().CacheTouchForNote(*touch, this);
    // The hit shows at most 480 units up a long tile, where the finger is.
    PlayAndScore(touch, std::min(static_cast<float>(height), 480.0f));
    // The head is pressed, not the tile finished: the hold goes on, so no finishing effect yet.
    const KeyfallGamePlay* run = Run();
    const bool listen = run && run->isListenThisSong;
    if (listen) isActiveAuto = true;
    blinkEffect.shown = true;
    blinkPlaying = true;
    if (!listen && touch && touchKeepEffect) touchKeepEffect->OnTouchDown(this, *touch);
}

void NoteMulti::OnShowUIWhenPress(Vector3 posTouch) {
    cacheYHeight = std::max(posTouch.y + 160.0f - Y(), 320.0f);
    SetupActiveHeight();
    objActive.shown = true;
}

void NoteMulti::SetupActiveHeight() {
    const float a = std::min(cacheYHeight, static_cast<float>(height));
    tailSprite.localScale.y = a / 4.8f - 10.0f / InGameUIController::scale;
    headSprite.localPosition.y = a - 48.0f / InGameUIController::scale;
}

void NoteMulti::IncreaseActiveHeight(float addY) {
    cacheYHeight += addY / InGameUIController::scale;
    if (cacheYHeight >= static_cast<float>(height)) {
        spriteHead = HEAD_COMPLETE;
        SetupActiveHeight();
        OnReleaseTouch();
    } else {
        SetupActiveHeight();
    }
}

void NoteMulti::OnReleaseTouch() {
    if (isMoveComplete) return;
    isMoveComplete = true;
    lbScoreLabel.shown = true;
    if (KeyfallGamePlay* run = Run()) {
        run->IncreaseAndShowScore(data.score - 1);
        // Held to its end: a burst where the filling arrived.
        if (spriteHead == HEAD_COMPLETE) run->RecordHit(X() + TILE_HALF_WIDTH, Y() + static_cast<float>(height), nullptr, true, false);
    }
    EffectWhenFinish();
    blinkPlaying = false;
    blinkEffect.shown = false;
}

void NoteMulti::EffectWhenFinish() {
    bgSprite.shown = false;
    objActive.shown = false;
    FadeBody(0.25f, 0.1f);
    TweenManager::Instance().Start(lbScoreLabel.opacity, 0.1f, 0.5f, Ease::Linear,
                                   [this](float v) { lbScoreLabel.opacity = v; }, nullptr, this);
}

void NoteMulti::OnKeepTouchEnd() {
    blinkPlaying = false;
    blinkEffect.shown = false;
    if (touchKeepEffect) touchKeepEffect->OnTouchUp(this);
}

void NoteMulti::Update() {
    if (isActiveAuto && !isMoveComplete && InGameUIController::Exists())
        IncreaseActiveHeight(InGameUIController::Instance().cacheDeltaMove.y);
}

float NoteMulti::FillHeight() const { return std::min(cacheYHeight, static_cast<float>(height)); }

}  // namespace Quaverly::Keyfall
