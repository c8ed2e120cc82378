#include "screens/RunBot.h"

#include "gameplay/NoteBonus.h"
#include "gameplay/NoteMulti.h"
#include "gameplay/NoteStart.h"
#include "platform/Engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace Quaverly::Keyfall {
using Utils::TouchPhase;
using Utils::Vector2;
using GameState = KeyfallGamePlay::GameState;

namespace {
constexpr float HALF_COLUMN = 136.0f;
constexpr float SHORT_HALF = 240.0f;
// Where a long tile is first touched, above its bottom edge.
constexpr float LONG_PRESS_HEIGHT = 120.0f;
// Touches stay this far inside the screen's bottom and top.
constexpr float SCREEN_MARGIN = 20.0f;

std::optional<int32_t> ParseIndex(std::string_view text) {
    int32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}
}  // namespace

std::optional<BotPlan> BotPlan::Parse(std::string_view text) {
    if (text == "perfect") return BotPlan{Kind::Perfect, -1};
    if (text == "release-early") return BotPlan{Kind::ReleaseEarly, -1};
    for (auto [prefix, kind] : {std::pair{std::string_view("miss-at="), Kind::MissAt},
                                std::pair{std::string_view("wrong-at="), Kind::WrongAt}}) {
        if (text.substr(0, prefix.size()) != prefix) continue;
        auto index = ParseIndex(text.substr(prefix.size()));
        if (!index) return std::nullopt;
        return BotPlan{kind, *index};
    }
    return std::nullopt;
}

RunBot::RunBot(BotPlan p, TouchSink s) : plan(p), sink(std::move(s)) {
    if (!sink) sink = [](const Utils::Touch& touch) { Utils::Engine::Instance().GetInput().PushEvent(touch); };
}

void RunBot::Reset() {
    for (auto& [id, finger] : fingers) Send(id, finger.position, TouchPhase::Ended);
    fingers.clear();
    touchedTiles.clear();
    touchedBonus.clear();
    startTouched = false;
    mistakeMade = false;
}

void RunBot::Send(int fingerId, Vector2 position, TouchPhase phase) { sink({fingerId, position, phase}); }

int RunBot::Press(Vector2 position, const NoteMulti* hold) {
    // A fresh id for every touch, as a platform gives a new finger; 0 is the mouse's.
    const int id = nextFinger;
    nextFinger = nextFinger % 1000 + 1;
    fingers[id] = Finger{position, 0, hold};
    Send(id, position, TouchPhase::Began);
    return id;
}

Vector2 RunBot::ScreenPoint(const InGameUIController& field, float fieldX, float fieldY) const {
    const float bottom = field.BottomLine() + SCREEN_MARGIN;
    const float top = field.TopLine() - SCREEN_MARGIN;
    return field.FieldToScreen({fieldX, std::clamp(fieldY, bottom, std::max(bottom, top)), 0.0f});
}

void RunBot::UpdateFingers(KeyfallGamePlay& run, InGameUIController& field) {
    std::vector<int> lifted;
    for (auto& [id, finger] : fingers) {
        ++finger.framesDown;
        if (!finger.holding) {
            if (finger.framesDown >= TAP_FRAMES) lifted.push_back(id);
            continue;
        }
        const NoteMulti* tile = finger.holding;
        const bool stillLive = tile->isFinish && tile->IsShown();
        const bool halfway = plan.kind == BotPlan::Kind::ReleaseEarly &&
                             tile->FillHeight() >= static_cast<float>(tile->height) * 0.5f;
        const bool over = run.State() != GameState::Playing;
        if (!stillLive || tile->isMoveComplete || halfway || over) lifted.push_back(id);
        else Send(id, finger.position, TouchPhase::Moved);
    }
    for (int id : lifted) {
        Send(id, fingers[id].position, TouchPhase::Ended);
        fingers.erase(id);
    }
}

void RunBot::BeforeFrame(KeyfallGamePlay& run, InGameUIController& field) {
    UpdateFingers(run, field);
    const GameState state = run.State();
    if (run.isListenThisSong) return;  // the song plays itself

    if (state == GameState::Initialized) {
        NoteStart* start = field.StartTile();
        if (!startTouched && start && start->isClickable && !start->IsLoading() && start->IsShown()) {
            startTouched = true;
            Press(ScreenPoint(field, start->X() + HALF_COLUMN, start->Y() + SHORT_HALF), nullptr);
        }
        return;
    }
    // After a paid continue the run waits for a touch: the next tile is it.
    if ((state != GameState::Playing && state != GameState::Continue) || mistakeMade) return;

    const float bottom = field.BottomLine();
    const float zone = bottom + (field.TopLine() - bottom) * TOUCH_ZONE;

    // Diamonds are picked up when they come low, like the tiles beside them.
    for (const auto& bonus : field.listBonusTiles) {
        const NoteBonus* b = bonus.get();
        if (!b->isClickable || touchedBonus.count(b) || !b->IsShown() || b->Y() > zone) continue;
        if (b->Y() + static_cast<float>(b->height) < bottom) continue;
        touchedBonus.insert(b);
        Press(ScreenPoint(field, b->X() + HALF_COLUMN, b->Y() + SHORT_HALF), nullptr);
    }

    // The next row: the lowest touchable tile, and its partner when it is one of a pair.
    const auto& live = field.listNoteActive;
    size_t first = live.size();
    for (size_t i = 0; i < live.size(); ++i) {
        if (live[i]->isClickable && !touchedTiles.count(live[i]->tileIndex)) {
            first = i;
            break;
        }
    }
    if (first == live.size()) return;
    std::vector<NoteSimple*> row{live[first]};
    if (live[first]->IsDual() && first + 1 < live.size()) {
        NoteSimple* partner = live[first + 1];
        if (partner->IsDual() && partner->isClickable && std::fabs(partner->Y() - live[first]->Y()) < 1.0f)
            row.push_back(partner);
    }
    if (row.front()->Y() > zone) return;

    for (NoteSimple* tile : row) {
        if (plan.kind == BotPlan::Kind::MissAt && tile->tileIndex == plan.tile) {
            mistakeMade = true;  // hands off: the tile passes, and nothing after it is touched
            return;
        }
        if (plan.kind == BotPlan::Kind::WrongAt && tile->tileIndex == plan.tile) {
            // An empty column of this row: not a tile of the row and not a diamond beside it.
            bool used[4] = {false, false, false, false};
            for (NoteSimple* t : row) used[std::clamp(t->indexColumn, 0, 3)] = true;
            for (const auto& b : field.listBonusTiles)
                if (std::fabs(b->Y() - tile->Y()) < 1.0f) used[std::clamp(b->indexColumn, 0, 3)] = true;
            int column = -1;
            for (int k = 1; k <= 3 && column < 0; ++k) {
                const int c = (tile->indexColumn + k) % 4;
                if (!used[c]) column = c;
            }
            if (column < 0) return;
            mistakeMade = true;
            Press(ScreenPoint(field, static_cast<float>(column) * 272.0f + HALF_COLUMN, tile->Y() + SHORT_HALF), nullptr);
            return;
        }
        touchedTiles.insert(tile->tileIndex);
        if (tile->isLongNote)
            Press(ScreenPoint(field, tile->X() + HALF_COLUMN, tile->Y() + LONG_PRESS_HEIGHT), static_cast<NoteMulti*>(tile));
        else
            Press(ScreenPoint(field, tile->X() + HALF_COLUMN, tile->Y() + SHORT_HALF), nullptr);
    }
}

}  // namespace Quaverly::Keyfall
