#pragma once
#include <chrono>
#include <cstdint>

namespace Quaverly::Utils {

// Frame time and real time. The real program reads a steady clock; the headless
// platform switches to a virtual clock that only moves when a test or tool says so.
class Clock {
public:
    Clock();

    // Game time in seconds: the sum of frame deltas. Stands still between frames.
    double Time() const { return time; }
    float DeltaTime() const { return deltaTime; }
    // Exponentially smoothed delta, for movement that must not jitter with one long frame.
    float SmoothDeltaTime() const { return smoothDeltaTime; }
    uint64_t FrameCount() const { return frameCount; }
    // The real time at which game time stood at Time(): the frame's start, moved on by the rest
    // counted since (CatchUpRest).
    double FrameRealTime() const { return frameRealTime + restCounted; }
    // While the loop rests, before input is handled: game time is brought up to the rest so far
    // (seconds since the frame's period ended), so what the input starts times itself from now.
    // The next frame counts only the rest beyond it.
    void CatchUpRest(double restedSoFar);

    // Seconds since the clock started, on the real (or virtual) clock; pausing the game does not stop it.
    double RealTimeSinceStartup() const;

    bool IsVirtual() const { return isVirtual; }
    void UseVirtualTime(bool enabled);
    // Virtual clock only: moves real time forward without a frame (a slow handler, a stall).
    void AdvanceRealTime(double seconds);
    // Virtual clock only: real time passes while the loop rests; the next frame's delta
    // already contains it, so that frame does not move real time by it again.
    void AdvanceRealTimeResting(double seconds);

    // Called by the engine at the start of each frame. `rested`: the part of `delta` that the
    // loop slept on purpose (nothing needed a frame). Game time moves by all of it, so timers
    // keep real time, but the frame's DeltaTime is only the rest of delta: what started during
    // the rest (a touch's animation) begins with an ordinary step.
    void BeginFrame(double delta, double rested = 0.0);

    // Longest delta a frame may report, so that a stall does not teleport the game.
    static constexpr double MAX_DELTA_TIME = 0.1;

private:
    std::chrono::steady_clock::time_point start;
    bool isVirtual = false;
    double virtualRealTime = 0.0;
    double time = 0.0;
    float deltaTime = 0.0f;
    float smoothDeltaTime = 1.0f / 60.0f;
    uint64_t frameCount = 0;
    double frameRealTime = 0.0;
    double restCounted = 0.0;
    double restAdvanced = 0.0;
};

}  // namespace Quaverly::Utils
