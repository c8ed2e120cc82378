#include "platform/Scheduler.h"

#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Utils {

Task& Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (handle) handle.destroy();
        handle = other.handle;
        other.handle = nullptr;
    }
    return *this;
}

Task::~Task() {
    if (handle) handle.destroy();
}

namespace detail {
bool WaitAwaiter::await_ready() const noexcept { return false; }

bool WaitAwaiter::await_suspend(coro::coroutine_handle<Task::promise_type> h) noexcept {
    TaskState* state = h.promise().state;
    if (!state) return false;  // not run by a scheduler: nothing could resume it, so go on
    const Clock& clock = Engine::Instance().GetClock();
    state->resumePoint = h;
    state->wait = kind;
    switch (kind) {
        case WaitKind::Frame: state->wakeFrame = clock.FrameCount() + 1; break;
        case WaitKind::GameSeconds: state->wakeTime = clock.Time() + seconds; break;
        case WaitKind::RealSeconds: state->wakeTime = clock.RealTimeSinceStartup() + seconds; break;
        case WaitKind::Until:
        case WaitKind::UntilWoken: state->until = until; break;
        case WaitKind::None: break;
    }
    return true;
}
}  // namespace detail

detail::WaitAwaiter NextFrame() { return {detail::WaitKind::Frame, 0.0, {}}; }
detail::WaitAwaiter WaitSeconds(double seconds) { return {detail::WaitKind::GameSeconds, seconds, {}}; }
detail::WaitAwaiter WaitRealSeconds(double seconds) { return {detail::WaitKind::RealSeconds, seconds, {}}; }
detail::WaitAwaiter WaitUntil(std::function<bool()> condition) {
    return {detail::WaitKind::Until, 0.0, std::move(condition)};
}
detail::WaitAwaiter WaitUntilWoken(std::function<bool()> condition) {
    return {detail::WaitKind::UntilWoken, 0.0, std::move(condition)};
}

Scheduler::Scheduler() {
    // The slow segment's first step comes one interval after the scheduler is made, not at its
    // first frame: a service that makes its own scheduler late still gets whole seconds.
    lastSlowStep = Engine::Instance().GetClock().Time();
    Engine::Instance().AddComponent(this);
}

Scheduler::~Scheduler() {
    for (auto& state : tasks)
        if (state && state->root) state->root.destroy();
    tasks.clear();
    if (Engine::Exists()) Engine::Instance().RemoveComponent(this);
}

Scheduler& Scheduler::Main() { return Engine::Instance().MainScheduler(); }

TaskHandle Scheduler::Start(Task task, Segment segment) {
    if (!task.Valid()) return {};
    auto h = task.Release();
    auto state = std::make_unique<detail::TaskState>();
    state->id = nextId++;
    state->segment = segment;
    state->root = h;
    state->resumePoint = h;
    state->owner = this;
    h.promise().state = state.get();
    detail::TaskState* raw = state.get();
    tasks.push_back(std::move(state));
    TaskHandle handle{raw->id};
    Resume(*raw);
    return handle;
}

void Scheduler::Resume(detail::TaskState& state) {
    state.wait = detail::WaitKind::None;
    state.running = true;
    ++depth;
    state.resumePoint.resume();
    --depth;
    state.running = false;
    if (state.finished || state.stopRequested) Destroy(state);
    if (depth == 0) Compact();
}

void Scheduler::Destroy(detail::TaskState& state) {
    auto it = std::find_if(tasks.begin(), tasks.end(), [&](const auto& p) { return p.get() == &state; });
    if (it == tasks.end()) return;
    auto root = state.root;
    state.root = nullptr;
    // Keep the slot (as null) while iterating; the destroyed frame may start or stop other tasks.
    std::unique_ptr<detail::TaskState> owned = std::move(*it);
    if (root) root.destroy();
    if (depth == 0) Compact();
}

void Scheduler::Compact() {
    tasks.erase(std::remove(tasks.begin(), tasks.end(), nullptr), tasks.end());
}

void Scheduler::Stop(TaskHandle handle) {
    if (!handle) return;
    for (auto& state : tasks) {
        if (state && state->id == handle.id) {
            if (state->running) state->stopRequested = true;
            else Destroy(*state);
            return;
        }
    }
}

void Scheduler::StopAll() {
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (!tasks[i]) continue;
        if (tasks[i]->running) tasks[i]->stopRequested = true;
        else Destroy(*tasks[i]);
    }
}

bool Scheduler::IsRunning(TaskHandle handle) const {
    return std::any_of(tasks.begin(), tasks.end(), [&](const auto& s) {
        return s && s->id == handle.id && !s->finished && !s->stopRequested;
    });
}

size_t Scheduler::TaskCount() const {
    return std::count_if(tasks.begin(), tasks.end(), [](const auto& s) { return s && !s->stopRequested; });
}

bool Scheduler::IsDue(const detail::TaskState& state) const {
    const Clock& clock = Engine::Instance().GetClock();
    if (state.segment == Segment::SlowUpdate && !slowStepThisFrame) return false;
    switch (state.wait) {
        case detail::WaitKind::None: return true;
        case detail::WaitKind::Frame:
            return state.segment == Segment::SlowUpdate || clock.FrameCount() >= state.wakeFrame;
        case detail::WaitKind::GameSeconds: return clock.Time() >= state.wakeTime;
        case detail::WaitKind::RealSeconds: return clock.RealTimeSinceStartup() >= state.wakeTime;
        case detail::WaitKind::Until:
        case detail::WaitKind::UntilWoken: return !state.until || state.until();
    }
    return true;
}

double Scheduler::NextFrameDue(double now) const {
    const Clock& clock = Engine::Instance().GetClock();
    // Game time moves with real time while the loop rests, so a game-time wait is as far off in
    // real time, counted from the frame at which game time last moved.
    const double base = clock.FrameRealTime();
    const double nextSlowStep = base + (lastSlowStep + SLOW_UPDATE_INTERVAL - clock.Time());
    double due = NEVER;
    for (const auto& state : tasks) {
        if (!state || state->stopRequested || state->finished) continue;
        double at = now;
        switch (state->wait) {
            case detail::WaitKind::None:
            case detail::WaitKind::Frame:
            case detail::WaitKind::Until: at = now; break;
            case detail::WaitKind::UntilWoken: at = NEVER; break;
            case detail::WaitKind::GameSeconds: at = base + (state->wakeTime - clock.Time()); break;
            case detail::WaitKind::RealSeconds: at = state->wakeTime; break;
        }
        // The slow segment steps only on its whole intervals.
        if (state->segment == Segment::SlowUpdate && at < NEVER) at = std::max(at, nextSlowStep);
        due = std::min(due, at);
        if (due <= now) break;
    }
    return due;
}

void Scheduler::Update() {
    const Clock& clock = Engine::Instance().GetClock();
    // Steps fall on whole intervals from the scheduler's making. Restarting the interval at the
    // frame that stepped would add that frame's overshoot every time (a second of 1/60 s frames
    // lasts 61 frames): a once-a-second countdown would run slow. The tolerance absorbs the
    // rounding of summed frame deltas.
    slowStepThisFrame = clock.Time() - lastSlowStep >= SLOW_UPDATE_INTERVAL - 1e-9;
    if (slowStepThisFrame) {
        lastSlowStep += SLOW_UPDATE_INTERVAL;
        // Far behind (the clock was moved on): one step now, then whole intervals from here.
        if (clock.Time() - lastSlowStep >= SLOW_UPDATE_INTERVAL) lastSlowStep = clock.Time();
    }
    ++depth;
    // Tasks started during this pass already ran to their first wait; they are not resumed again now.
    const size_t count = tasks.size();
    for (size_t i = 0; i < count && i < tasks.size(); ++i) {
        detail::TaskState* state = tasks[i].get();
        if (!state || state->running || !IsDue(*state)) continue;
        Resume(*state);
    }
    --depth;
    if (depth == 0) Compact();
}

TaskHandle OwnedTasks::Start(Task task, Segment segment) {
    auto& scheduler = Scheduler::Main();
    // Forget the ones that have finished, so the list stays as short as what still runs.
    std::erase_if(handles, [&](TaskHandle h) { return !scheduler.IsRunning(h); });
    const TaskHandle handle = scheduler.Start(std::move(task), segment);
    handles.push_back(handle);
    return handle;
}

void OwnedTasks::StopAll() {
    if (Engine::Exists())
        for (TaskHandle h : handles) Scheduler::Main().Stop(h);
    handles.clear();
}

}  // namespace Quaverly::Utils
