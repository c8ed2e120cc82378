#include "core/MessageBus.h"
#include "support/TestEnvironment.h"

#include <functional>
#include <string>
#include <vector>

using namespace Quaverly::Utils;
using namespace Quaverly::Utils::MessageBus;
using Bus = Quaverly::Utils::MessageBus::MessageBus;

namespace {

Clock& RealClock() { return Engine::Instance().GetClock(); }

int IntOf(const Message& m) {
    const int* value = std::any_cast<int>(&m.data);
    return value ? *value : -1;
}

// A subscriber whose handlers note what they saw, and can be told to do more while delivering.
struct Listener {
    std::string name;
    std::vector<std::string>* journal = nullptr;
    std::vector<int> seen;
    double secondsPerMessage = 0.0;  // real time each delivery uses up
    std::function<void(const Message&)> also;

    explicit Listener(std::string n = {}, std::vector<std::string>* j = nullptr) : name(std::move(n)), journal(j) {}

    void OnMessage(const Message& m) {
        seen.push_back(IntOf(m));
        if (journal) journal->push_back(name);
        RealClock().AdvanceRealTime(secondsPerMessage);
        if (also) also(m);
    }
    void OnOther(const Message& m) {
        if (journal) journal->push_back(name + ".other");
    }
    MessageHandler Handler() { return MessageHandler(this, &Listener::OnMessage); }
};

class MessageBusTest : public Quaverly::Testing::KeyfallTest {
protected:
    void SetUp() override {
        KeyfallTest::SetUp();
        Bus::Instance().Initialize();
    }
    Bus& bus() { return Bus::Instance(); }
    static std::shared_ptr<Message> Make(MessageBusType type, int value) {
        return std::make_shared<Message>(type, value);
    }
    void AnnounceNow(MessageBusType type, int value = 0) { Bus::AnnouceHighPriorityMessage(Message(type, value)); }
};

constexpr auto KIND = MessageBusType::LifeChanged;
constexpr auto OTHER_KIND = MessageBusType::DiamondChanged;

TEST_F(MessageBusTest, ThousandMessagesAreDeliveredInOrderOverFramesWithinTheBudget) {
    Listener listener;
    listener.secondsPerMessage = 0.001;  // 17 deliveries reach 1/60 s
    bus().Subscribe(KIND, listener.Handler());

    for (int i = 0; i < 1000; ++i) Bus::Annouce(Message(KIND, i));
    EXPECT_TRUE(listener.seen.empty()) << "queued messages wait for the frame loop";
    EXPECT_EQ(bus().QueuedCount(), 1000u);

    std::vector<size_t> perFrame;
    while (listener.seen.size() < 1000 && perFrame.size() < 200) {
        const size_t before = listener.seen.size();
        Platform().RunFrame();
        perFrame.push_back(listener.seen.size() - before);
    }
    ASSERT_EQ(listener.seen.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(listener.seen[i], i) << "out of order at " << i;
    ASSERT_EQ(perFrame.size(), 59u);  // ceil(1000 / 17)
    for (size_t f = 0; f + 1 < perFrame.size(); ++f) EXPECT_EQ(perFrame[f], 17u) << "frame " << f;
    EXPECT_EQ(perFrame.back(), 1000u - 58u * 17u);
    EXPECT_EQ(bus().QueuedCount(), 0u);
}

TEST_F(MessageBusTest, AFrameDeliversAtLeastOneMessageEvenWhenOneHandlerUsesTheWholeBudget) {
    Listener listener;
    listener.secondsPerMessage = 0.05;
    bus().Subscribe(KIND, listener.Handler());
    for (int i = 0; i < 3; ++i) Bus::Annouce(Message(KIND, i));
    for (size_t frame = 1; frame <= 3; ++frame) {
        Platform().RunFrame();
        EXPECT_EQ(listener.seen.size(), frame);
    }
    EXPECT_EQ(listener.seen, (std::vector<int>{0, 1, 2}));
}

TEST_F(MessageBusTest, MessagesAnnouncedBeforeInitializeWaitForDelivery) {
    SingletonRegistry::ResetAll();  // a bus that was never initialised
    Listener listener;
    Bus::Instance().Subscribe(KIND, listener.Handler());
    Bus::Annouce(Message(KIND, 4));
    Platform().RunFrames(3);
    EXPECT_TRUE(listener.seen.empty());
    Bus::Instance().Initialize();
    Bus::Instance().Initialize();  // a second call must not start a second delivery task
    Platform().RunFrame();
    EXPECT_EQ(listener.seen, (std::vector<int>{4}));
}

TEST_F(MessageBusTest, HandlersAreIdentifiedByObjectAndFunction) {
    std::vector<std::string> journal;
    Listener a{"a", &journal}, b{"b", &journal};
    bus().Subscribe(KIND, MessageHandler(&a, &Listener::OnMessage));
    bus().Subscribe(KIND, MessageHandler(&a, &Listener::OnOther));
    bus().Subscribe(KIND, MessageHandler(&b, &Listener::OnMessage));

    // Built afresh: removes a.OnMessage only, not a.OnOther (same object) nor b.OnMessage (same function).
    bus().Unsubscribe(KIND, MessageHandler(&a, &Listener::OnMessage));
    AnnounceNow(KIND);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.other", "b"}));

    // Not there, or a kind without a list: nothing happens.
    bus().Unsubscribe(KIND, MessageHandler(&a, &Listener::OnMessage));
    bus().Unsubscribe(MessageBusType::XPChanged, MessageHandler(&b, &Listener::OnMessage));
    EXPECT_EQ(bus().HandlerCount(KIND), 2u);
}

TEST_F(MessageBusTest, ADuplicateSubscriptionRunsTwiceAndOneUnsubscribeRemovesOne) {
    Listener a;
    bus().Subscribe(KIND, a.Handler());
    bus().Subscribe(KIND, a.Handler());
    AnnounceNow(KIND, 1);
    EXPECT_EQ(a.seen, (std::vector<int>{1, 1}));

    bus().Unsubscribe(KIND, a.Handler());
    AnnounceNow(KIND, 2);
    EXPECT_EQ(a.seen, (std::vector<int>{1, 1, 2}));

    bus().Unsubscribe(KIND, a.Handler());
    AnnounceNow(KIND, 3);
    EXPECT_EQ(a.seen.size(), 3u);
    EXPECT_EQ(bus().HandlerCount(KIND), 0u) << "an emptied list stays, empty";
}

TEST_F(MessageBusTest, AHandlerSubscribedDuringDeliveryHearsTheCurrentMessage) {
    std::vector<std::string> journal;
    Listener first{"first", &journal}, late{"late", &journal};
    Listener more[25];
    first.also = [&](const Message&) {
        if (!late.seen.empty()) return;
        bus().Subscribe(KIND, late.Handler());
        // Enough to make the list reallocate under the handler that is running.
        for (auto& l : more) {
            l.journal = &journal;
            bus().Subscribe(KIND, MessageHandler(&l, &Listener::OnOther));
        }
    };
    bus().Subscribe(KIND, first.Handler());
    Bus::Annouce(Make(KIND, 7));
    Platform().RunFrame();
    EXPECT_EQ(late.seen, (std::vector<int>{7}));
    ASSERT_EQ(journal.size(), 2u + 25u);
    EXPECT_EQ(journal[0], "first");
    EXPECT_EQ(journal[1], "late");
}

TEST_F(MessageBusTest, AHandlerThatUnsubscribesShiftsTheOnesBehindItForward) {
    std::vector<std::string> journal;
    Listener a{"a", &journal}, b{"b", &journal}, c{"c", &journal};
    a.also = [&](const Message&) { bus().Unsubscribe(KIND, a.Handler()); };
    bus().Subscribe(KIND, a.Handler());
    bus().Subscribe(KIND, b.Handler());
    bus().Subscribe(KIND, c.Handler());

    AnnounceNow(KIND);
    // b moved into a's place, which the walk has already passed.
    EXPECT_EQ(journal, (std::vector<std::string>{"a", "c"}));
    journal.clear();
    AnnounceNow(KIND);
    EXPECT_EQ(journal, (std::vector<std::string>{"b", "c"}));
}

TEST_F(MessageBusTest, AMessageAnnouncedByAHandlerComesAfterEverythingAlreadyQueued) {
    std::vector<std::string> journal;
    Listener queued{"queued", &journal}, follow{"follow", &journal};
    queued.also = [&](const Message& m) {
        if (IntOf(m) == 0) Bus::Annouce(Make(OTHER_KIND, 100));
    };
    bus().Subscribe(KIND, queued.Handler());
    bus().Subscribe(OTHER_KIND, follow.Handler());
    for (int i = 0; i < 3; ++i) Bus::Annouce(Make(KIND, i));

    Platform().RunFrame();  // the budget is not used up: the follow-up goes out in the same frame
    EXPECT_EQ(journal, (std::vector<std::string>{"queued", "queued", "queued", "follow"}));
    EXPECT_EQ(follow.seen, (std::vector<int>{100}));
    EXPECT_EQ(bus().QueuedCount(), 0u);
}

TEST_F(MessageBusTest, AHighPriorityMessageFromAHandlerIsDeliveredNestedBeforeTheOuterContinues) {
    std::vector<std::string> journal;
    Listener outer{"outer", &journal}, second{"second", &journal}, nested{"nested", &journal};
    outer.also = [&](const Message&) {
        Bus::AnnouceHighPriorityMessage(Message(OTHER_KIND));
        journal.push_back("outer-end");
    };
    bus().Subscribe(KIND, outer.Handler());
    bus().Subscribe(KIND, second.Handler());
    bus().Subscribe(OTHER_KIND, nested.Handler());

    Bus::Annouce(Make(KIND, 1));
    EXPECT_TRUE(journal.empty());
    Platform().RunFrame();
    EXPECT_EQ(journal, (std::vector<std::string>{"outer", "nested", "outer-end", "second"}));

    // SendMessage(..., true) is the same immediate path.
    journal.clear();
    bus().SendMessage(Make(OTHER_KIND, 2), true);
    EXPECT_EQ(journal, (std::vector<std::string>{"nested"}));
}

TEST_F(MessageBusTest, TheSameMessageQueuedTwiceIsDeliveredTwiceWithItsCurrentPayload) {
    Listener listener;
    bus().Subscribe(MessageBusType::TimeLifeCountDown, listener.Handler());
    const auto countdown = std::make_shared<Message>(MessageBusType::TimeLifeCountDown);
    countdown->data = 5;
    Bus::Annouce(countdown);
    countdown->data = 7;
    Bus::Annouce(countdown);
    countdown->data = 9;
    Platform().RunFrame();
    EXPECT_EQ(listener.seen, (std::vector<int>{9, 9}));

    // A message passed by value is a snapshot of its own.
    Message oneOff(MessageBusType::TimeLifeCountDown, 3);
    Bus::Annouce(std::move(oneOff));
    oneOff.data = 4;
    Platform().RunFrame();
    EXPECT_EQ(listener.seen.back(), 3);
}

TEST_F(MessageBusTest, MessagesThatNobodyHearsAreDroppedAndDeliveryGoesOn) {
    Listener listener;
    bus().Subscribe(KIND, listener.Handler());
    bus().Subscribe(OTHER_KIND, listener.Handler());
    bus().Unsubscribe(OTHER_KIND, listener.Handler());  // an empty list

    Bus::Annouce(Make(MessageBusType::Evt_HasError, 1));  // never subscribed
    Bus::Annouce(Make(OTHER_KIND, 2));
    Bus::Annouce(Make(KIND, 3));
    Bus::Annouce(std::shared_ptr<Message>());  // nothing to queue
    EXPECT_EQ(bus().QueuedCount(), 3u);
    Platform().RunFrame();
    EXPECT_EQ(listener.seen, (std::vector<int>{3}));
    EXPECT_EQ(bus().QueuedCount(), 0u);
    AnnounceNow(MessageBusType::OnMeDieOnline);  // immediate path, no list either
}

TEST_F(MessageBusTest, DisablingTheBusHoldsDeliveryUntilItIsEnabledAgain) {
    Listener listener;
    bus().Subscribe(KIND, listener.Handler());
    bus().SetActive(false);
    Bus::Annouce(Make(KIND, 1));
    Platform().RunFrames(2);
    EXPECT_TRUE(listener.seen.empty());
    bus().SetActive(true);
    Platform().RunFrame();
    EXPECT_EQ(listener.seen, (std::vector<int>{1}));
}

}  // namespace
