#include "platform/Purchases.h"

namespace Quaverly::Utils::Purchases {
namespace {
struct State {
    std::unique_ptr<IPurchaseService> service;
    Listener listener;
    std::vector<PurchaseOutcome> pending;
};
State& GetState() {
    static State state;
    return state;
}
}  // namespace

IPurchaseService& Current() {
    auto& s = GetState().service;
    if (!s) s = std::make_unique<RecordingPurchaseService>();
    return *s;
}

void Install(std::unique_ptr<IPurchaseService> service) { GetState().service = std::move(service); }

void Reset() {
    auto& state = GetState();
    state.service.reset();
    state.listener = nullptr;
    state.pending.clear();
}

void SetListener(Listener listener) {
    auto& state = GetState();
    state.listener = std::move(listener);
    if (!state.listener) return;
    auto kept = std::move(state.pending);
    state.pending.clear();
    for (auto& outcome : kept) {
        // A listener may be removed while the kept outcomes are handed over.
        if (state.listener) state.listener(outcome);
        else state.pending.push_back(std::move(outcome));
    }
}

bool HasListener() { return static_cast<bool>(GetState().listener); }

void Report(PurchaseOutcome outcome) {
    auto& state = GetState();
    if (!state.listener) {
        state.pending.push_back(std::move(outcome));
        return;
    }
    auto listener = state.listener;  // a copy: the listener may replace itself
    listener(outcome);
}

size_t PendingOutcomes() { return GetState().pending.size(); }

}  // namespace Quaverly::Utils::Purchases
