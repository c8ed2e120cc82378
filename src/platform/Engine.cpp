#include "platform/Engine.h"

#include "platform/Scheduler.h"
#include "platform/WebRequest.h"

#include <algorithm>

namespace Quaverly::Utils {
namespace {
std::unique_ptr<Engine>& Storage() {
    static std::unique_ptr<Engine> engine;
    return engine;
}
}  // namespace

Engine& Engine::Instance() {
    auto& engine = Storage();
    if (!engine) engine.reset(new Engine());
    return *engine;
}

bool Engine::Exists() { return static_cast<bool>(Storage()); }

void Engine::Reset() {
    auto& engine = Storage();
    if (!engine) return;
    // The main scheduler's tasks may reference components; drop them first.
    engine->mainScheduler.reset();
    for (Component* c : engine->components)
        if (c) c->addedToEngine = false;
    engine->components.clear();
    engine.reset();
}

Engine::~Engine() {
    mainScheduler.reset();
    for (Component* c : components)
        if (c) c->addedToEngine = false;
}

Scheduler& Engine::MainScheduler() {
    if (!mainScheduler) mainScheduler = std::make_unique<Scheduler>();
    return *mainScheduler;
}

void Engine::AddComponent(Component* component) {
    if (!component || component->addedToEngine) return;
    component->addedToEngine = true;
    components.push_back(component);
    if (component->active) component->OnEnable();
}

void Engine::RemoveComponent(Component* component) {
    if (!component || !component->addedToEngine) return;
    component->addedToEngine = false;
    auto it = std::find(components.begin(), components.end(), component);
    if (it == components.end()) return;
    if (iterating) *it = nullptr;  // compacted after the frame's walk
    else components.erase(it);
}

void Engine::Frame(double delta, double rested) {
    frameRequested = false;
    clock.BeginFrame(delta, rested);
    input.BeginFrame();
    // What the download thread learnt since the last frame, before anyone looks.
    WebRequest::DeliverResults();
    ++iterating;
    // Components added during the walk get their first Update next frame.
    const size_t count = components.size();
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        Component* c = components[i];
        if (c && c->active) c->Update();
    }
    --iterating;
    if (!iterating) components.erase(std::remove(components.begin(), components.end(), nullptr), components.end());
}

double Engine::NextFrameDue(double now) const {
    if (frameRequested || input.HasPendingEvents()) return now;
    double due = Component::NEVER;
    for (Component* c : components) {
        if (!c || !c->active) continue;
        due = std::min(due, c->NextFrameDue(now));
        if (due <= now) break;
    }
    return due;
}

bool Engine::TouchStep() {
    if (inTouchStep || iterating) return false;  // not from inside a frame or another step
    bool any = false;
    inTouchStep = true;
    ++iterating;
    while (input.TakeNextEvent()) {
        any = true;
        const size_t count = components.size();
        for (size_t i = 0; i < count && i < components.size(); ++i) {
            Component* c = components[i];
            if (c && c->active) c->OnTouch();
        }
    }
    input.EndTouchStep();
    // What the touch changed is drawn by the next frame.
    if (any) frameRequested = true;
    --iterating;
    inTouchStep = false;
    if (!iterating) components.erase(std::remove(components.begin(), components.end(), nullptr), components.end());
    return any;
}

void Engine::SetApplicationPaused(bool value) {
    if (paused == value) return;
    paused = value;
    ++iterating;
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i]) components[i]->OnApplicationPause(value);
    --iterating;
    if (!iterating) components.erase(std::remove(components.begin(), components.end(), nullptr), components.end());
}

}  // namespace Quaverly::Utils
