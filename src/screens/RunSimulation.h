#pragma once
// One run without a window, on the headless platform's virtual clock at 60 frames a second:
// the game's services come up, the song loads, the bot plays (or the song plays itself in listen
// mode) until the run ends or the time is up, and the result is summed up. keyfall-sim prints it;
// tests call it in-process.
#include "screens/RunBot.h"
#include "screens/RunSession.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace Quaverly::Utils {
class HeadlessPlatform;
}

namespace Quaverly::Keyfall {

struct SimOptions {
    std::string song;          // storeID or path to a .mid file
    BotPlan plan;
    bool listen = false;
    double seconds = 120.0;    // of play, counted from the touch on the start tile
    uint32_t seed = 1;         // the run's random generator (columns, diamonds)
    std::string recordPath;    // WAV of the piano sound, when set
    // Loads the piano samples even without a recording (tests listen to the loss note).
    bool piano = false;
    // Asked after every frame; true ends the run there, as the time limit would (SIGTERM).
    std::function<bool()> stopRequested;
};

struct SimResult {
    bool ok = false;           // false: the song could not be loaded or the run never started
    std::string error;
    std::string song;
    int32_t score = 0;
    int32_t star = 0;
    std::string state;
    int32_t tilesConsumed = 0;
    int32_t tilesGenerated = 0;
    int32_t continues = 0;
    float speed = 0.0f;
    double seconds = 0.0;
    bool recorded = false;     // the WAV file was written
    bool saved = false;        // every save at the end succeeded (RunSession::ShutdownServices)

    // Exactly the keys song, score, star, state, tilesConsumed, tilesGenerated, continues,
    // speed and seconds, in that order.
    nlohmann::ordered_json ToJson() const;
};

// Called after every frame of the run, with the session (tests follow the run with it).
using SimObserver = std::function<void(const RunSession&)>;

// Needs a headless platform in place; uses its writable folder for the player's data.
SimResult RunSimulation(Utils::HeadlessPlatform& platform, const SimOptions& options, const SimObserver& observer = {});

}  // namespace Quaverly::Keyfall
