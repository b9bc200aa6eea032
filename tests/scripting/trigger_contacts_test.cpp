#include "engine/scripting/trigger_contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace kavo::scripting::test {
namespace {

using Pair = std::pair<std::uint64_t, std::uint64_t>;  // trigger, body

TriggerBox Around(const glm::vec3& centre, float half) {
    return TriggerBox{centre - glm::vec3(half), centre + glm::vec3(half)};
}

bool Alive(EntityID) {
    return true;
}

// Every overlapping pair, tested one by one.
std::set<Pair> BruteForce(const std::vector<TriggerShape>& triggers, const std::vector<TriggerBody>& bodies) {
    std::set<Pair> pairs;
    for (const TriggerShape& trigger : triggers) {
        for (const TriggerBody& body : bodies) {
            if (BoxesOverlap(trigger.box, body.box)) {
                pairs.emplace(trigger.id.ToU64(), body.id.ToU64());
            }
        }
    }
    return pairs;
}

// Applies the queued events to `inside` and returns how many there were.
std::size_t Drain(TriggerContacts& contacts, std::set<Pair>& inside) {
    std::size_t n = 0;
    TriggerEvent event;
    while (contacts.PopEvent(event)) {
        const Pair pair{event.trigger.ToU64(), event.other.ToU64()};
        if (event.enter) {
            EXPECT_TRUE(inside.insert(pair).second) << "a second enter";
        } else {
            EXPECT_EQ(inside.erase(pair), 1u) << "an exit without an enter";
        }
        ++n;
    }
    return n;
}

// Random worlds with bodies of every size, bodies that are not finite and
// triggers far bigger than a grid cell: the events always match the pairs a
// test of every trigger against every body finds.
TEST(TriggerContactsTest, EventsMatchEveryPairTestedOneByOne) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(-30.0f, 30.0f);
    std::uniform_real_distribution<float> size(0.05f, 2.0f);
    std::vector<TriggerShape> triggers;
    for (std::uint32_t i = 0; i < 40; ++i) {
        triggers.push_back(
            TriggerShape{EntityID{i + 1, 0}, Around({place(random), place(random), 0}, size(random) * 3)});
    }
    triggers.push_back(TriggerShape{EntityID{100, 0}, Around({0, 0, 0}, 1e6f)});  // covers the world
    std::vector<TriggerBody> bodies;
    for (std::uint32_t i = 0; i < 600; ++i) {
        bodies.push_back(TriggerBody{EntityID{1000 + i, 0}, Around({place(random), place(random), 0}, size(random))});
    }
    const float inf = std::numeric_limits<float>::infinity();
    bodies.push_back(TriggerBody{EntityID{5000, 0}, TriggerBox{glm::vec3(-inf), glm::vec3(inf)}});  // in every trigger
    bodies.push_back(TriggerBody{EntityID{5001, 0}, Around({std::nanf(""), 0, 0}, 1)});             // in none
    bodies.push_back(TriggerBody{EntityID{5002, 0}, Around({2e30f, 0, 0}, 1)});                     // far past the grid
    bodies.push_back(TriggerBody{EntityID{5003, 0}, Around({3, 4, 0}, 500)});  // larger than a cell
    // Touching counts: this one meets the first trigger's face exactly.
    bodies.push_back(
        TriggerBody{EntityID{5004, 0}, TriggerBox{glm::vec3(triggers[0].box.max.x, triggers[0].box.min.y, 0),
                                                  glm::vec3(triggers[0].box.max.x + 1, triggers[0].box.min.y + 1, 0)}});

    // Far from the origin a float's step is larger than a grid cell.
    triggers.push_back(TriggerShape{EntityID{101, 0}, Around({1e8f, 0, 0}, 2)});
    for (std::uint32_t i = 0; i < 9; ++i) {
        bodies.push_back(TriggerBody{EntityID{6000 + i, 0}, Around({1e8f + float(i) * 3.0f - 12.0f, 0, 0}, 0.5f)});
    }
    TriggerContacts contacts;
    std::set<Pair> inside;
    for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; round > 0 && i < 600; i += 3) {
            const glm::vec3 step(place(random) * 0.1f, place(random) * 0.1f, 0);
            bodies[i].box.min += step;
            bodies[i].box.max += step;
        }
        contacts.Update(triggers, bodies, Alive);
        EXPECT_TRUE(contacts.LastPassComplete());
        Drain(contacts, inside);
        EXPECT_EQ(inside, BruteForce(triggers, bodies)) << "round " << round;
        EXPECT_EQ(contacts.ContactCount(), inside.size());
    }
    // A trigger that is gone loses its contacts without exits.
    const std::size_t before = inside.size();
    triggers.pop_back();
    contacts.Update(triggers, bodies, Alive);
    EXPECT_EQ(Drain(contacts, inside), 0u);
    EXPECT_LT(contacts.ContactCount(), before);
}

// 500 triggers among 20,000 bodies: tested one by one that is ten million
// box tests a step; through the grid a small multiple of the contacts.
TEST(TriggerContactsTest, FiveHundredTriggersAmongTwentyThousandBodiesCostLittleWork) {
    std::vector<TriggerBody> bodies;
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        bodies.push_back(
            TriggerBody{EntityID{i + 1, 0}, Around({float(i % 200) * 2.0f, 0, float(i / 200) * 2.0f}, 0.5f)});
    }
    std::vector<TriggerShape> triggers;
    for (std::uint32_t i = 0; i < 500; ++i) {
        triggers.push_back(TriggerShape{EntityID{100'000 + i, 0},
                                        Around({float(i % 25) * 16.0f + 1.0f, 0, float(i / 25) * 10.0f + 1.0f}, 1.0f)});
    }
    TriggerContacts contacts;
    contacts.Update(triggers, bodies, Alive);
    EXPECT_TRUE(contacts.LastPassComplete());
    std::set<Pair> inside;
    Drain(contacts, inside);
    EXPECT_EQ(inside, BruteForce(triggers, bodies));
    EXPECT_EQ(inside.size(), 500u * 4u);  // each trigger touches four bodies
    // The bodies once for the grid, then a few cells and bodies per trigger.
    EXPECT_LT(contacts.LastWork(), 20'000u + 500u * 200u) << contacts.LastWork();
}

// Everything at one point: every trigger holds every body. A pass stops at
// its work cap, the triggers it did not reach come first in the next one,
// the contacts stop at their cap, and a full queue puts passes off: every
// contact still gets its one enter, late but not lost.
TEST(TriggerContactsTest, CapsDeferWorkAndEventsWithoutDroppingThem) {
    std::vector<TriggerBody> bodies;
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        bodies.push_back(TriggerBody{EntityID{i + 1, 0}, Around({0, 0, 0}, 1)});
    }
    std::vector<TriggerShape> triggers;
    for (std::uint32_t i = 0; i < 100; ++i) {
        triggers.push_back(TriggerShape{EntityID{100'000 + i, 0}, Around({0, 0, 0}, 1)});
    }
    TriggerContacts contacts;
    std::set<Pair> inside;
    std::set<std::uint64_t> reached;
    bool putOff = false;
    for (int pass = 0; pass < 10 || (pass < 400 && contacts.PendingCount() != 0); ++pass) {
        contacts.Update(triggers, bodies, Alive);
        // One trigger past the cap at most: the work of one trigger is the bodies and its contacts.
        EXPECT_LE(contacts.LastWork(), kMaxTriggerWorkPerStep + 3 * bodies.size());
        EXPECT_LE(contacts.ContactCount(), kMaxTriggerContacts);
        EXPECT_LE(contacts.PendingCount(), kMaxPendingTriggerEvents + kMaxTriggerWorkPerStep + bodies.size());
        putOff = putOff || contacts.LastWork() == 0;
        // Take a few events a pass, as dispatch does, so the queue fills.
        TriggerEvent event;
        for (int n = 0; n < 4096 && contacts.PopEvent(event); ++n) {
            ASSERT_TRUE(event.enter);
            EXPECT_TRUE(inside.emplace(event.trigger.ToU64(), event.other.ToU64()).second);
            reached.insert(event.trigger.ToU64());
        }
    }
    EXPECT_TRUE(putOff) << "the full queue put a pass off";
    EXPECT_EQ(contacts.PendingCount(), 0u);
    EXPECT_EQ(inside.size(), kMaxTriggerContacts) << "an enter for every contact held";
    EXPECT_EQ(contacts.ContactCount(), kMaxTriggerContacts);
    EXPECT_GT(reached.size(), 10u);
}

}  // namespace
}  // namespace kavo::scripting::test
