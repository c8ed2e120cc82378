#include "screens/RunSimulation.h"

#include "data/GameManager.h"
#include "gameplay/Counter.h"
#include "platform/FileSystem.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"
#include "platform/headless/HeadlessAudio.h"
#include "platform/headless/HeadlessPlatform.h"

#include <chrono>
#include <cmath>

namespace Quaverly::Keyfall {
using GameState = KeyfallGamePlay::GameState;
namespace Log = Utils::Log;

namespace {
// Seconds the piano samples (virtual) and the song (real) may take to load.
constexpr double LOAD_LIMIT = 60.0;
// Virtual seconds a prepared run may wait for its start tile to settle.
constexpr double START_LIMIT = 10.0;
// Sound kept after the run so that the last notes ring out.
constexpr double RECORD_TAIL = 1.5;
}  // namespace

nlohmann::ordered_json SimResult::ToJson() const {
    nlohmann::ordered_json json;
    json["song"] = song;
    json["score"] = score;
    json["star"] = star;
    json["state"] = state;
    json["tilesConsumed"] = tilesConsumed;
    json["tilesGenerated"] = tilesGenerated;
    json["continues"] = continues;
    json["speed"] = speed;
    json["seconds"] = std::round(seconds * 1000.0) / 1000.0;  // whole frames, without float noise
    return json;
}

SimResult RunSimulation(Utils::HeadlessPlatform& platform, const SimOptions& options, const SimObserver& observer) {
    SimResult result;
    result.song = options.song;
    result.state = KeyfallGamePlay::GameStateName(GameState::Invalid);
    auto& clock = Utils::Engine::Instance().GetClock();

    GameRandom::Seed(options.seed);
    const bool piano = options.piano || !options.recordPath.empty();
    if (!RunSession::StartServices(piano)) {
        // Nothing a run earns could be kept: it is not played.
        result.error = "the player's profile cannot be read in " + Utils::FileSystem::WritableFolder().string() +
                       " (" + GameManager::USER_DATA_FILE + " is not a file)";
        return result;
    }
    if (piano && !platform.RunUntil(&RunSession::PianoReady, LOAD_LIMIT)) {
        result.error = "the piano samples did not load";
        return result;
    }

    RunSession session;
    bool loaded = session.LoadSong(options.song);
    // A song that is not shipped as tiles comes through a download, which moves in real time on
    // the platform's download thread: wait for it on the wall clock, since the virtual clock runs
    // through its game time long before a server (or even the disk) answers.
    const auto loadDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(LOAD_LIMIT);
    while (loaded && session.GetLoadState() == RunSession::LoadState::Loading) {
        if (std::chrono::steady_clock::now() > loadDeadline) loaded = false;
        Utils::WebRequest::WaitForResults(0.05);
        platform.RunFrame();
    }
    if (!loaded || session.GetLoadState() != RunSession::LoadState::Ready) {
        result.error = session.Error().empty() ? "the song did not load in time" : session.Error();
        return result;
    }

    if (!options.recordPath.empty()) Utils::HeadlessAudio::Instance().StartRecording();
    session.PrepareRun(options.listen);
    KeyfallGamePlay& run = session.Gameplay();
    RunBot bot(options.plan);

    const double prepared = clock.Time();
    double started = -1.0;
    while (true) {
        if (!options.listen) bot.BeforeFrame(run, RunSession::Field());
        platform.RunFrame();
        if (started < 0.0 && run.State() != GameState::Initialized) started = clock.Time() - clock.DeltaTime();
        if (observer) observer(session);
        if (session.IsRunOver()) break;
        if (options.stopRequested && options.stopRequested()) break;
        if (started >= 0.0 && clock.Time() - started >= options.seconds - 1e-9) break;
        if (started < 0.0 && clock.Time() - prepared > START_LIMIT) {
            result.error = "the run never started";
            return result;
        }
    }

    result.ok = true;
    result.score = Counter::GetQuantity(Counter::KeyScore);
    result.star = Counter::GetQuantity(Counter::KeyStar);
    result.state = KeyfallGamePlay::GameStateName(run.State());
    result.tilesConsumed = run.numTileConsumed;
    result.tilesGenerated = run.numTileGenerated;
    result.continues = run.numContinue;
    result.speed = run.currentRunSpeed;
    result.seconds = started < 0.0 ? 0.0 : clock.Time() - started;

    // The player stops here: the field stands still, the result is saved.
    run.SetActive(false);
    session.EndRun();
    if (!options.recordPath.empty()) {
        platform.RunSeconds(RECORD_TAIL);
        auto& audio = Utils::HeadlessAudio::Instance();
        result.recorded = audio.WriteWav(options.recordPath);
        audio.StopRecording();
        if (!result.recorded) Log::Error("Cannot write {}", options.recordPath);
    } else {
        platform.RunFrames(2);  // delivers the save messages
    }
    result.saved = RunSession::ShutdownServices();
    return result;
}

}  // namespace Quaverly::Keyfall
