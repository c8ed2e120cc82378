/*
 * Checks how coroutine tasks are started, resumed, nested and destroyed by the scheduler. Starting
 * a task runs it at once up to its first wait; after that it moves on only when the test runs
 * frames. The small coroutines write to logs, counters and flags that belong to the test, so these
 * must outlive the task. A guard object inside the coroutine shows when its frame is destroyed,
 * whether it ended or was stopped.
 */
#include "platform/Scheduler.h"
#include "support/TestEnvironment.h"

#include <string>
#include <vector>

using namespace Quaverly::Utils;
using Quaverly::Testing::KeyfallTest;

namespace {
// As a local of a coroutine it is destroyed together with the coroutine frame, so the flag also
// turns true for a task that is stopped while waiting.
struct Guard {
    bool* destroyed;
    ~Guard() { *destroyed = true; }
};

Task Steps(std::vector<std::string>& log) {
    log.push_back("start");
    co_await NextFrame();
    log.push_back("frame");
    co_await WaitSeconds(0.5);
    log.push_back("half-second");
}

Task Inner(std::vector<std::string>& log) {
    log.push_back("inner-begin");
    co_await WaitSeconds(0.1);
    log.push_back("inner-end");
}

Task Outer(std::vector<std::string>& log) {
    log.push_back("outer-begin");
    co_await Inner(log);
    log.push_back("outer-end");
}

// The step is counted before the wait, so the total is one more than the number of resumes.
Task Forever(bool& destroyed, int& steps) {
    Guard g{&destroyed};
    while (true) {
        ++steps;
        co_await NextFrame();
    }
}

Task WaitsInside(bool& destroyed, int& resumed) {
    Guard g{&destroyed};
    co_await WaitSeconds(0.5);
    ++resumed;
}

Task AwaitsInner(bool& innerDestroyed, bool& outerDestroyed, int& resumed) {
    Guard g{&outerDestroyed};
    co_await WaitsInside(innerDestroyed, resumed);
    ++resumed;
}

// The handle is taken by reference because the first step runs inside Start, before the caller has
// assigned it. By the third step it is set, and the task calls Stop while it is itself running.
Task StopsItself(Scheduler& s, TaskHandle& self, int& steps) {
    while (true) {
        if (++steps == 3) s.Stop(self);
        co_await NextFrame();
    }
}
}  // namespace

class SchedulerTest : public KeyfallTest {};

TEST_F(SchedulerTest, RunsToFirstWaitThenResumesByFrameAndTime) {
    std::vector<std::string> log;
    auto handle = Scheduler::Main().Start(Steps(log));
    EXPECT_EQ(log, (std::vector<std::string>{"start"}));
    Platform().RunFrame();
    EXPECT_EQ(log.back(), "frame");
    // 0.4 s is short of the 0.5 s wait; the next 0.2 s brings the total to 0.6 s and passes it.
    Platform().RunSeconds(0.4);
    EXPECT_EQ(log.size(), 2u);
    Platform().RunSeconds(0.2);
    EXPECT_EQ(log.back(), "half-second");
    EXPECT_FALSE(Scheduler::Main().IsRunning(handle));
    EXPECT_EQ(Scheduler::Main().TaskCount(), 0u);
}

TEST_F(SchedulerTest, NestedTaskFinishesBeforeItsCallerGoesOn) {
    std::vector<std::string> log;
    Scheduler::Main().Start(Outer(log));
    // Awaiting the inner task runs it immediately, so both have logged before any frame.
    EXPECT_EQ(log, (std::vector<std::string>{"outer-begin", "inner-begin"}));
    Platform().RunSeconds(0.2);
    EXPECT_EQ(log, (std::vector<std::string>{"outer-begin", "inner-begin", "inner-end", "outer-end"}));
}

TEST_F(SchedulerTest, StoppedTaskIsDestroyedAndNeverResumed) {
    bool destroyed = false;
    int steps = 0;
    auto handle = Scheduler::Main().Start(Forever(destroyed, steps));
    Platform().RunFrames(3);
    // One step inside Start and one for each of the three frames.
    EXPECT_EQ(steps, 4);
    Scheduler::Main().Stop(handle);
    EXPECT_TRUE(destroyed);
    Platform().RunFrames(3);
    EXPECT_EQ(steps, 4);
    Scheduler::Main().Stop(handle);  // a second stop is harmless
}

TEST_F(SchedulerTest, StoppingATaskThatWaitsInANestedTaskDestroysBoth) {
    bool innerDestroyed = false, outerDestroyed = false;
    int resumed = 0;
    auto handle = Scheduler::Main().Start(AwaitsInner(innerDestroyed, outerDestroyed, resumed));
    // Stopped at 0.2 s, while the inner task still has 0.3 s to wait. The further second shows
    // that neither is resumed.
    Platform().RunSeconds(0.2);
    Scheduler::Main().Stop(handle);
    EXPECT_TRUE(innerDestroyed);
    EXPECT_TRUE(outerDestroyed);
    Platform().RunSeconds(1.0);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(Scheduler::Main().TaskCount(), 0u);
}

TEST_F(SchedulerTest, TaskCanStopItself) {
    int steps = 0;
    TaskHandle self;
    self = Scheduler::Main().Start(StopsItself(Scheduler::Main(), self, steps));
    Platform().RunFrames(10);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(Scheduler::Main().TaskCount(), 0u);
}

TEST_F(SchedulerTest, SlowSegmentStepsOncePerSecond) {
    bool destroyed = false;
    int steps = 0;
    Scheduler::Main().Start(Forever(destroyed, steps), Segment::SlowUpdate);
    EXPECT_EQ(steps, 1);
    // One step came from Start, and seconds 1, 2 and 3 add one each, which makes 4. The extra 0.05
    // s keeps the check off the exact boundary.
    Platform().RunSeconds(3.05);
    EXPECT_EQ(steps, 4);
    Scheduler::Main().StopAll();  // the task refers to this test's locals
    EXPECT_TRUE(destroyed);
}

TEST_F(SchedulerTest, SlowStepsKeepToWholeSecondsAtAnyFrameRateAndCountFromTheSchedulersMaking) {
    // A frame of 1/45 s or 0.1 s has no exact binary value, so adding up frame times could drift
    // over 300 s.
    for (double frame : {1.0 / 60.0, 1.0 / 45.0, 0.1}) {
        SCOPED_TRACE(frame);
        Platform().RunSeconds(2.5, frame);  // a scheduler made later than the engine
        bool destroyed = false;
        int steps = 0;
        {
            // It is made 2.5 s after the last one began, so its seconds don't fall on the engine's
            // whole seconds. Leaving the block destroys it and its task, while the flag and
            // counter outside live on.
            Scheduler own;
            own.Start(Forever(destroyed, steps), Segment::SlowUpdate);
            Platform().RunSeconds(0.9, frame);
            EXPECT_EQ(steps, 1) << "no step before a whole interval";
            Platform().RunSeconds(299.6, frame);  // 300.5 s after the making
            // 300 whole seconds have passed, plus the step made by Start.
            EXPECT_EQ(steps, 301) << "one step per second of game time, without drift";
        }
        EXPECT_TRUE(destroyed);
    }
}

TEST_F(SchedulerTest, EngineResetDestroysPendingTasks) {
    bool destroyed = false;
    int steps = 0;
    Scheduler::Main().Start(Forever(destroyed, steps));
    Engine::Reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(SchedulerTest, WaitUntilChecksEveryFrame) {
    bool ready = false, done = false;
    // The flags are passed as parameters, which are kept in the coroutine frame; captures would
    // live in the lambda object instead.
    auto task = [](bool& r, bool& d) -> Task {
        co_await WaitUntil([&] { return r; });
        d = true;
    };
    Scheduler::Main().Start(task(ready, done));
    Platform().RunFrames(5);
    EXPECT_FALSE(done);
    ready = true;
    Platform().RunFrame();
    EXPECT_TRUE(done);
}

namespace Quaverly::Utils {
namespace {
Task SetAfter(double seconds, bool* flag) {
    co_await WaitSeconds(seconds);
    *flag = true;
}

TEST_F(SchedulerTest, OwnedTasksStopWithTheirOwnerAndOnlyThen) {
    bool kept = false, dropped = false;
    // Declared after the flags, so it is destroyed before them and its tasks can't write to a flag
    // that is gone.
    OwnedTasks longLived;
    {
        OwnedTasks owner;
        owner.Start(SetAfter(0.5, &dropped));
        longLived.Start(SetAfter(0.5, &kept));
    }
    // Both waits would end at 0.5 s. The inner owner was gone before any time passed, so only the
    // task of the long-lived one gets to set its flag.
    Platform().RunSeconds(1.0);
    EXPECT_FALSE(dropped) << "a task of an owner that is gone resumed";
    EXPECT_TRUE(kept);
}
}  // namespace
}  // namespace Quaverly::Utils
