/*
 * Routes event records to handlers by a numeric type id, either at once through Deliver or later
 * through a queue that Push fills and Dispatch drains into Deliver. Subscribers and pending events
 * sit behind separate mutexes, so queueing an event does not wait for a change of subscriptions.
 */
#include "engine/core/event_bus.h"

#include <algorithm>

namespace kavo::core {

namespace detail {
std::uint32_t NextEventTypeId() {
    static std::atomic<std::uint32_t> counter{0};
    // Relaxed order is enough: the ids only have to differ, and no other data is published through
    // the counter.
    return counter.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

EventBus& EventBus::Get() {
    static EventBus bus;
    return bus;
}

void EventBus::Deliver(std::uint32_t typeId, const void* event) {
    // Handlers run on a copy of the list, without the lock, so they may
    // subscribe, unsubscribe or publish; such changes affect later deliveries.
    std::vector<HandlerEntry> handlers;
    {
        std::lock_guard lock(subscriberLock);
        const auto it = subscribers.find(typeId);
        if (it == subscribers.end()) {
            return;
        }
        // A handler unsubscribed while this copy is in use can still be called from it, so
        // whatever it captures has to outlive deliveries already running.
        handlers = it->second;
    }
    for (const HandlerEntry& entry : handlers) {
        entry.handler(event);
    }
}

void EventBus::Push(QueuedEvent&& event) {
    std::lock_guard lock(queueLock);
    pendingEvents.push_back(std::move(event));
}

void EventBus::Dispatch() {
    std::vector<QueuedEvent> taken;
    {
        std::lock_guard lock(queueLock);
        // The swap leaves an empty queue behind, so a handler that enqueues during the loop below
        // cannot invalidate the iteration.
        taken.swap(pendingEvents);
    }
    for (const QueuedEvent& event : taken) {
        Deliver(event.typeId, event.payload.data());
    }
}

void EventBus::Clear() {
    // One lock after the other, never both: handlers may hold neither.
    {
        std::lock_guard lock(subscriberLock);
        subscribers.clear();
    }
    // Declared outside the locked block so that the payloads are freed after the lock is released.
    std::vector<QueuedEvent> dropped;
    {
        std::lock_guard lock(queueLock);
        dropped.swap(pendingEvents);
    }
}

std::uint64_t EventBus::Subscribe(std::uint32_t typeId, Handler handler) {
    std::lock_guard lock(subscriberLock);
    const std::uint64_t id = nextSubscriptionId++;
    subscribers[typeId].push_back(HandlerEntry{id, std::move(handler)});
    return id;
}

bool EventBus::Unsubscribe(std::uint64_t subscriptionId) {
    std::lock_guard lock(subscriberLock);
    // The id does not tell its event type, so the lists are searched in turn; ids come from one
    // counter, so the first match is the only one.
    for (auto& [typeId, list] : subscribers) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const HandlerEntry& e) { return e.subscriptionId == subscriptionId; });
        if (it != list.end()) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

std::size_t EventBus::GetPendingCount() const {
    std::lock_guard lock(queueLock);
    return pendingEvents.size();
}

}  // namespace kavo::core
