#include "gameplay/InGameUIController.h"

#include "achievements/AchievementHelper.h"
#include "core/Tween.h"
#include "gameplay/KeyfallGamePlay.h"
#include "gameplay/MidiPlayer.h"
#include "platform/Device.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "progression/AnalyticsHelper.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace Quaverly::Keyfall {
using namespace Utils;

namespace {
std::string Lower(const std::string& s) {
    std::string out = s;
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}
constexpr int32_t FIELD_COLUMNS_WIDTH = 4 * 272;
}  // namespace

InGameUIController::InGameUIController() {
    noteCamera.node.SetParent(&cameraRig);
    poolRoot.shown = false;
    screenTouchPos.SetParent(&lineRoot);
    tileMarks[0].name = "tileMark0";
    tileMarks[1].name = "tileMark1";
    tileMarks[0].SetParent(&lineRoot);
    tileMarks[1].SetParent(&lineRoot);
    tileMarks[0].localPosition = {0.0f, static_cast<float>(ROW_FIELD_LENGTH), 0.0f};
    touchEffect.node.shown = true;
    listNoteActive.reserve(200);
    listBonusTiles.reserve(8);
    // The background covers the columns at every height the camera can reach.
    background.node = &lineRoot;
    background.size = {static_cast<float>(FIELD_COLUMNS_WIDTH), 1.0e9f};
    background.offset = {static_cast<float>(FIELD_COLUMNS_WIDTH) * 0.5f, 0.0f};
    RefreshScreenRatio();
    noteTouchEffect = std::make_unique<NoteTouchEffectManagement>(&noteCamera, &touchEffect);
    startTile = std::make_unique<NoteStart>("start");
    startObj = startTile.get();
    startObj->SetupInPool(&poolRoot);
    touchAreas.Add(&startObj->box);
}

InGameUIController::~InGameUIController() {
    StopSequences();
    for (auto& t : markTasks)
        if (Engine::Exists()) Scheduler::Main().Stop(t);
    if (TweenManager::Exists()) TweenManager::Instance().StopAll(this);
}

void InGameUIController::RefreshScreenRatio() {
    const IDevice& device = Device::Current();
    screenWidth = static_cast<float>(std::max(1, device.ScreenWidth()));
    screenHeight = static_cast<float>(std::max(1, device.ScreenHeight()));
    screenRatioCurrent = screenWidth / screenHeight;
    scale = screenRatioDefault / screenRatioCurrent;
    noteCamera.aspect = screenRatioCurrent;
    // A row is 2.5 world units on 9:16; on other aspects the columns keep filling the width.
    const float fieldToWorld = ROW_WORLD_LENGTH / static_cast<float>(ROW_FIELD_LENGTH) / scale;
    lineRoot.localScale = {fieldToWorld, fieldToWorld, 1.0f};
    lineRoot.localPosition = {-static_cast<float>(FIELD_COLUMNS_WIDTH) * fieldToWorld * 0.5f, -FieldCamera::HALF_HEIGHT,
                              0.0f};
    const float rig = fieldToWorld / scale;
    cameraRig.localScale = {rig, rig, 1.0f};
}

NoteSimple* InGameUIController::MakeNote(bool longNote, const std::string& name) {
    std::unique_ptr<NoteSimple> note;
    if (longNote) {
        auto multi = std::make_unique<NoteMulti>(name);
        multi->touchKeepEffect = noteTouchEffect.get();
        note = std::move(multi);
    } else {
        note = std::make_unique<NoteSimple>(name);
    }
    note->isLongNote = longNote;
    note->SetupInPool(&poolRoot);
    touchAreas.Add(&note->box);
    NoteSimple* raw = note.get();
    ownedNotes.push_back(std::move(note));
    return raw;
}

void InGameUIController::Setup(KeyfallGamePlay& run) {
    gameplay = &run;
    if (ownedNotes.empty()) {
        for (int32_t i = 0; i < maxCacheDefault; ++i) {
            poolNoteSimple.push_back(MakeNote(false, "simple_" + std::to_string(i)));
            poolNoteMulti.push_back(static_cast<NoteMulti*>(MakeNote(true, "multi_" + std::to_string(i))));
        }
    }
    const int32_t column = static_cast<int32_t>(GameRandom::Engine()() % 4u);
    startObj->tf.SetParent(&lineRoot);
    startObj->tf.localScale = {1.0f, 1.0f, 1.0f};
    startObj->tf.localPosition = {static_cast<float>(column * tileWidth), 0.0f, 0.0f};
    startObj->indexColumn = column;
}

void InGameUIController::StopSequences() {
    if (Engine::Exists())
        for (auto& t : sequenceTasks) Scheduler::Main().Stop(t);
    sequenceTasks.clear();
    if (cameraTween && TweenManager::Exists()) TweenManager::Instance().Stop(TweenId{cameraTween});
    cameraTween = 0;
    missedNote = nullptr;
}

void InGameUIController::ResetForNewGame() {
    // A loss sequence of the previous run would move the camera of this one.
    StopSequences();
    noteCamera.node.localPosition = {};
    oldPos = newPos = cacheDeltaMove = {};
    startObj->ResetForNewGame();
    for (NoteSimple* note : listNoteActive) PushToPool(note);
    for (auto& bonus : listBonusTiles) touchAreas.Remove(&bonus->box);
    listBonusTiles.clear();
    gameStarted = false;
    listNoteActive.clear();
    dicTouchCover.clear();
    // Holds point at tiles that just went back to their pools.
    for (auto& [finger, multi] : dicTouch) multi->OnKeepTouchEnd();
    dicTouch.clear();
    if (!noteTouchEffect) noteTouchEffect = std::make_unique<NoteTouchEffectManagement>(&noteCamera, &touchEffect);
    noteTouchEffect->OnGameReset();
}

void InGameUIController::PushToPool(NoteSimple* note) {
    if (!note) return;
    note->Reset();
    if (note->isLongNote) poolNoteMulti.push_back(static_cast<NoteMulti*>(note));
    else poolNoteSimple.push_back(note);
}

void InGameUIController::CreateNewNote(const TileData& data, Vector3 spawnPos, int32_t tileIndex, int32_t column,
                                       int32_t height, bool withBonusTile, BonusType bonusType) {
    NoteSimple* note = nullptr;
    if (data.type == TileType::LongNote) {
        if (!poolNoteMulti.empty()) {
            note = poolNoteMulti.front();
            poolNoteMulti.pop_front();
        } else {
            note = MakeNote(true, "multi_buffer");
        }
    } else if (!poolNoteSimple.empty()) {
        note = poolNoteSimple.front();
        poolNoteSimple.pop_front();
    } else {
        note = MakeNote(false, "simple_buffer");
    }
    note->Setup(data, spawnPos, tileIndex, column, height);
    std::erase(listNoteActive, note);
    listNoteActive.push_back(note);

    if (withBonusTile) {
        auto bonus = std::make_unique<NoteBonus>("bonus");
        bonus->bonusType = bonusType;
        bonus->SetupInPool(&poolRoot);
        int32_t bonusColumn = column - 2;
        if (bonusColumn < 0) bonusColumn = column + 2;
        bonus->Setup(data, spawnPos, tileIndex, bonusColumn, height);
        touchAreas.Add(&bonus->box);
        listBonusTiles.push_back(std::move(bonus));
    }
}

NoteSimple* InGameUIController::GetLastNoteGenerate() {
    if (listNoteActive.empty()) {
        Log::Warning("No tile is on the field yet");
        return nullptr;
    }
    return listNoteActive.back();
}

float InGameUIController::BottomLine() const {
    const Vector3 cam = noteCamera.node.WorldPosition();
    const Vector3 bottomRight{cam.x + noteCamera.HalfWidth(), cam.y - FieldCamera::HALF_HEIGHT, 0.0f};
    return screenTouchPos.InverseTransformPoint(bottomRight).y;
}

float InGameUIController::TopLine() const {
    const Vector3 cam = noteCamera.node.WorldPosition();
    return screenTouchPos.InverseTransformPoint({cam.x, cam.y + FieldCamera::HALF_HEIGHT, 0.0f}).y;
}

Utils::Vector2 InGameUIController::FieldToScreen(Vector3 field, float w, float h) const {
    return noteCamera.WorldToScreenPoint(lineRoot.TransformPoint(field), w, h);
}

Vector3 InGameUIController::ScreenToField(Utils::Vector2 pixels, float w, float h) const {
    return screenTouchPos.InverseTransformPoint(noteCamera.ScreenToWorldPoint(pixels, w, h));
}

Vector3 InGameUIController::ScreenToField(Utils::Vector2 pixels) const {
    return ScreenToField(pixels, screenWidth, screenHeight);
}

Utils::Vector2 InGameUIController::FieldToScreen(Vector3 field) const {
    return FieldToScreen(field, screenWidth, screenHeight);
}

Vector3 InGameUIController::TouchToWorld(const TouchCover& touch) const {
    return noteCamera.ScreenToWorldPoint({touch.position.x, touch.position.y}, screenWidth, screenHeight);
}

Vector3 InGameUIController::TouchToField(const TouchCover& touch) const {
    return screenTouchPos.InverseTransformPoint(TouchToWorld(touch));
}

NoteSimple* InGameUIController::FirstClickableNote() const {
    for (NoteSimple* note : listNoteActive)
        if (note->isClickable) return note;
    return nullptr;
}

bool InGameUIController::IsLossSequenceRunning() const {
    if (!Engine::Exists()) return false;
    for (const auto& t : sequenceTasks)
        if (Scheduler::Main().IsRunning(t)) return true;
    return false;
}

int32_t InGameUIController::StartColumn() const { return startObj->indexColumn; }

void InGameUIController::MoveCameraDown(float cameraDistance, float duration) {
    if (cameraTween) TweenManager::Instance().Stop(TweenId{cameraTween});
    const float from = noteCamera.node.localPosition.y;
    cameraTween = TweenManager::Instance()
                      .Start(from, from - cameraDistance, duration, Ease::OutQuad,
                             [this](float y) { noteCamera.node.localPosition.y = y; }, [this] { cameraTween = 0; }, this)
                      .id;
}

void InGameUIController::ProcessUpdate(float speed) {
    oldPos = noteCamera.node.localPosition;
    const float rig = cameraRig.WorldScale().y;
    const float worldMove = speed * Engine::Instance().GetClock().SmoothDeltaTime();
    noteCamera.node.localPosition.y += rig != 0.0f ? worldMove / rig : 0.0f;
    newPos = noteCamera.node.localPosition;
    cacheDeltaMove = newPos - oldPos;
    const float b = BottomLine();
    const bool listen = gameplay && gameplay->isListenThisSong;

    for (NoteSimple* note : listNoteActive) {
        if (note->isFinish) continue;
        if (!(b > note->GetTopHeightForPass())) break;
        if (!listen) {
            if (gameplay) gameplay->ChangeStatusToGameOver();
            sequenceTasks.push_back(Scheduler::Main().Start(C_GameOverByMiss(note)));
            return;
        }
        auto finger0 = dicTouchCover.find(0);
        note->Press(finger0 != dicTouchCover.end() ? &finger0->second : nullptr);
        if (note->isLongNote) static_cast<NoteMulti*>(note)->OnShowUIWhenPress({0.0f, 0.0f, 0.0f});
    }

    std::vector<NoteSimple*> recycled;
    for (NoteSimple* note : listNoteActive) {
        if (!note->isFinish) continue;
        if (!(b > note->GetTopHeightForReset())) break;
        recycled.push_back(note);
    }
    for (NoteSimple* note : recycled) {
        std::erase(listNoteActive, note);
        // A finger still on a tile that left the screen must not hold its next use.
        for (auto it = dicTouch.begin(); it != dicTouch.end();) {
            if (it->second == note) {
                it->second->OnKeepTouchEnd();
                it = dicTouch.erase(it);
            } else {
                ++it;
            }
        }
        PushToPool(note);
        if (gameplay) gameplay->GenerateNextTile();
    }

    for (NoteSimple* note : listNoteActive)
        if (note->isLongNote) static_cast<NoteMulti*>(note)->Update();
}

void InGameUIController::OnProcessInputControl() {
    if (!canTouch) return;
    const auto& touches = Engine::Instance().GetInput().Touches();
    for (const Touch& t : touches) {
        auto [it, inserted] = dicTouchCover.try_emplace(t.fingerId, TouchCover(t.fingerId));
        it->second.position = {t.position.x, t.position.y, 0.0f};
        it->second.phase = t.phase;
        // A copy: handling may drop the finger's entry.
        TouchCover cover = it->second;
        ProcessControlTouch(cover);
    }
    if (touches.empty()) dicTouchCover.try_emplace(0, TouchCover(0));
}

bool InGameUIController::CanTouchNote(const NoteSimple* note) const {
    const auto count = static_cast<int64_t>(listNoteActive.size());
    int64_t j = -1;
    for (int64_t i = 0; i < count; ++i)
        if (listNoteActive[static_cast<size_t>(i)]->isClickable) {
            j = i;
            break;
        }
    if (j < 0) return false;
    const NoteSimple* first = listNoteActive[static_cast<size_t>(j)];
    if (first == note) return true;
    if (!first->IsDual()) return false;
    auto at = [&](int64_t i) { return i >= 0 && i < count ? listNoteActive[static_cast<size_t>(i)] : nullptr; };
    if (j == 0) return at(1) == note;
    if (j == count - 1) return at(j - 1) == note;
    return at(j - 1) == note || at(j + 1) == note;
}

bool InGameUIController::CheckGameOver(const TouchCover& touch) const {
    const Vector3 p = TouchToField(touch);
    if (p.y <= startObj->Y() + 480.0f) return false;
    const size_t n = std::min<size_t>(6, listNoteActive.size());
    for (size_t i = 0; i < n; ++i) {
        const NoteSimple* note = listNoteActive[i];
        if (p.y >= note->Y() && p.y <= note->Y() + static_cast<float>(note->height))
            return !(p.x >= note->X() && p.x <= note->X() + static_cast<float>(tileWidth));
    }
    return false;
}

void InGameUIController::ProcessControlTouch(TouchCover& touch) {
    if (!gameStarted) return;
    switch (touch.phase) {
        case TouchPhase::Moved:
        case TouchPhase::Stationary: OnHoldTouch(touch); return;
        case TouchPhase::Ended:
        case TouchPhase::Canceled: ResetTouch(touch); return;
        case TouchPhase::Began: break;
    }
    if (!gameplay) return;
    using State = KeyfallGamePlay::GameState;
    const Vector3 world = TouchToWorld(touch);
    const auto hits = touchAreas.HitAll(world);
    if (!hits.empty()) {
        // Touch areas of neighbouring tiles overlap; the tile the touch may press wins over one
        // that would ignore it, otherwise the nearest decides.
        auto acts = [&](const NoteSimple* note) {
            const std::string name = Lower(note->Name());
            if (name.find("start") != std::string::npos) return gameplay->currentState != State::Playing && note->isClickable;
            if (name.find("bonus") != std::string::npos) return note->isClickable;
            return note->isClickable && CanTouchNote(note);
        };
        NoteSimple* hit = static_cast<NoteSimple*>(hits.front()->owner);
        for (TouchArea* area : hits)
            if (acts(static_cast<NoteSimple*>(area->owner))) {
                hit = static_cast<NoteSimple*>(area->owner);
                break;
            }
        const std::string name = Lower(hit->Name());
        if (gameplay->currentState != State::Playing && name.find("start") != std::string::npos) hit->Press(&touch);
        State state = gameplay->currentState;
        if (state == State::Continue) {
            gameplay->StartGame();
            state = gameplay->currentState;
        }
        if (state == State::Playing || state == State::AutoPlay) {
            if (name.find("simple_") != std::string::npos) {
                if (CanTouchNote(hit)) hit->Press(&touch);
            } else if (name.find("multi_") != std::string::npos) {
                if (CanTouchNote(hit)) {
                    const bool wasClickable = hit->isClickable;
                    hit->Press(&touch);
                    // Only the press that just happened shows its filling from the touch.
                    if (wasClickable) static_cast<NoteMulti*>(hit)->OnShowUIWhenPress(TouchToField(touch));
                }
            } else if (name.find("bonus") != std::string::npos) {
                hit->Press(nullptr);
            }
        }
        return;
    }
    if (!background.Contains(world)) return;
    const State state = gameplay->currentState;
    if (state == State::Playing || state == State::AutoPlay) {
        if (CheckGameOver(touch)) sequenceTasks.push_back(Scheduler::Main().Start(GameOverByPressWrong(touch)));
    } else if (state == State::Continue) {
        gameplay->StartGame();
    }
}

void InGameUIController::CacheTouchForNote(const TouchCover& touch, NoteMulti* multi) {
    dicTouch[touch.fingerId] = multi;
}

void InGameUIController::OnHoldTouch(TouchCover& touch) {
    auto it = dicTouch.find(touch.fingerId);
    if (it == dicTouch.end()) return;
    NoteMulti* multi = it->second;
    if (multi->isMoveComplete) ResetTouch(touch);
    multi->OnKeepTouch();
    multi->IncreaseActiveHeight(cacheDeltaMove.y);
}

void InGameUIController::ResetTouch(TouchCover& touch) {
    const int32_t finger = touch.fingerId;
    auto it = dicTouch.find(finger);
    if (it != dicTouch.end()) {
        it->second->OnKeepTouchEnd();
        dicTouch.erase(it);
    }
    dicTouchCover.erase(finger);
}

void InGameUIController::GenerateNoteDie(const TouchCover& touch) {
    const Vector3 p = TouchToField(touch);
    auto mark = std::make_unique<NoteDie>();
    mark->node.SetParent(&lineRoot);
    mark->node.localScale = {1.0f, 1.0f, 1.0f};
    int32_t markHeight = NoteSimple::SHORT_TILE_HEIGHT;
    // Without a tile at that height the mark is centred on the touch.
    float y = p.y - static_cast<float>(markHeight) * 0.5f, z = 0.0f;
    for (auto it = listNoteActive.rbegin(); it != listNoteActive.rend(); ++it) {
        const NoteSimple* note = *it;
        if (p.y >= note->Y() && p.y <= note->Y() + static_cast<float>(note->height)) {
            y = note->Y();
            z = note->tf.localPosition.z;
            markHeight = note->height;
            break;
        }
    }
    const int32_t column = std::clamp(static_cast<int32_t>(std::floor(p.x / static_cast<float>(tileWidth))), 0,
                                      TILE_COLUMN - 1);
    mark->node.localPosition = {static_cast<float>(column * tileWidth), y, z};
    mark->Setup(markHeight);
    NoteDie* raw = mark.get();
    dieMarks.push_back(std::move(mark));
    markTasks.push_back(Scheduler::Main().Start(C_DestroyDieMark(raw)));
}

Task InGameUIController::C_DestroyDieMark(NoteDie* mark) {
    co_await WaitSeconds(2.0);
    std::erase_if(dieMarks, [mark](const std::unique_ptr<NoteDie>& m) { return m.get() == mark; });
}

Task InGameUIController::GameOverByPressWrong(TouchCover touch) {
    AchievementHelper::Instance().LogAchievement("totalMiss", 1);
    if (gameplay) gameplay->ChangeStatusToGameOver();
    GenerateNoteDie(touch);
    MidiPlayer::Instance().PlayPianoNote(PIANO_NOTE_GAME_OVER, -1.0f);
    co_await WaitSeconds(MISS_NOTE_WAIT);
    if (listNoteActive.size() > 1) {
        NoteSimple* tile = FirstClickableNote();
        if (!tile) tile = listNoteActive.front();
        tile->ResetClickable();
        MoveCameraDown((BottomLine() - tile->Y()) * scale, CAMERA_MOVE_SECONDS);
        co_await WaitSeconds(0.8);
    }
    if (gameplay) gameplay->ProcessGameOverEvent();
}

Task InGameUIController::C_GameOverByMiss(NoteSimple* note) {
    missedNote = note;
    MidiPlayer::Instance().PlayPianoNote(PIANO_NOTE_GAME_OVER, -1.0f);
    co_await WaitSeconds(MISS_NOTE_WAIT);
    MoveCameraDown(static_cast<float>(note->GetDistanceAcceptPass()) * scale, CAMERA_MOVE_SECONDS);
    co_await WaitSeconds(0.4);
    sequenceTasks.push_back(Scheduler::Main().Start(C_Blink(note)));
    co_await WaitSeconds(0.5);
    note->ResetClickable();
    if (gameplay) gameplay->ProcessGameOverEvent();
}

Task InGameUIController::C_Blink(NoteSimple* note) {
    note->tf.shown = true;
    for (int i = 0; i < 8; ++i) {
        co_await WaitSeconds(0.1);
        note->tf.shown = !note->tf.shown;
    }
    missedNote = nullptr;
}

void InGameUIController::PlayAutoGame() {
    if (!gameplay) return;
    gameplay->isListenThisSong = true;
    AnalyticsHelper::Instance().LogClickItem("Auto Play");
    startObj->tf.shown = false;
    gameplay->StartGame();
}

void InGameUIController::Update() {
    // Finished timed tasks are forgotten so the lists stay short over a long run.
    if (!Engine::Exists()) return;
    auto& scheduler = Scheduler::Main();
    std::erase_if(sequenceTasks, [&](const TaskHandle& t) { return !scheduler.IsRunning(t); });
    std::erase_if(markTasks, [&](const TaskHandle& t) { return !scheduler.IsRunning(t); });
}

}  // namespace Quaverly::Keyfall
