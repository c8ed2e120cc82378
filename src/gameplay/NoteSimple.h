#pragma once
// Tile objects of the note field. NoteSimple is the short tile and the base of every tile kind:
// it lays itself out for a TileData, owns its touch area (growing with the run's speedRatio),
// knows when it counts as passed and what a press does.
#include "gameplay/Scene.h"
#include "levels/TileData.h"
#include "platform/Input.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Quaverly::Keyfall {

// One touch the field follows: phase, screen position (pixels, z = 0) and finger id.
struct TouchCover {
    Utils::TouchPhase phase = Utils::TouchPhase::Canceled;
    Vector3 position;
    int32_t fingerId = 0;
    TouchCover() = default;
    explicit TouchCover(int32_t finger) : fingerId(finger) {}
};

class NoteSimple {
public:
    static constexpr int32_t BASE_COLLIDER_WIDTH = 322;
    static constexpr int32_t BASE_COLLIDER_HEIGHT = 480;
    static constexpr float MAX_COLLIDER_EXPAND = 1.2f;
    static constexpr int32_t SHORT_TILE_HEIGHT = 480;
    // Half a tile's drawn width in field units: the middle of its column.
    static constexpr float TILE_HALF_WIDTH = 136.0f;

    explicit NoteSimple(std::string name = "simple");
    virtual ~NoteSimple();
    NoteSimple(const NoteSimple&) = delete;
    NoteSimple& operator=(const NoteSimple&) = delete;

    // The object's own node: under the field's lineRoot while live, under poolRoot while pooled.
    SceneNode tf;
    SceneNode sprite;  // the body (its opacity fades after a press)
    bool isLongNote = false;
    bool isBonus = false;
    SceneNode* poolRoot = nullptr;
    TileData data;           // a copy of the tile; its notes are the level's shared notes
    int32_t indexColumn = 0;
    int32_t height = SHORT_TILE_HEIGHT;
    bool isClickable = true;
    std::optional<TouchCover> touchCover;  // the touch that pressed it
    bool isFinish = false;
    TouchArea box;
    Utils::Vector2 colliderOffset{136.0f, 240.0f};  // centre of a short tile's body
    int32_t tileIndex = 0;

    void SetupInPool(SceneNode* rootPool);
    // data and tileIndex (unless isBonus), column, node under lineRoot at
    // (column x 272, spawnPos.y + fixStartHeight, 0), then the kind's own layout.
    virtual void Setup(const TileData& tile, Vector3 spawnPos, int32_t index, int32_t column, int32_t tileHeight);

    // Slot order of the tile kinds' own behaviour.
    virtual void Reset();
    virtual void Press(const TouchCover* touch);
    virtual void OnKeepTouch() {}
    virtual void OnReleaseTouch() {}
    virtual void EffectWhenFinish();
    virtual int32_t GetDistanceAcceptPass() const { return 480; }

    // In listen mode y - 200, else y + GetDistanceAcceptPass().
    float GetTopHeightForPass() const;
    float GetTopHeightForReset() const { return Y() + static_cast<float>(height) + 400.0f; }
    void ResetClickable() { isClickable = true; }

    // ----- read access for renderers and bots -----
    float X() const { return tf.localPosition.x; }
    float Y() const { return tf.localPosition.y; }
    bool IsDual() const { return data.subType == TileType::Dual; }
    bool IsShown() const { return tf.ActiveInHierarchy(); }
    float BodyOpacity() const { return sprite.opacity; }
    const std::string& Name() const { return tf.name; }

protected:
    // The common start of a press: keeps the touch, and takes the press only once (false when
    // the tile no longer takes one), marking the tile finished.
    bool AcceptPress(const TouchCover* touch);
    // A tap's sound and score: the tile's notes at the run's speed, one point, the tile counted,
    // the hit shown halfway up `hitHeight` of the tile, and "totalNoteHit" (not while listening).
    void PlayAndScore(const TouchCover* touch, float hitHeight);
    // Touch area for the current speedRatio: base height and extra-height base per kind.
    void SetupCollider(float baseHeight, float extraBase);
    void StopFades();
    void FadeBody(float to, float duration);
};

}  // namespace Quaverly::Keyfall
