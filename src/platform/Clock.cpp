#include "platform/Clock.h"

#include <algorithm>

namespace Quaverly::Utils {

Clock::Clock() : start(std::chrono::steady_clock::now()) {}

double Clock::RealTimeSinceStartup() const {
    if (isVirtual) return virtualRealTime;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Clock::UseVirtualTime(bool enabled) {
    if (enabled == isVirtual) return;
    // A fresh clock starts its virtual time at zero, so runs are repeatable.
    virtualRealTime = frameCount == 0 ? 0.0 : RealTimeSinceStartup();
    isVirtual = enabled;
    if (!enabled) start = std::chrono::steady_clock::now() - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(virtualRealTime));
}

void Clock::AdvanceRealTime(double seconds) {
    if (isVirtual && seconds > 0) virtualRealTime += seconds;
}

void Clock::CatchUpRest(double restedSoFar) {
    if (restedSoFar <= restCounted) return;
    time += restedSoFar - restCounted;
    restCounted = restedSoFar;
}

void Clock::AdvanceRealTimeResting(double seconds) {
    if (!isVirtual || seconds <= 0) return;
    virtualRealTime += seconds;
    restAdvanced += seconds;
}

void Clock::BeginFrame(double delta, double rested) {
    if (isVirtual) virtualRealTime += std::max(0.0, delta - restAdvanced);
    restAdvanced = 0.0;
    rested = std::clamp(rested, 0.0, std::max(0.0, delta));
    double clamped = std::clamp(delta - rested, 0.0, MAX_DELTA_TIME);
    deltaTime = static_cast<float>(clamped);
    time += clamped + std::max(0.0, rested - restCounted);
    restCounted = 0.0;
    // About a quarter-second memory at 60 fps.
    smoothDeltaTime += (deltaTime - smoothDeltaTime) * 0.2f;
    ++frameCount;
    frameRealTime = RealTimeSinceStartup();
}

}  // namespace Quaverly::Utils
