#pragma once
// A run on the headless platform: a small level at 120 BPM (2 tiles a second at the base
// speed), the run rules in the frame loop, and a player that touches through screen pixels.
#include "data/GameManager.h"
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "platform/Engine.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace Quaverly::Testing {

using Keyfall::GameManager;
using Keyfall::InGameUIController;
using Keyfall::KeyfallGamePlay;
using Keyfall::NoteMulti;
using Keyfall::NoteSimple;
using Keyfall::TileData;
using Keyfall::TileType;
using State = Keyfall::KeyfallGamePlay::GameState;

// Tile kinds for a hand-made sequence: 'n' short, 'd' one of a pair, 'L' long of 3 rows.
inline std::vector<TileData> MakeTiles(const std::string& kinds, int32_t ticksPerTile = 480, float secondsPerTile = 0.5f) {
    std::vector<TileData> tiles;
    float t = 0.0f;
    for (size_t i = 0; i < kinds.size(); ++i) {
        TileData tile;
        const char k = kinds[i];
        tile.type = k == 'L' ? TileType::LongNote : TileType::Normal;
        tile.subType = k == 'd' ? TileType::Dual : TileType::Normal;
        const int rows = k == 'L' ? 3 : 1;
        tile.durationInTicks = rows * ticksPerTile;
        tile.startTime = t;
        tile.duration = secondsPerTile * static_cast<float>(rows);
        // A pair's two tiles start together: only the second of a pair moves the time on.
        size_t dualsBefore = 0;
        for (size_t j = i; j-- > 0 && kinds[j] == 'd';) ++dualsBefore;
        const bool firstOfPair = k == 'd' && dualsBefore % 2 == 0;
        if (!firstOfPair) t += tile.duration;
        tiles.push_back(tile);
    }
    return tiles;
}

class RunTest : public KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Keyfall::GameRandom::Seed(7);
        run = std::make_unique<KeyfallGamePlay>();
    }
    void TearDown() override {
        run.reset();
        KeyfallTest::TearDown();
    }

    // Installs a level of the given tiles: BPM 120, 480 ticks per quarter and per tile.
    void Install(std::vector<TileData> tiles, float maxBPM = 300.0f) {
        auto level = std::make_shared<Keyfall::LevelDataModel>();
        level->songData.name = "Test Song";
        level->songData.storeID = "test_song";
        level->songData.tickPerTile = 480;
        level->songData.speedModifier = 1.0f;
        level->songData.maxBPM = maxBPM;
        level->BPM = 120.0f;
        level->tickPerQuarterNote = 480;
        level->denominator = 2;
        run->SetLevelData(level);
        run->listTilesData = std::move(tiles);
    }

    // Prepares a run as the main game screen does and waits out the loading pause.
    void Prepare() {
        if (!run->IsAddedToEngine()) Utils::Engine::Instance().AddComponent(run.get());
        run->Initialize();
        run->PrepareNewGame();
        Field().gameStarted = true;
        Platform().RunSeconds(1.05);
    }

    InGameUIController& Field() { return InGameUIController::Instance(); }
    std::vector<NoteSimple*>& Live() { return Field().listNoteActive; }

    // Screen pixel of a field point on the 720 x 1280 headless screen.
    Utils::Vector2 Pixel(float fx, float fy) { return Field().FieldToScreen({fx, fy, 0.0f}); }

    void Tap(float fx, float fy, int finger = 1) {
        const auto p = Pixel(fx, fy);
        Platform().TouchBegan(finger, p.x, p.y);
        Platform().RunFrame();
        Platform().TouchEnded(finger, p.x, p.y);
        Platform().RunFrame();
    }
    // Touches the middle of a tile's lower row.
    void TapNote(const NoteSimple* note, int finger = 1) {
        Tap(note->X() + 136.0f, note->Y() + 200.0f, finger);
    }
    void TapStart() { TapNote(Field().StartTile()); }

    // Plays perfectly: each frame, the lowest touchable tile (and its pair partner) is touched
    // once low on the screen; long tiles are held until they complete. `frameHook` runs after
    // every frame and may stop the play by returning false.
    void PlayPerfectly(double seconds, const std::function<bool()>& frameHook = {}) {
        const double end = Utils::Engine::Instance().GetClock().Time() + seconds;
        int finger = 10;
        std::vector<std::pair<int, NoteMulti*>> holding;
        while (Utils::Engine::Instance().GetClock().Time() < end) {
            for (auto it = holding.begin(); it != holding.end();) {
                if (it->second->isMoveComplete) {
                    Platform().TouchEnded(it->first, 0, 0);
                    it = holding.erase(it);
                } else {
                    ++it;
                }
            }
            if (run->currentState == State::Playing) {
                const float b = Field().BottomLine();
                NoteSimple* next = Field().FirstClickableNote();
                if (next && next->Y() < b + 900.0f) {
                    std::vector<NoteSimple*> touch{next};
                    const auto& live = Live();
                    for (size_t i = 0; i + 1 < live.size(); ++i)
                        if (live[i] == next && next->IsDual() && live[i + 1]->isClickable && live[i + 1]->Y() == next->Y())
                            touch.push_back(live[i + 1]);
                    for (NoteSimple* n : touch) {
                        const auto p = Pixel(n->X() + 136.0f, std::max(n->Y() + 100.0f, b + 20.0f));
                        const int f = finger++;
                        Platform().TouchBegan(f, p.x, p.y);
                        if (n->isLongNote) holding.emplace_back(f, static_cast<NoteMulti*>(n));
                        else Platform().TouchEnded(f, p.x, p.y);
                    }
                }
            }
            Platform().RunFrame();
            if (frameHook && !frameHook()) break;
        }
    }

    std::unique_ptr<KeyfallGamePlay> run;
};

}  // namespace Quaverly::Testing
