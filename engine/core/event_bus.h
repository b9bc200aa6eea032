#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace kavo::core {

namespace detail {
/// Next event type id from the process-wide counter (starts at 0).
std::uint32_t NextEventTypeId();
}  // namespace detail

/// The id of an event type: handed out on first use from a process-wide
/// counter, so ids follow first-use order within one run and are never stored
/// or sent. Thread-safe.
template <typename T>
[[nodiscard]] std::uint32_t EventTypeId() {
    static const std::uint32_t id = detail::NextEventTypeId();
    return id;
}

/// Process-wide publish/subscribe channel between subsystems that do not know
/// each other. Events are plain records. Emit delivers at once on the calling
/// thread; Enqueue copies the record's bytes into a queue that Dispatch (main
/// thread, once per frame) delivers. Handlers run with no lock held, so they
/// may publish, enqueue and change subscriptions.
class EventBus {
public:
    /// Called with the address of the event record (const).
    using Handler = std::function<void(const void*)>;

    /// The process-wide bus, created empty on first use.
    [[nodiscard]] static EventBus& Get();

    /// Delivers the event to the current handlers of its type, in subscription
    /// order, before returning. The record lives only for the call.
    template <typename T>
    void Emit(const T& event) {
        Deliver(EventTypeId<T>(), &event);
    }

    /// Queues a byte copy of the event for the next Dispatch. Any thread.
    template <typename T>
    void Enqueue(const T& event) {
        static_assert(std::is_trivially_copyable_v<T>, "queued events travel as raw bytes");
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "queued payloads use default alignment");
        std::vector<std::byte> payload(sizeof(T));
        std::memcpy(payload.data(), &event, sizeof(T));
        Push(QueuedEvent{EventTypeId<T>(), std::move(payload)});
    }

    /// Delivers every event queued before the call, oldest first. Events queued
    /// meanwhile (by handlers or other threads) wait for the next Dispatch.
    void Dispatch();

    /// Removes every subscriber, then drops every pending event undelivered.
    void Clear();

    /// Adds a handler for an event type id; returns its subscription id
    /// (the first is 1).
    std::uint64_t Subscribe(std::uint32_t typeId, Handler handler);

    /// Adds a handler typed for T.
    template <typename T>
    std::uint64_t Subscribe(std::function<void(const T&)> handler) {
        return Subscribe(EventTypeId<T>(),
                         [h = std::move(handler)](const void* event) { h(*static_cast<const T*>(event)); });
    }

    /// Removes a subscription; false when no handler has that id.
    bool Unsubscribe(std::uint64_t subscriptionId);

    /// Events waiting for the next Dispatch.
    [[nodiscard]] std::size_t GetPendingCount() const;

private:
    struct HandlerEntry {
        std::uint64_t subscriptionId = 0;
        Handler handler;
    };

    struct QueuedEvent {
        std::uint32_t typeId = 0;
        std::vector<std::byte> payload;
    };

    void Deliver(std::uint32_t typeId, const void* event);
    void Push(QueuedEvent&& event);

    mutable std::mutex subscriberLock;
    std::unordered_map<std::uint32_t, std::vector<HandlerEntry>> subscribers;
    std::uint64_t nextSubscriptionId = 1;
    mutable std::mutex queueLock;
    std::vector<QueuedEvent> pendingEvents;  // oldest first
};

}  // namespace kavo::core
