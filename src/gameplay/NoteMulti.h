#pragma once
// The long tile: pressed once, then held while its filling grows with the field's scroll; a
// full hold adds the rest of its score.
#include "gameplay/NoteSimple.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Quaverly::Keyfall {

class NoteTouchEffectManagement;

class NoteMulti : public NoteSimple {
public:
    static constexpr int32_t MAX_COLLIDER_ADDITIONAL_SIZE = 240;
    static constexpr int32_t HEAD_IDLE = 0;
    static constexpr int32_t HEAD_COMPLETE = 1;

    explicit NoteMulti(std::string name = "multi");
    ~NoteMulti() override;

    SceneNode headSprite;
    SceneNode tailSprite;  // the filling; its localScale.y grows while held
    SceneNode bgSprite;
    Widget blinkEffect;    // looping animation while held
    bool blinkPlaying = false;
    NoteTouchEffectManagement* touchKeepEffect = nullptr;
    bool sprite43Ratio = false;  // background for screens of 3:4 and wider in use
    int32_t spriteHead = HEAD_IDLE;  // which head image is shown
    SceneNode objActive;   // the pressed look
    float cacheYHeight = 0.0f;  // how far the filling has grown, in field units
    bool isMoveComplete = false;
    bool isActiveAuto = false;
    Label lbScoreLabel;
    SceneNode scoreLabelNode;
    static std::unordered_map<int32_t, std::string>& listScoreText();

    void Setup(const TileData& tile, Vector3 spawnPos, int32_t index, int32_t column, int32_t tileHeight) override;
    void Reset() override;
    void Press(const TouchCover* touch) override;
    void OnReleaseTouch() override;
    void EffectWhenFinish() override;
    int32_t GetDistanceAcceptPass() const override { return 700; }

    // Right after a press, with the touch in field coordinates.
    void OnShowUIWhenPress(Vector3 posTouch);
    void SetupActiveHeight();
    // Every frame while held, with the field camera's movement of the frame (camera units).
    void IncreaseActiveHeight(float addY);
    // The finger lifts.
    void OnKeepTouchEnd();
    // Per-frame step (listen mode fills a pressed tile by itself).
    void Update();

    // ----- read access -----
    // Height of the drawn filling in field units (min(cacheYHeight, height)).
    float FillHeight() const;
    float ScoreLabelOpacity() const { return lbScoreLabel.opacity; }
};

}  // namespace Quaverly::Keyfall
