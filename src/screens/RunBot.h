#pragma once
// A player for headless runs and for the window's screenshot mode. It plays as a person would:
// it looks at the field before each frame and touches the screen through the platform's input
// (finger down, held, lifted, at screen positions), touching each tile when it is low on the
// screen, a pair with two fingers, and holding long tiles until their filling reaches the top.
// Its plan may make it fail on purpose at a given tile.
#include "gameplay/InGameUIController.h"
#include "gameplay/KeyfallGamePlay.h"
#include "platform/Input.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Quaverly::Keyfall {

struct BotPlan {
    enum class Kind {
        Perfect,       // every tile, long tiles held to their end
        MissAt,        // lets the tile with run index `tile` pass untouched, then stops playing
        WrongAt,       // touches an empty column of tile `tile`'s row instead, then stops playing
        ReleaseEarly,  // lifts every long tile when its filling is halfway
    };
    Kind kind = Kind::Perfect;
    int32_t tile = -1;

    // "perfect", "miss-at=N", "wrong-at=N", "release-early"; nullopt for anything else.
    static std::optional<BotPlan> Parse(std::string_view text);
};

class RunBot {
public:
    // Touches go to `sink`; by default the engine's input, as the platform's own touches do.
    using TouchSink = std::function<void(const Utils::Touch&)>;
    // Share of the visible field, from the bottom, in which a tile is touched.
    static constexpr float TOUCH_ZONE = 0.3f;
    // Frames a tap stays down.
    static constexpr int TAP_FRAMES = 3;

    explicit RunBot(BotPlan plan, TouchSink sink = {});

    // Looks at the field and sends this frame's touches; call right before each frame.
    void BeforeFrame(KeyfallGamePlay& run, InGameUIController& field);
    // Forgets the fingers and tiles of the last run (call when a new run is prepared).
    void Reset();

    // The bot made its deliberate mistake (the missed tile passed its touch zone, or the wrong
    // touch was sent).
    bool MistakeMade() const { return mistakeMade; }
    const BotPlan& Plan() const { return plan; }

private:
    struct Finger {
        Utils::Vector2 position;
        int framesDown = 0;
        const NoteMulti* holding = nullptr;  // a long tile held to its end, else a tap
    };
    void Send(int fingerId, Utils::Vector2 position, Utils::TouchPhase phase);
    int Press(Utils::Vector2 position, const NoteMulti* hold);
    Utils::Vector2 ScreenPoint(const InGameUIController& field, float fieldX, float fieldY) const;
    void UpdateFingers(KeyfallGamePlay& run, InGameUIController& field);

    BotPlan plan;
    TouchSink sink;
    std::map<int, Finger> fingers;
    std::set<int32_t> touchedTiles;       // run indices pressed already
    std::set<const NoteBonus*> touchedBonus;
    bool startTouched = false;
    bool mistakeMade = false;
    int nextFinger = 1;
};

}  // namespace Quaverly::Keyfall
