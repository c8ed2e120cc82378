#include "platform/FramePacer.h"

#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Utils {

double FramePacer::NextFrameAt(double now) const {
    const double earliest = lastFrame < 0 ? 0.0 : lastFrame + period;
    if (unchanged < SETTLE_FRAMES || invalid) return earliest;
    return std::max(earliest, Engine::Instance().NextFrameDue(now));
}

bool FramePacer::Resting(double now) const {
    const double earliest = lastFrame < 0 ? 0.0 : lastFrame + period;
    return NextFrameAt(now) > std::max(now, earliest);
}

FramePacer::FrameTimes FramePacer::BeginFrame(double now) {
    FrameTimes times;
    if (lastFrame < 0) {
        times.delta = period;
    } else {
        times.delta = std::max(0.0, now - lastFrame);
        // After a settled picture the loop was free to rest: what passed beyond the period was a
        // rest, not a stall.
        if (unchanged >= SETTLE_FRAMES) {
            times.rested = std::max(0.0, now - (lastFrame + period));
            // What woke the loop gets its frames to settle too.
            unchanged = 0;
        }
    }
    lastFrame = now;
    ++framesRun;
    return times;
}

void FramePacer::CatchUp(double now) {
    if (lastFrame < 0 || unchanged < SETTLE_FRAMES) return;
    Engine::Instance().GetClock().CatchUpRest(std::max(0.0, now - (lastFrame + period)));
}

bool FramePacer::EndFrame(uint64_t fingerprint) {
    const bool present = invalid || fingerprint != shown;
    if (present) {
        shown = fingerprint;
        invalid = false;
        unchanged = 0;
        ++framesPresented;
    } else {
        ++unchanged;
    }
    return present;
}

}  // namespace Quaverly::Utils
