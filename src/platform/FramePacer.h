#pragma once
// When the game needs its next frame, and whether a frame is worth showing. The window's loop
// and the headless platform pace themselves with it, so tests see the frames a player's screen
// would.
//
// A frame runs at most once per display period. Frames follow each other while something needs
// them (Engine::NextFrameDue: a run, an animation, a tween, input, a queued message) or while
// the picture still changes; once two frames in a row drew the same picture, the loop rests
// until the engine's next timer or until input arrives. A frame whose picture equals the one on
// screen is not presented.
#include <cstdint>

namespace Quaverly::Utils {

class FramePacer {
public:
    // Frames in a row with an unchanged picture before the loop may rest: one more frame after a
    // change lets code that reacts a frame late (a poll in an Update) show what it found.
    static constexpr int SETTLE_FRAMES = 2;

    explicit FramePacer(double period) : period(period) {}
    void SetPeriod(double seconds) { period = seconds; }
    double Period() const { return period; }

    // The real time (the engine's clock) at which the next frame should start; Component::NEVER
    // when nothing but input can need one.
    double NextFrameAt(double now) const;
    // True when the loop may rest at `now`: no frame is needed before the next display period,
    // so it can sleep until input or NextFrameAt instead of reading the input at the fine interval.
    bool Resting(double now) const;

    struct FrameTimes {
        double delta = 0;   // since the last frame
        double rested = 0;  // the part of it the loop rested on purpose (counted as game time in full)
    };
    // A frame starts at `now`.
    FrameTimes BeginFrame(double now);
    // The frame drew a picture with this fingerprint: true when it must be presented (it differs
    // from the one shown, or the window asked for a redraw).
    bool EndFrame(uint64_t fingerprint);
    // Input arrives at `now` while the loop may be resting: game time catches up with the rest
    // first (Clock::CatchUpRest).
    void CatchUp(double now);
    // The window lost what it showed (exposed, resized): the next frame is presented.
    void Invalidate() { invalid = true; }

    int FramesRun() const { return framesRun; }
    int FramesPresented() const { return framesPresented; }

private:
    double period;
    double lastFrame = -1.0;
    uint64_t shown = 0;
    bool invalid = true;
    int unchanged = 0;
    int framesRun = 0;
    int framesPresented = 0;
};

}  // namespace Quaverly::Utils
