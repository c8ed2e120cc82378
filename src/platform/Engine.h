#pragma once
// The frame loop. Whoever owns the process (the SDL main loop, the headless runner of a
// test or tool) calls Frame once per frame; the engine moves the clock, turns raw input
// into the frame's touches and updates every active component in the order they were added.
#include "platform/Clock.h"
#include "platform/Component.h"
#include "platform/Input.h"

#include <memory>
#include <vector>

namespace Quaverly::Utils {

class Scheduler;

class Engine {
public:
    static Engine& Instance();
    static bool Exists();
    // Tests: drops every component registration, the clock and the input.
    static void Reset();

    Clock& GetClock() { return clock; }
    Input& GetInput() { return input; }
    const Clock& GetClock() const { return clock; }
    const Input& GetInput() const { return input; }
    Scheduler& MainScheduler();

    void AddComponent(Component* component);
    void RemoveComponent(Component* component);

    // One frame of `delta` seconds. Game time moves by at most Clock::MAX_DELTA_TIME, so a
    // stall does not teleport the game; `rested` seconds of it that the loop waited on purpose
    // (no one needed a frame) count in full, so timers keep real time across a rest, without
    // entering the frame's DeltaTime (Clock::BeginFrame).
    void Frame(double delta, double rested = 0.0);
    // When the next frame is needed, in seconds of the clock's real time: at or before `now`
    // for the next frame the display allows, later for the first timer due, Component::NEVER
    // when nothing waits (the loop may then sleep until input comes). Input waiting or a
    // RequestFrame since the last frame make it now.
    // `now` is the caller's reading of the real clock, so "now" compares equal on both sides.
    double NextFrameDue(double now) const;
    // Something changed outside a frame (a key, a window event, a message queued): the next
    // frame runs soon.
    void RequestFrame() { frameRequested = true; }
    // Between frames: hands every waiting touch event, one at a time, to the active components'
    // OnTouch, so a touch is hit-tested (and its note started) when it happens rather than at the
    // next frame. Game time does not move. False when no event waited.
    bool TouchStep();
    bool InTouchStep() const { return inTouchStep; }
    void SetApplicationPaused(bool paused);
    bool IsApplicationPaused() const { return paused; }

    // Asked to end (the device's quit, Escape): the main loop checks this.
    void RequestQuit() { quitRequested = true; }
    bool QuitRequested() const { return quitRequested; }

    ~Engine();

private:
    Engine() = default;
    friend void Component::SetActive(bool);
    Clock clock;
    Input input;
    std::vector<Component*> components;
    std::unique_ptr<Scheduler> mainScheduler;
    int iterating = 0;
    bool paused = false;
    bool inTouchStep = false;
    bool quitRequested = false;
    bool frameRequested = true;
};

}  // namespace Quaverly::Utils
