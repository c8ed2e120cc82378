#include "core/MessageBus.h"

#include "platform/Engine.h"

#include <algorithm>

namespace Quaverly::Utils::MessageBus {
namespace {
constexpr size_t LISTENER_KINDS_CAPACITY = 50;
constexpr size_t HANDLERS_CAPACITY = 20;
constexpr size_t QUEUE_CAPACITY = 25;

double RealTime() { return Engine::Instance().GetClock().RealTimeSinceStartup(); }
}  // namespace

void MessageBus::MessageQueue::Push(const std::shared_ptr<Message>& message) {
    if (count == ring.size()) {
        // Full: unroll into a ring twice the size, oldest first.
        std::vector<std::shared_ptr<Message>> larger(std::max<size_t>(ring.size() * 2, QUEUE_CAPACITY));
        for (size_t i = 0; i < count; ++i) larger[i] = std::move(ring[(head + i) % ring.size()]);
        ring = std::move(larger);
        head = 0;
    }
    ring[(head + count) % ring.size()] = message;
    ++count;
}

std::shared_ptr<Message> MessageBus::MessageQueue::Pop() {
    if (count == 0) return nullptr;
    std::shared_ptr<Message> message = std::move(ring[head]);
    head = (head + 1) % ring.size();
    --count;
    return message;
}

// The queue exists from the start, so that an announcement made before Initialize waits for
// delivery instead of being lost.
MessageBus::MessageBus() : normalMSGs(QUEUE_CAPACITY) { listeners.reserve(LISTENER_KINDS_CAPACITY); }

MessageBus::~MessageBus() {
    // The delivery task points at this bus; its scheduler goes first.
    timer.reset();
}

void MessageBus::Initialize() {
    if (timer) return;
    timer = std::make_unique<Scheduler>();
    timer->SetActive(IsActive());
    timer->Start(C_DeliverMessages(), Segment::Update);
}

// The bus's scheduler belongs to the bus: switching the bus off stops delivery with it.
void MessageBus::OnEnable() {
    if (timer) timer->SetActive(true);
}

void MessageBus::OnDisable() {
    if (timer) timer->SetActive(false);
}

void MessageBus::Subscribe(MessageBusType type, MessageHandler handler) {
    auto [it, inserted] = listeners.try_emplace(type);
    if (inserted) it->second.reserve(HANDLERS_CAPACITY);
    it->second.push_back(std::make_shared<const MessageHandler>(std::move(handler)));
}

void MessageBus::Unsubscribe(MessageBusType type, const MessageHandler& handler) {
    auto it = listeners.find(type);
    if (it == listeners.end()) return;
    HandlerList& list = it->second;
    auto entry = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h && *h == handler; });
    if (entry != list.end()) list.erase(entry);
}

size_t MessageBus::HandlerCount(MessageBusType type) const {
    auto it = listeners.find(type);
    return it == listeners.end() ? 0 : it->second.size();
}

void MessageBus::SendMessage(const std::shared_ptr<Message>& message, bool immidiately) {
    if (!message) return;
    if (immidiately) DispatchMessage(*message);
    else {
        normalMSGs.Push(message);
        // Delivered by the next frame, also when the menus rest.
        if (Engine::Exists()) Engine::Instance().RequestFrame();
    }
}

void MessageBus::Annouce(const std::shared_ptr<Message>& message) { Instance().SendMessage(message, false); }

void MessageBus::Annouce(Message&& message) {
    Instance().SendMessage(std::make_shared<Message>(std::move(message)), false);
}

void MessageBus::AnnouceHighPriorityMessage(const Message& message) { Instance().DispatchMessage(message); }

void MessageBus::AnnouceHighPriorityMessage(const std::shared_ptr<Message>& message) {
    if (message) Instance().DispatchMessage(*message);
}

void MessageBus::DispatchMessage(const Message& message) {
    auto it = listeners.find(message.messageType);
    if (it == listeners.end()) return;  // nobody ever listened to this kind
    // Lists are never removed and unordered_map keeps its elements in place, so this stays
    // valid while handlers subscribe to other kinds.
    HandlerList& list = it->second;
    // The length is read again before every step: a handler added now hears this message too,
    // a handler removed now shifts the ones behind it forward.
    for (size_t i = 0; i < list.size(); ++i) {
        std::shared_ptr<const MessageHandler> handler = list[i];
        if (handler && *handler) (*handler)(message);
    }
}

size_t MessageBus::DeliverAllQueued(size_t limit) {
    size_t delivered = 0;
    while (!normalMSGs.Empty() && delivered < limit) {
        std::shared_ptr<Message> message = normalMSGs.Pop();
        DispatchMessage(*message);
        ++delivered;
    }
    return delivered;
}

Task MessageBus::C_DeliverMessages() {
    co_await NextFrame();
    for (;;) {
        lastBreakTime = RealTime();
        // Checked before each message, so a frame always delivers at least one.
        while (!normalMSGs.Empty()) {
            if (RealTime() - lastBreakTime >= MAX_FRAME_TIME) break;
            std::shared_ptr<Message> message = normalMSGs.Pop();
            DispatchMessage(*message);
        }
        // A queue left over goes on next frame; an empty one waits for the next message, which
        // asks for its frame itself.
        if (!normalMSGs.Empty()) co_await NextFrame();
        else co_await WaitUntilWoken([this] { return !normalMSGs.Empty(); });
    }
}

}  // namespace Quaverly::Utils::MessageBus
