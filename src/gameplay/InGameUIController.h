#pragma once
// The note field of a run: four columns of tiles standing still in field units while the camera
// moves up over them. Owns the live tiles (in placement order) and their pools, scrolls the
// camera, detects tiles that pass the screen's bottom untouched, turns the screen's touches
// into presses, holds and releases under the touch-order rule, recognises wrong touches, and
// plays both loss sequences. The run rules (KeyfallGamePlay) place the tiles and own the states.
//
// Field units: column c spans x in [c x 272, (c + 1) x 272]; a tile stands with its bottom edge
// at its y. The bottom line b is the field y of the screen's bottom edge; it is 0 when a run is
// reset, so the start tile's row [0, 480] is the lowest row on screen.
#include "core/MonoSingleton.h"
#include "gameplay/GameplayTypes.h"
#include "gameplay/NoteBonus.h"
#include "gameplay/NoteDie.h"
#include "gameplay/NoteMulti.h"
#include "gameplay/NoteSimple.h"
#include "gameplay/NoteStart.h"
#include "gameplay/NoteTouchEffectManagement.h"
#include "gameplay/Scene.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace Quaverly::Keyfall {

class KeyfallGamePlay;

class InGameUIController : public Utils::Component, public Utils::MonoSingleton<InGameUIController> {
public:
    static inline int32_t PIANO_NOTE_GAME_OVER = 36;
    // screenRatioDefault / screenRatioCurrent: field distances to camera distances.
    static inline float scale = 1.0f;
    static inline int32_t tileWidth = 272;
    // World length of a tile row (484 field units) on a 9:16 screen.
    static constexpr float ROW_WORLD_LENGTH = 2.5f;
    static constexpr int32_t ROW_FIELD_LENGTH = 484;
    static constexpr float MISS_NOTE_WAIT = 0.4f;
    static constexpr float CAMERA_MOVE_SECONDS = 0.5f;

    // ----- scene -----
    FieldCamera noteCamera;
    SceneNode cameraRig{"cameraRig"};  // parent of the camera: one camera unit = `scale` field units
    NoteTouchEffect touchEffect;       // template of the hold effect
    SceneNode poolRoot{"poolRoot"};    // hidden: pooled tiles are neither drawn nor touchable
    SceneNode lineRoot{"lineRoot"};    // the field's coordinate space
    SceneNode screenTouchPos{"screenTouchPos"};
    SceneNode bottomRightLocation{"bottomRightLocation"};
    SceneNode tileMarks[2];            // one row apart, for the run's tileLengthInUnit
    TouchAreaSet touchAreas;
    TouchArea background;              // the field's background as a hit area

    bool gameStarted = false;
    int32_t maxCacheDefault = 12;
    std::deque<NoteMulti*> poolNoteMulti;
    std::deque<NoteSimple*> poolNoteSimple;
    KeyfallGamePlay* gameplay = nullptr;
    Vector3 cacheDeltaMove;                  // camera movement of the last frame (camera units)
    std::vector<NoteSimple*> listNoteActive; // live tiles in placement order (no bonus tiles)
    std::vector<std::unique_ptr<NoteBonus>> listBonusTiles;
    std::unique_ptr<NoteTouchEffectManagement> noteTouchEffect;
    std::map<int32_t, TouchCover> dicTouchCover;
    std::map<int32_t, NoteMulti*> dicTouch;
    NoteStart* startObj = nullptr;
    int32_t fixStartHeight = 1140;
    float screenRatioDefault = 0.5625f;
    float screenRatioCurrent = 0.5625f;
    bool canTouch = true;
    Vector3 oldPos, newPos;
    std::vector<std::unique_ptr<NoteDie>> dieMarks;  // live red marks (each removed 2 s later)

    // Re-reads the device's screen size (aspect, scale, world layout). Done at creation; call
    // again only between runs.
    void RefreshScreenRatio();

    void Setup(KeyfallGamePlay& run);
    void ResetForNewGame();
    void CreateNewNote(const TileData& data, Vector3 spawnPos, int32_t tileIndex, int32_t column, int32_t height,
                       bool withBonusTile, BonusType bonusType);
    // The note placed last; null (with a warning) when the field is empty.
    NoteSimple* GetLastNoteGenerate();
    void ProcessUpdate(float speed);
    void OnProcessInputControl();
    void PlayAutoGame();
    void CacheTouchForNote(const TouchCover& touch, NoteMulti* multi);
    bool CanTouchNote(const NoteSimple* note) const;
    // Whether a touch on the background is a wrong touch.
    bool CheckGameOver(const TouchCover& touch) const;
    void PushToPool(NoteSimple* note);

    // ----- read access for renderers and bots -----
    // Field y of the screen's bottom edge.
    float BottomLine() const;
    // Field y of the screen's top edge.
    float TopLine() const;
    // The camera's local position (camera units; it rises as the field scrolls).
    Vector3 CameraPosition() const { return noteCamera.node.localPosition; }
    // Field point <-> screen pixels (origin bottom left) of a screen of the given size; the
    // visible area is the one of the device's aspect.
    Utils::Vector2 FieldToScreen(Vector3 field, float screenWidth, float screenHeight) const;
    Vector3 ScreenToField(Utils::Vector2 pixels, float screenWidth, float screenHeight) const;
    // The same with the device's screen size.
    Vector3 ScreenToField(Utils::Vector2 pixels) const;
    Utils::Vector2 FieldToScreen(Vector3 field) const;
    // The lowest touchable live tile, or null.
    NoteSimple* FirstClickableNote() const;
    // A loss sequence (miss or wrong touch) is playing.
    bool IsLossSequenceRunning() const;
    // The tile whose miss is being shown (blinking), or null.
    const NoteSimple* MissedNote() const { return missedNote; }
    NoteStart* StartTile() const { return startObj; }
    int32_t StartColumn() const;
    // Every tile object made so far (pooled or live), for drawing tools.
    size_t PooledObjectCount() const { return ownedNotes.size(); }

    void Update() override;
    ~InGameUIController() override;

private:
    friend class Utils::MonoSingleton<InGameUIController>;
    InGameUIController();

    NoteSimple* MakeNote(bool longNote, const std::string& name);
    void ProcessControlTouch(TouchCover& touch);
    void OnHoldTouch(TouchCover& touch);
    void ResetTouch(TouchCover& touch);
    void GenerateNoteDie(const TouchCover& touch);
    Vector3 TouchToWorld(const TouchCover& touch) const;
    Vector3 TouchToField(const TouchCover& touch) const;
    void MoveCameraDown(float cameraDistance, float duration);
    Utils::Task GameOverByPressWrong(TouchCover touch);
    Utils::Task C_GameOverByMiss(NoteSimple* note);
    Utils::Task C_Blink(NoteSimple* note);
    Utils::Task C_DestroyDieMark(NoteDie* mark);
    void StopSequences();

    std::vector<std::unique_ptr<NoteSimple>> ownedNotes;
    std::unique_ptr<NoteStart> startTile;
    std::vector<Utils::TaskHandle> sequenceTasks;
    std::vector<Utils::TaskHandle> markTasks;
    const NoteSimple* missedNote = nullptr;
    uint64_t cameraTween = 0;
    float screenWidth = 720.0f, screenHeight = 1280.0f;  // the device's, at the last refresh
};

}  // namespace Quaverly::Keyfall
