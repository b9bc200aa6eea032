/*
 * Checks that component type ids count up in order of first use, stay the same for a type
 * afterwards, and are taken once even when eight threads race to make the first call.
 */
#include "engine/core/ecs/component_type_id.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kavo::core {
namespace {

struct FirstSeen {};
struct SecondSeen {};
struct RacedFor {};

TEST(ComponentTypeIdTest, IdsFollowFirstUseAndIgnoreQualifiers) {
    const std::uint32_t x = ComponentTypeId<FirstSeen>();
    const std::uint32_t y = ComponentTypeId<SecondSeen>();
    // Holds only while no other type gets its first id between the two calls.
    EXPECT_EQ(y, x + 1);
    EXPECT_EQ(ComponentTypeId<FirstSeen>(), x);
    EXPECT_EQ(ComponentTypeId<const FirstSeen>(), x);
    EXPECT_EQ(ComponentTypeId<FirstSeen&>(), x);
}

TEST(ComponentTypeIdTest, ConcurrentFirstCallsAgreeOnOneId) {
    std::vector<std::uint32_t> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        // Each thread writes its own element, so the vector needs no lock.
        threads.emplace_back([&seen, t] { seen[t] = ComponentTypeId<RacedFor>(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::uint32_t id : seen) {
        EXPECT_EQ(id, seen.front());
    }
    // Exactly one id was taken for the raced type.
    struct AfterRace {};
    EXPECT_EQ(ComponentTypeId<AfterRace>(), seen.front() + 1);
}

}  // namespace
}  // namespace kavo::core
