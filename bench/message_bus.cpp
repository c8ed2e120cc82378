// Announcing and delivering preallocated messages: throughput, and heap allocations per message
// (which must stay at 0 once the queue has reached its working size).
#include "core/MessageBus.h"
#include "platform/Engine.h"
#include "platform/headless/HeadlessPlatform.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

// Every heap allocation of the process goes through these, so the benchmark can count them.
namespace {
std::atomic<uint64_t> allocations{0};

void* CountedAlloc(std::size_t size, std::size_t alignment = 0) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                    : std::malloc(size);
    return p;
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountedAlloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new(std::size_t size, std::align_val_t al) {
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(al))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t al) {
    if (void* p = CountedAlloc(size, static_cast<std::size_t>(al))) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {
using namespace Quaverly::Utils;
using namespace Quaverly::Utils::MessageBus;
using Bus = Quaverly::Utils::MessageBus::MessageBus;
using SteadyClock = std::chrono::steady_clock;

void Report(benchmark::State& state, int64_t messages, uint64_t allocated, SteadyClock::time_point began) {
    const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - began).count();
    state.SetItemsProcessed(messages);
    state.counters["msgs_per_ms"] = ms > 0 ? static_cast<double>(messages) / ms : 0.0;
    state.counters["allocs_per_msg"] = messages > 0 ? static_cast<double>(allocated) / static_cast<double>(messages) : 0.0;
}

struct Sink {
    int64_t total = 0;
    void OnCountdown(const Message& m) {
        if (const int* seconds = std::any_cast<int>(&m.data)) total += *seconds;
    }
    void OnLife(const Message&) { ++total; }
};

// A small game's worth of senders: a few kinds, each with its one reused message, two handlers each.
struct Setup {
    HeadlessPlatform platform;
    Sink sinks[2];
    std::shared_ptr<Message> messages[4] = {
        std::make_shared<Message>(MessageBusType::TimeLifeCountDown, 0),
        std::make_shared<Message>(MessageBusType::LifeChanged),
        std::make_shared<Message>(MessageBusType::DiamondChanged),
        std::make_shared<Message>(MessageBusType::UserPlayRecordChanged),
    };

    Setup() {
        // The real clock: the budget check reads it before every message, as in the game.
        Engine::Instance().GetClock().UseVirtualTime(false);
        Bus& bus = Bus::Instance();
        bus.Initialize();
        for (Sink& s : sinks) {
            bus.Subscribe(MessageBusType::TimeLifeCountDown, MessageHandler(&s, &Sink::OnCountdown));
            for (int k = 1; k < 4; ++k) bus.Subscribe(messages[k]->messageType, MessageHandler(&s, &Sink::OnLife));
        }
    }
    ~Setup() { SingletonRegistry::ResetAll(); }

    // One burst: announce `count` messages, then run frames until the queue is empty.
    void Burst(int count) {
        for (int i = 0; i < count; ++i) {
            const auto& m = messages[i & 3];
            if (i % 4 == 0) m->data = i;  // the countdown overwrites its payload before each announcement
            Bus::Annouce(m);
        }
        while (Bus::Instance().QueuedCount() > 0) platform.RunFrame();
    }
};

void BM_AnnounceAndDeliverPreallocated(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    Setup setup;
    setup.Burst(burst);  // warm-up: the queue grows to its working size once
    int64_t messages = 0;
    const uint64_t allocationsBefore = allocations.load();
    const auto began = SteadyClock::now();
    for (auto _ : state) {
        setup.Burst(burst);
        messages += burst;
    }
    benchmark::DoNotOptimize(setup.sinks[0].total);
    Report(state, messages, allocations.load() - allocationsBefore, began);
}
BENCHMARK(BM_AnnounceAndDeliverPreallocated)->Arg(1)->Arg(100)->Arg(1000);

void BM_AnnounceHighPriorityPreallocated(benchmark::State& state) {
    Setup setup;
    Message& countdown = *setup.messages[0];
    int64_t messages = 0;
    const uint64_t allocationsBefore = allocations.load();
    const auto began = SteadyClock::now();
    for (auto _ : state) {
        countdown.data = static_cast<int>(messages);
        Bus::AnnouceHighPriorityMessage(countdown);
        ++messages;
    }
    benchmark::DoNotOptimize(setup.sinks[0].total);
    Report(state, messages, allocations.load() - allocationsBefore, began);
}
BENCHMARK(BM_AnnounceHighPriorityPreallocated);

// For comparison: a message built for each announcement pays one allocation for its shared copy.
void BM_AnnounceAndDeliverOneOff(benchmark::State& state) {
    Setup setup;
    setup.Burst(100);
    int64_t messages = 0;
    const uint64_t allocationsBefore = allocations.load();
    const auto began = SteadyClock::now();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) Bus::Annouce(Message(MessageBusType::LifeChanged));
        while (Bus::Instance().QueuedCount() > 0) setup.platform.RunFrame();
        messages += 100;
    }
    benchmark::DoNotOptimize(setup.sinks[0].total);
    Report(state, messages, allocations.load() - allocationsBefore, began);
}
BENCHMARK(BM_AnnounceAndDeliverOneOff);

}  // namespace

KEYFALL_BENCHMARK_MAIN()
