#pragma once

namespace Quaverly::Utils {

// Something the frame loop drives. The engine calls Update once per frame and OnTouch on each
// touch while the component is added and active, and tells it about activation and application pause.
class Component {
public:
    Component() = default;
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void Update() {}
    // When this component next needs a frame, in seconds of the clock's real time: `now` (or
    // earlier) for the next frame, a later time for a timer, NEVER when nothing of it moves
    // with time. Menus rest between frames that nobody needs, so a component whose Update
    // changes something over time must say so here; one without an Update needs no frames.
    static constexpr double NEVER = 1e300;
    virtual double NextFrameDue(double /*now*/) const { return NEVER; }
    // A touch arrived between frames (the engine's touch step): the input holds just that one
    // touch. Handle what must not wait for the next frame (a hit and its sound); time stands still.
    virtual void OnTouch() {}
    virtual void OnEnable() {}
    virtual void OnDisable() {}
    // paused = true when the application goes to the background, false when it returns.
    virtual void OnApplicationPause(bool paused) {}

    void SetActive(bool active);
    bool IsActive() const { return active; }
    bool IsAddedToEngine() const { return addedToEngine; }

private:
    friend class Engine;
    bool active = true;
    bool addedToEngine = false;
};

}  // namespace Quaverly::Utils
