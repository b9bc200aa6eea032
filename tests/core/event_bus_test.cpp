/*
 * Checks the two ways an event travels through the bus: Emit calls the subscribers at once on the
 * caller's thread, while Enqueue stores a copy that waits for Dispatch. Handlers are kept per
 * event type and called in subscription order. The tests also fix what happens when a handler
 * subscribes, unsubscribes, emits or enqueues during a delivery, and that events from several
 * producers arrive in queue order.
 */
#include "engine/core/event_bus.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace kavo::core {
namespace {

struct ShutdownRequested {};
struct ContactEvent {
    std::uint64_t bodyA = 0;
    std::uint64_t bodyB = 0;
    float impulse = 0.0f;
};
// Has no subscriber in the first delivery test, while the dispatch test does subscribe to it; each
// test has its own bus, so the two do not mix.
struct NeverSubscribed {
    int value = 0;
};

TEST(EventBusTest, TypeIdsFollowFirstUse) {
    struct FirstUsed {};
    struct SecondUsed {};
    const std::uint32_t first = EventTypeId<FirstUsed>();
    const std::uint32_t second = EventTypeId<SecondUsed>();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(EventTypeId<FirstUsed>(), first);  // stable once given
}

TEST(EventBusTest, EmitDeliversAtOnceOnTheCallingThreadInSubscriptionOrder) {
    EventBus bus;
    std::vector<int> calls;
    std::thread::id ranOn;
    const std::uint64_t a = bus.Subscribe<ShutdownRequested>([&](const ShutdownRequested&) {
        calls.push_back(1);
        ranOn = std::this_thread::get_id();
    });
    const std::uint64_t b = bus.Subscribe<ShutdownRequested>([&](const ShutdownRequested&) { calls.push_back(2); });
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    bus.Emit(ShutdownRequested{});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(bus.GetPendingCount(), 0u);

    EXPECT_TRUE(bus.Unsubscribe(a));
    // The id is spent after the first call, so a second removal reports false.
    EXPECT_FALSE(bus.Unsubscribe(a));
    bus.Emit(ShutdownRequested{});
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 2}));

    bus.Emit(NeverSubscribed{7});  // nobody listens: nothing happens
    bus.Enqueue(NeverSubscribed{8});
    // An event without subscribers still leaves the queue here instead of staying pending.
    bus.Dispatch();
    EXPECT_EQ(bus.GetPendingCount(), 0u);
}

TEST(EventBusTest, QueuedEventsArriveAsByteCopiesAtDispatch) {
    EventBus bus;
    std::vector<ContactEvent> seen;
    bus.Subscribe<ContactEvent>([&](const ContactEvent& e) { seen.push_back(e); });
    ContactEvent event{11, 22, 3.5f};
    bus.Enqueue(event);
    event.bodyA = 99;  // the queue holds its own copy
    EXPECT_TRUE(seen.empty());
    bus.Dispatch();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].bodyA, 11u);
    EXPECT_EQ(seen[0].bodyB, 22u);
    EXPECT_EQ(seen[0].impulse, 3.5f);
}

TEST(EventBusTest, EventsEnqueuedDuringDispatchWaitForTheNextOne) {
    EventBus bus;
    std::vector<int> delivered;
    bus.Subscribe<NeverSubscribed>([&](const NeverSubscribed& e) {
        delivered.push_back(e.value);
        // 1 queues 2 and 2 queues 3, where the chain ends. Each new event waits for another
        // Dispatch, so a handler that always enqueues cannot keep one call running forever.
        if (e.value < 3) {
            bus.Enqueue(NeverSubscribed{e.value + 1});
        }
    });
    bus.Enqueue(NeverSubscribed{1});
    bus.Dispatch();
    EXPECT_EQ(delivered, (std::vector<int>{1}));
    EXPECT_EQ(bus.GetPendingCount(), 1u);
    bus.Dispatch();
    EXPECT_EQ(delivered, (std::vector<int>{1, 2}));
    bus.Dispatch();
    // The queue is empty by now, so this call must deliver nothing.
    bus.Dispatch();
    EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
}

TEST(EventBusTest, SubscriptionChangesDuringDeliveryAffectOnlyLaterDeliveries) {
    EventBus bus;
    int late = 0;
    int early = 0;
    // Captured by reference, because the first handler is subscribed before this id is known.
    std::uint64_t earlyId = 0;
    bus.Subscribe<ShutdownRequested>([&](const ShutdownRequested&) {
        bus.Unsubscribe(earlyId);
        bus.Subscribe<ShutdownRequested>([&](const ShutdownRequested&) { ++late; });
        bus.Emit(NeverSubscribed{});  // publishing from a handler does not deadlock
    });
    earlyId = bus.Subscribe<ShutdownRequested>([&](const ShutdownRequested&) { ++early; });
    bus.Emit(ShutdownRequested{});
    EXPECT_EQ(early, 1);  // removed during the delivery, still called in it
    EXPECT_EQ(late, 0);   // added during the delivery, not called in it
    // The first handler runs again and adds a second late handler, but only the one from the first
    // Emit is called, so late is 1.
    bus.Emit(ShutdownRequested{});
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}

TEST(EventBusTest, ClearDropsSubscribersAndPendingEventsUndelivered) {
    EventBus bus;
    int calls = 0;
    bus.Subscribe<ContactEvent>([&](const ContactEvent&) { ++calls; });
    bus.Enqueue(ContactEvent{});
    bus.Enqueue(ContactEvent{});
    bus.Clear();
    EXPECT_EQ(bus.GetPendingCount(), 0u);
    bus.Dispatch();
    EXPECT_EQ(calls, 0);
    // The Dispatch above had an empty queue and would reach nobody either way; this Emit shows
    // that the subscriber is gone too.
    bus.Emit(ContactEvent{});
    EXPECT_EQ(calls, 0);
    // Subscription ids keep counting after a clear.
    EXPECT_GT(bus.Subscribe<ContactEvent>([](const ContactEvent&) {}), 1u);
}

TEST(EventBusTest, EventsFromSeveralThreadsKeepQueueOrder) {
    EventBus bus;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::mutex orderLock;
    std::vector<std::uint64_t> enqueueOrder;
    std::vector<std::uint64_t> delivered;
    // Needs no lock: handlers run on the thread that calls Dispatch, which is this one alone.
    bus.Subscribe<ContactEvent>([&](const ContactEvent& e) { delivered.push_back(e.bodyA); });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The outer lock makes the queue's entry order observable.
                std::lock_guard lock(orderLock);
                // Gives each event its own number: thread 2 at i = 7 yields 2 * 500 + 7 = 1007,
                // and all tags together cover 0 to 1999.
                const std::uint64_t tag = static_cast<std::uint64_t>(t) * kPerThread + i;
                bus.Enqueue(ContactEvent{tag, 0, 0.0f});
                enqueueOrder.push_back(tag);
            }
        });
    }
    // Dispatch concurrently with the producers; nothing may be lost or reordered.
    for (int i = 0; i < 50; ++i) {
        bus.Dispatch();
        std::this_thread::yield();
    }
    for (auto& t : threads) {
        t.join();
    }
    // Delivers what was queued after the last pass of the loop; with the producers joined, nothing
    // more can arrive.
    bus.Dispatch();
    EXPECT_EQ(delivered, enqueueOrder);
}

TEST(EventBusTest, GetReturnsOneProcessWideBus) {
    EXPECT_EQ(&EventBus::Get(), &EventBus::Get());
}

}  // namespace
}  // namespace kavo::core
