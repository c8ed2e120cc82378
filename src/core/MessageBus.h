#pragma once
// The game-wide publish/subscribe channel. Services announce that shared state changed;
// screens subscribe while they are active and refresh from the owning service.
//
// Messages are queued and delivered by a per-frame task that stops once 1/60 s of real time
// has gone by, so a burst of messages cannot stall a frame; what does not fit waits, in order.
//
// A sender that announces the same kind often keeps one message and reuses it:
//
//     static const auto lifeChanged = std::make_shared<Message>(MessageBusType::LifeChanged);
//     MessageBus::Annouce(lifeChanged);        // allocates nothing
//
// The queue holds the shared object itself, so a message queued twice is delivered twice and
// each handler sees the payload it holds at delivery time. A one-off message can be passed by
// value (MessageBus::Annouce(Message(kind, payload))); that one is copied into its own object.
#include "core/Callback.h"
#include "core/MonoSingleton.h"
#include "platform/Component.h"
#include "platform/Scheduler.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Quaverly::Utils::MessageBus {

enum class MessageBusType : int32_t {
    NONE = 0,
    LevelStart = 1,
    LevelEnd = 2,
    PlayerPosition = 3,
    PointAdded = 4,
    LoggedInFacebook = 5,
    LoggedOutFacebook = 6,
    UserDataConflicted = 7,
    UserDataConflictSolved = 8,
    UserDataChanged = 9,
    GameDataChanged = 10,
    AchievementDataChanged = 11,
    XPChanged = 12,
    LifeChanged = 13,
    DiamondChanged = 14,
    UserLevelChanged = 15,
    UserPlayRecordChanged = 16,
    TimeLifeCountDown = 17,  // payload: int, seconds remaining
    FacebookUserDataReceived = 18,
    IAPManagerInitializeFailed = 19,
    PurchaseFailed = 20,
    ProductPurchased = 21,  // payload: int, index of the product in the configuration's purchase values
    NativeAdItemLoaded = 22,
    LanguageChanged = 23,  // payload: std::string, the language name
    NativeAdItemFailedToLoad = 24,
    CompletedIAPLocalization = 25,
    OnSelectedOrUnselectedInviteFriend = 26,  // payload: the friend record, or empty
    OnUserDataInitialized = 27,
    CompletedLevelRanking = 28,
    OnCompletedGetGeoLocation = 29,
    CompletedPostStatusShareFacebook = 30,  // payload: std::string, the comment text
    CancelPostStatusShareFacebook = 31,
    OnCompletedRestoreApple = 32,
    PlaySongAction = 33,
    RewardVideoDiamond = 34,  // payload: bool, whether the reward was earned
    RewardVideoPostponeAds = 35,
    Evt_Room_Join_Status = 201,
    Evt_Room_MoveTo_Gameplay = 202,
    Evt_Room_Sync_Status = 203,
    Evt_Room_Error_To_Play = 204,
    Evt_Room_Ready_To_Play = 205,
    Evt_Room_Finish = 206,
    Evt_SyncBehaviorToRoom = 207,
    Evt_Room_Chat = 208,
    Evt_Kick_out = 209,
    Evt_HasError = 1000,
    Evt_Online_Disconnect = 2000,
    OnMeDieOnline = 2001,
};

class Message {
public:
    MessageBusType messageType = MessageBusType::NONE;
    // Empty when the kind carries no payload.
    std::any data;

    Message() = default;
    explicit Message(MessageBusType type) : messageType(type) {}
    Message(MessageBusType type, std::any payload) : messageType(type), data(std::move(payload)) {}
};

// Identity is (owning object, function): MessageHandler(this, &Screen::OnLifeChanged) built
// again later matches, and unsubscribes, the stored one.
using MessageHandler = Delegate<const Message&>;

class MessageBus : public Component, public MonoSingleton<MessageBus> {
public:
    // The per-frame delivery budget in seconds of real time.
    static constexpr float MAX_FRAME_TIME = 0.016666668f;

    // Starts the delivery task on the bus's own scheduler. Later calls do nothing.
    void Initialize();
    bool IsInitialized() const { return static_cast<bool>(timer); }

    // Appends the handler to the kind's list; the same handler may be added more than once.
    void Subscribe(MessageBusType type, MessageHandler handler);
    // Removes the first entry equal to the handler; nothing when it is not there.
    void Unsubscribe(MessageBusType type, const MessageHandler& handler);

    // Immediately: delivered now, on the caller's stack. Otherwise queued behind what waits.
    void SendMessage(const std::shared_ptr<Message>& message, bool immidiately);

    // Queued delivery; every sender uses this one.
    static void Annouce(const std::shared_ptr<Message>& message);
    static void Annouce(Message&& message);
    // A message kept by value cannot be queued by reference: keep it in a shared_ptr (to reuse it)
    // or pass a temporary.
    static void Annouce(const Message& message) = delete;
    // Delivered at once, nested inside whatever delivery is running.
    static void AnnouceHighPriorityMessage(const Message& message);
    static void AnnouceHighPriorityMessage(const std::shared_ptr<Message>& message);

    size_t QueuedCount() const { return normalMSGs.Size(); }
    // Delivers everything that waits now, with no time budget, messages queued by the handlers
    // included, up to `limit` messages (a handler that re-announces itself cannot hang the
    // caller). For the end of the process, when there is no next frame. Returns how many went.
    size_t DeliverAllQueued(size_t limit = 100000);
    // Entries in the kind's list, 0 when the kind has none.
    size_t HandlerCount(MessageBusType type) const;

    void OnEnable() override;
    void OnDisable() override;

    ~MessageBus() override;

private:
    friend class MonoSingleton<MessageBus>;
    MessageBus();

    // First in, first out, over a ring that only grows, so that steady traffic allocates nothing.
    class MessageQueue {
    public:
        explicit MessageQueue(size_t capacity) : ring(capacity) {}
        bool Empty() const { return count == 0; }
        size_t Size() const { return count; }
        void Push(const std::shared_ptr<Message>& message);
        std::shared_ptr<Message> Pop();

    private:
        std::vector<std::shared_ptr<Message>> ring;
        size_t head = 0;
        size_t count = 0;
    };

    // Each entry is shared so that a handler stays alive while it runs, even when it
    // unsubscribes itself or its list grows under it.
    using HandlerList = std::vector<std::shared_ptr<const MessageHandler>>;

    void DispatchMessage(const Message& message);
    Task C_DeliverMessages();

    std::unordered_map<MessageBusType, HandlerList> listeners;
    std::unique_ptr<Scheduler> timer;
    MessageQueue normalMSGs;
    // Real time at which the current frame's delivery began. Kept in double: a float of the
    // time since start loses the millisecond resolution the budget needs after a few hours.
    double lastBreakTime = 0.0;
};

}  // namespace Quaverly::Utils::MessageBus
