#pragma once
// Timed tasks: C++20 coroutines resumed by the frame loop, so that a step-by-step
// procedure reads as its steps:
//
//     Task Blink() {
//         co_await WaitSeconds(0.5);
//         co_await NextFrame();
//     }
//     scheduler.Start(Blink());
//
// A task may co_await another Task; the inner one runs to its end first. One thread only.
#include "platform/Component.h"

#include "platform/Coroutine.h"
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Quaverly::Utils {

class Scheduler;

enum class Segment {
    Update,      // resumed every frame
    SlowUpdate,  // resumed once per SLOW_UPDATE_INTERVAL of game time, counted from the scheduler's making
};

namespace detail {
enum class WaitKind { None, Frame, GameSeconds, RealSeconds, Until, UntilWoken };

struct TaskState {
    uint64_t id = 0;
    Segment segment = Segment::Update;
    coro::coroutine_handle<> root;
    coro::coroutine_handle<> resumePoint;  // innermost suspended coroutine
    WaitKind wait = WaitKind::None;
    uint64_t wakeFrame = 0;
    double wakeTime = 0.0;
    std::function<bool()> until;
    bool running = false;
    bool stopRequested = false;
    bool finished = false;
    Scheduler* owner = nullptr;
};
}  // namespace detail

class [[nodiscard]] Task {
public:
    struct promise_type {
        detail::TaskState* state = nullptr;
        coro::coroutine_handle<> continuation;

        Task get_return_object() { return Task(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            coro::coroutine_handle<> await_suspend(coro::coroutine_handle<promise_type> h) noexcept {
                auto& p = h.promise();
                if (p.continuation) return p.continuation;
                if (p.state) p.state->finished = true;
                return coro::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    Task() = default;
    Task(Task&& other) noexcept : handle(other.handle) { other.handle = nullptr; }
    Task& operator=(Task&& other) noexcept;
    ~Task();
    bool Valid() const { return static_cast<bool>(handle); }

    // Awaiting a task from another task runs it as a nested step.
    bool await_ready() const noexcept { return !handle || handle.done(); }
    template <class P>
    coro::coroutine_handle<> await_suspend(coro::coroutine_handle<P> parent) noexcept {
        handle.promise().state = parent.promise().state;
        handle.promise().continuation = parent;
        if (handle.promise().state) handle.promise().state->resumePoint = handle;
        return handle;
    }
    void await_resume() noexcept {}

private:
    friend class Scheduler;
    explicit Task(coro::coroutine_handle<promise_type> h) : handle(h) {}
    coro::coroutine_handle<promise_type> Release() {
        auto h = handle;
        handle = nullptr;
        return h;
    }
    coro::coroutine_handle<promise_type> handle;
};

// Identifies a started task; a default handle names no task.
struct TaskHandle {
    uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(const TaskHandle&, const TaskHandle&) = default;
};

namespace detail {
struct WaitAwaiter {
    WaitKind kind;
    double seconds = 0.0;
    std::function<bool()> until;
    bool await_ready() const noexcept;
    bool await_suspend(coro::coroutine_handle<Task::promise_type> h) noexcept;
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resume at the next frame (or at the next slow step, in the slow segment).
detail::WaitAwaiter NextFrame();
// Resume once this many seconds of game time have passed.
detail::WaitAwaiter WaitSeconds(double seconds);
// Resume once this many seconds of real time have passed (not affected by pause).
detail::WaitAwaiter WaitRealSeconds(double seconds);
// Resume at the first frame where the condition holds (checked once per frame).
detail::WaitAwaiter WaitUntil(std::function<bool()> condition);
// The same, but the wait asks for no frames of its own: whatever makes the condition true
// calls Engine::RequestFrame (a queue that was pushed to), so a resting menu stays at rest.
detail::WaitAwaiter WaitUntilWoken(std::function<bool()> condition);

// Runs tasks. Each scheduler is a component: the engine steps it once per frame.
class Scheduler : public Component {
public:
    static constexpr double SLOW_UPDATE_INTERVAL = 1.0;

    Scheduler();
    ~Scheduler() override;

    // The scheduler that the engine owns; most code uses this one.
    static Scheduler& Main();

    // Runs the task at once up to its first wait, then frame by frame.
    TaskHandle Start(Task task, Segment segment = Segment::Update);
    // Destroys the task where it waits; safe from inside the task itself. Unknown handles are ignored.
    void Stop(TaskHandle handle);
    void StopAll();
    bool IsRunning(TaskHandle handle) const;
    size_t TaskCount() const;

    void Update() override;
    // The earliest wait among the tasks (in real time); a task that waits for the next frame or
    // for a condition checked every frame makes it `now`.
    double NextFrameDue(double now) const override;

private:
    void Resume(detail::TaskState& state);
    bool IsDue(const detail::TaskState& state) const;
    void Destroy(detail::TaskState& state);
    void Compact();

    std::vector<std::unique_ptr<detail::TaskState>> tasks;
    double lastSlowStep = 0.0;
    bool slowStepThisFrame = false;
    int depth = 0;
    static inline uint64_t nextId = 1;
};

// Tasks that belong to an object and run on the main scheduler: they are stopped when the
// object goes, so that none resumes on an object that no longer exists (a screen or a service
// reset while its task still waits).
class OwnedTasks {
public:
    OwnedTasks() = default;
    OwnedTasks(const OwnedTasks&) = delete;
    OwnedTasks& operator=(const OwnedTasks&) = delete;
    ~OwnedTasks() { StopAll(); }
    TaskHandle Start(Task task, Segment segment = Segment::Update);
    void StopAll();

private:
    std::vector<TaskHandle> handles;
};

}  // namespace Quaverly::Utils
