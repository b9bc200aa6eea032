/*
 * Drives World and checks the entity slots, archetype tables, parent links and system list it
 * leaves behind. A component set selects an archetype and an entity is a row in it, so adding or
 * removing a component moves the row to another table; several tests therefore compare row order
 * as well as values. Parent links and the dirty tag are components too and are read the same way.
 * Tests build their own World, so slot indices start at 0 and literal ids follow from counting
 * creations.
 */
#include "engine/core/ecs/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/components/hierarchy_components.h"
#include "tests/common/log_capture.h"

namespace kavo::core {
namespace {

struct Health {
    int value = 0;
};
struct Speed {
    float value = 0.0f;
};
struct Tag {
    std::uint8_t value = 0;
};
// With 8-byte aligned doubles, seven padding bytes follow flag and one follows text, 32 bytes in
// all. The byte comparison test uses this to see that a component is stored whole, gaps included.
struct Wide {
    std::uint8_t flag = 0;
    double number = 0.0;
    char text[13] = {};
    std::uint16_t small = 0;
};

// Row order of an archetype as slot indices.
std::vector<std::uint32_t> RowsOf(const Archetype& archetype) {
    std::vector<std::uint32_t> rows;
    for (const EntityID id : archetype.GetEntities()) {
        rows.push_back(id.index);
    }
    return rows;
}

TEST(WorldTest, SlotsAreReusedLastInFirstOutWithNewGenerations) {
    World world;
    const EntityID first = world.CreateEntity();
    EXPECT_EQ(first, (EntityID{0, 1}));
    // The generation fills the upper 32 bits and the index the lower ones, so index 0 with
    // generation 1 gives 1 * 2^32 + 0.
    EXPECT_EQ(first.ToU64(), 1ull << 32);
    world.DestroyEntity(first);
    const EntityID again = world.CreateEntity();
    // Same slot, next generation: the raised number is what tells the old id {0, 1} apart from the
    // new one.
    EXPECT_EQ(again, (EntityID{0, 2}));
    EXPECT_FALSE(world.IsAlive(first));
    EXPECT_TRUE(world.IsAlive(again));

    for (int i = 0; i < 5; ++i) {
        (void)world.CreateEntity();
    }
    // Slots 0 to 5 are alive here. Freeing 3 and then 5 leaves four; the next two creations take 5
    // and then 3, and only with no free slot left is slot 6 opened.
    world.DestroyEntity({3, 1});
    world.DestroyEntity({5, 1});
    EXPECT_EQ(world.GetAliveCount(), 4u);
    EXPECT_EQ(world.CreateEntity(), (EntityID{5, 2}));
    EXPECT_EQ(world.CreateEntity(), (EntityID{3, 2}));
    EXPECT_EQ(world.CreateEntity(), (EntityID{6, 1}));
    EXPECT_EQ(world.GetAliveCount(), 7u);
    EXPECT_EQ(world.GetSlots().size(), 7u);

    // Destroying a stale id changes nothing.
    world.DestroyEntity({3, 1});
    EXPECT_TRUE(world.IsAlive({3, 2}));
    EXPECT_EQ(world.GetAliveCount(), 7u);
}

TEST(WorldTest, IsAliveRejectsNullOutOfRangeAndStaleIds) {
    World world;
    // Asked once with no slots at all and again below with one in use.
    EXPECT_FALSE(world.IsAlive(kNullEntity));
    const EntityID id = world.CreateEntity();
    EXPECT_FALSE(world.IsAlive(kNullEntity));
    EXPECT_FALSE(world.IsAlive({7, 1}));
    EXPECT_FALSE(world.IsAlive({id.index, id.generation + 1}));
    EXPECT_FALSE(world.IsAlive(EntityID::FromU64(0xFFFFFFFFFFFFFFFFull)));
    EXPECT_EQ(EntityID::FromU64(id.ToU64()), id);
}

TEST(WorldTest, SignatureHashIsFnvOverWholeSortedIds) {
    // No ids means no hashing steps, so the result is the 64-bit FNV offset basis itself.
    EXPECT_EQ(ComputeSignatureHash({}), 14695981039346656037ull);
    EXPECT_EQ(ComputeSignatureHash({{3, 4, 4}, {7, 4, 4}, {42, 4, 4}}), 16285180184779264127ull);
}

TEST(WorldTest, SameComponentSetInAnyOrderSharesOneArchetype) {
    World world;
    const EntityID a = world.CreateEntity();
    const EntityID b = world.CreateEntity();
    // Entity a goes through {Health} and b through {Speed}, so they reach the shared pair from
    // opposite sides and must still meet in one table.
    world.AddComponent(a, Health{1});
    world.AddComponent(a, Speed{2.0f});
    world.AddComponent(b, Speed{3.0f});
    world.AddComponent(b, Health{4});
    // {Health}, {Health, Speed}, {Speed}
    EXPECT_EQ(world.GetArchetypeCount(), 3u);
    // The two calls list the types in opposite order and must return the same pointer without
    // adding a table.
    Archetype* both = world.GetOrCreateArchetype({MakeComponentInfo<Speed>(), MakeComponentInfo<Health>()});
    EXPECT_EQ(both, world.GetOrCreateArchetype({MakeComponentInfo<Health>(), MakeComponentInfo<Speed>()}));
    EXPECT_EQ(world.GetArchetypeCount(), 3u);
    EXPECT_EQ(RowsOf(*both), (std::vector<std::uint32_t>{a.index, b.index}));
    EXPECT_EQ(world.GetComponent<Health>(b)->value, 4);
    EXPECT_EQ(world.GetComponent<Speed>(b)->value, 3.0f);
    // Emptied archetypes stay.
    EXPECT_EQ(world.GetArchetypes()[0]->GetRowCount(), 0u);
}

TEST(WorldTest, DestroyingAMiddleRowMovesTheLastRowIntoIt) {
    World world;
    std::vector<EntityID> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(world.CreateEntity());
        world.AddComponent(ids.back(), Health{i * 10});
        world.AddComponent(ids.back(), Speed{i + 0.5f});
    }
    // The first AddComponent made {Health} at index 0 and the second made {Health, Speed} at index
    // 1, where all four entities end up.
    const Archetype& table = *world.GetArchetypes()[1];
    world.DestroyEntity(ids[1]);
    // The rows were 0, 1, 2, 3. The last one, 3, fills the hole left by 1, so removal does not
    // keep row order.
    EXPECT_EQ(RowsOf(table), (std::vector<std::uint32_t>{0, 3, 2}));
    world.DestroyEntity(ids[2]);  // now the last row: nothing moves
    EXPECT_EQ(RowsOf(table), (std::vector<std::uint32_t>{0, 3}));
    // Slot 3 is the row that moved. Both of its columns must have moved with it, or its Health and
    // Speed would no longer belong to the same entity.
    for (const int i : {0, 3}) {
        EXPECT_EQ(world.GetComponent<Health>(ids[i])->value, i * 10);
        EXPECT_EQ(world.GetComponent<Speed>(ids[i])->value, i + 0.5f);
    }
    // The moved entity's location is right: moving it again keeps its values.
    world.RemoveComponent<Speed>(ids[3]);
    EXPECT_EQ(world.GetComponent<Health>(ids[3])->value, 30);
    EXPECT_EQ(world.GetComponent<Speed>(ids[0])->value, 0.5f);
}

TEST(WorldTest, AddingAndRemovingMovesEntitiesBetweenArchetypes) {
    World world;
    std::vector<EntityID> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back(world.CreateEntity());
        world.AddComponent(ids.back(), Health{i});
    }
    // Taking the first entity out of the full {Health} table moves the last in.
    world.AddComponent(ids[0], Speed{9.0f});
    EXPECT_EQ(RowsOf(*world.GetArchetypes()[0]), (std::vector<std::uint32_t>{2, 1}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(world.GetComponent<Health>(ids[i])->value, i);
    }

    world.RemoveComponent<Health>(ids[0]);
    EXPECT_FALSE(world.HasComponent<Health>(ids[0]));
    EXPECT_EQ(world.GetComponent<Speed>(ids[0])->value, 9.0f);
    // Taking off the last component leaves a live entity with none, and a lookup on it must give
    // null rather than an old row.
    world.RemoveComponent<Speed>(ids[0]);
    EXPECT_TRUE(world.IsAlive(ids[0]));
    EXPECT_FALSE(world.HasComponent<Speed>(ids[0]));
    EXPECT_EQ(world.GetComponent<Speed>(ids[0]), nullptr);

    // Removing what is not there, or from a dead id, changes nothing.
    const std::uint32_t archetypes = world.GetArchetypeCount();
    world.RemoveComponent<Speed>(ids[1]);
    world.DestroyEntity(ids[2]);
    world.RemoveComponent<Health>(ids[2]);
    EXPECT_EQ(world.GetComponent<Health>(ids[1])->value, 1);
    EXPECT_EQ(world.GetArchetypeCount(), archetypes);
}

TEST(WorldTest, StoredValueMatchesEveryByteAndReAddReplacesInPlace) {
    World world;
    const EntityID id = world.CreateEntity();
    Wide value;
    std::memset(static_cast<void*>(&value), 0xA5, sizeof(value));  // padding included
    // Set after the fill, which would otherwise overwrite it; the other members keep the 0xA5
    // pattern.
    value.number = 2.5;
    Wide& stored = world.AddComponent(id, value);
    // memcmp also reads the gaps between members, so a copy made member by member could fail here
    // where a copy of all the bytes passes.
    EXPECT_EQ(std::memcmp(&stored, &value, sizeof(Wide)), 0);

    const std::uint32_t archetypes = world.GetArchetypeCount();
    // The entity already has a Wide, so its row is overwritten: no move and no new archetype.
    world.AddComponent(id, Wide{1, 4.0, "x", 7});
    EXPECT_EQ(world.GetArchetypeCount(), archetypes);
    EXPECT_EQ(world.GetComponent<Wide>(id)->number, 4.0);
}

TEST(WorldTest, AddingAValueReadFromTheWorldSurvivesColumnGrowth) {
    World world;
    const EntityID source = world.CreateEntity();
    world.AddComponent(source, Health{77});
    for (int i = 0; i < 100; ++i) {
        const EntityID id = world.CreateEntity();
        // The reference points into the very column that grows.
        world.AddComponent(id, *world.GetComponent<Health>(source));
        // This would break if the new row were filled through the reference after the column had
        // moved to larger storage, since the reference would then point at freed memory.
        ASSERT_EQ(world.GetComponent<Health>(id)->value, 77);
    }
}

TEST(WorldTest, HasComponentIsSafeForAnyId) {
    World world;
    const EntityID id = world.CreateEntity();
    world.AddComponent(id, Health{1});
    EXPECT_TRUE(world.HasComponent<Health>(id));
    EXPECT_FALSE(world.HasComponent<Health>(kNullEntity));
    // Index 1000 is far past the one slot in use, so the index must be checked before the slot is
    // read.
    EXPECT_FALSE(world.HasComponent<Health>({1000, 1}));
    EXPECT_FALSE(world.HasComponent<Speed>(id));
    world.DestroyEntity(id);
    EXPECT_FALSE(world.HasComponent<Health>(id));
}

TEST(WorldTest, AddingToADeadIdLeavesTheTablesAlone) {
    World world;
    const EntityID id = world.CreateEntity();
    world.DestroyEntity(id);
    // The caller still gets a reference that reads 5, but no table holds the value. A returned
    // reference is therefore no proof that the component was stored; ask HasComponent for that.
    EXPECT_EQ(world.AddComponent(id, Health{5}).value, 5);
    EXPECT_EQ(world.GetArchetypeCount(), 0u);
    EXPECT_FALSE(world.HasComponent<Health>(id));
}

TEST(WorldTest, ForEachVisitsMatchingRowsInArchetypeThenRowOrder) {
    World world;
    const EntityID a = world.CreateEntity();  // {Health, Speed}
    const EntityID b = world.CreateEntity();  // {Health, Speed, Tag}
    const EntityID c = world.CreateEntity();  // {Health}
    const EntityID d = world.CreateEntity();  // {Health, Speed}
    world.AddComponent(a, Health{1});
    world.AddComponent(a, Speed{1.0f});
    world.AddComponent(b, Health{2});
    world.AddComponent(b, Speed{2.0f});
    // Moves b out of {Health, Speed} while it is the last row there, so that table later holds a
    // and then d.
    world.AddComponent(b, Tag{});
    world.AddComponent(c, Health{3});
    world.AddComponent(d, Health{4});
    world.AddComponent(d, Speed{4.0f});

    std::vector<EntityID> seen;
    world.ForEach<Health, Speed>([&](EntityID id, Health& h, Speed& s) {
        seen.push_back(id);
        // Each entity got the same number in both components, so a mismatch would mean the two
        // columns were read at different rows.
        EXPECT_EQ(static_cast<float>(h.value), s.value);
        h.value += 100;
    });
    // Tables are walked in order of creation. a and d share the second one and b is alone in the
    // third, so b comes last although it was created before d.
    EXPECT_EQ(seen, (std::vector<EntityID>{a, d, b}));
    EXPECT_EQ(world.GetComponent<Health>(b)->value, 102);
    EXPECT_EQ(world.GetComponent<Health>(c)->value, 3);

    seen.clear();
    world.ForEach<Health, Exclude<Tag>>([&](EntityID id, const Health&) { seen.push_back(id); });
    // The {Health} table is the oldest, so c comes first; b is left out by its Tag.
    EXPECT_EQ(seen, (std::vector<EntityID>{c, a, d}));

    seen.clear();
    // One listed type is enough to exclude a table: {Health, Speed} has no Tag and is skipped all
    // the same.
    world.ForEach<Health, Exclude<Speed, Tag>>([&](EntityID id, Health&) { seen.push_back(id); });
    EXPECT_EQ(seen, (std::vector<EntityID>{c}));

    // A function object may leave out the id.
    int total = 0;
    world.ForEach<const Health>([&](const Health& h) { total += h.value; });
    // The first walk added 100 to a, b and d through the references; c has no Speed, so it still
    // holds 3.
    EXPECT_EQ(total, 101 + 102 + 3 + 104);

    // Returning false ends the walk, also across archetypes; true goes on.
    for (const auto& [stopAfter, expected] : {std::pair{1, std::vector<EntityID>{a}},
                                              std::pair{2, std::vector<EntityID>{a, d}},
                                              std::pair{3, std::vector<EntityID>{a, d, b}},
                                              std::pair{9, std::vector<EntityID>{a, d, b}}}) {
        seen.clear();
        world.ForEach<Health, Speed>([&](EntityID id, Health&, Speed&) {
            seen.push_back(id);
            // With stopAfter 1 the first call gives 1 < 1, false, and only a is seen. 2 stops on
            // d, the last row of its table, so the next table must not be entered. 9 is never
            // reached and the walk runs to its end.
            return seen.size() < static_cast<std::size_t>(stopAfter);
        });
        EXPECT_EQ(seen, expected) << stopAfter;
    }
    int visited = 0;
    // The first row yields 1 < 2, true, and the second 2 < 2, false, so two of the four rows are
    // visited.
    world.ForEach<Health>([&](Health&) { return ++visited < 2; });
    EXPECT_EQ(visited, 2);
}

TEST(WorldTest, SetParentMovesTheChildAndTagsItsSubtree) {
    World world;
    const EntityID p1 = world.CreateEntity();
    const EntityID p2 = world.CreateEntity();
    const EntityID child = world.CreateEntity();
    const EntityID grandchild = world.CreateEntity();
    const EntityID sibling = world.CreateEntity();
    EXPECT_TRUE(world.SetParent(grandchild, child));
    EXPECT_TRUE(world.SetParent(sibling, p1));
    EXPECT_TRUE(world.SetParent(child, p1));
    // Both tags came from the links above. They are taken off so that only the move to p2 can
    // bring them back.
    world.RemoveComponent<TransformDirty>(child);
    world.RemoveComponent<TransformDirty>(grandchild);

    EXPECT_TRUE(world.SetParent(child, p2));
    // The move must take the child out of the old parent's list and leave the sibling there.
    EXPECT_EQ(world.GetChildren(p1), (std::vector<EntityID>{sibling}));
    EXPECT_EQ(world.GetChildren(p2), (std::vector<EntityID>{child}));
    EXPECT_EQ(world.GetComponent<Parent>(child)->parent, p2);
    EXPECT_TRUE(world.HasComponent<TransformDirty>(child));
    EXPECT_TRUE(world.HasComponent<TransformDirty>(grandchild));
    // A link tags the child and what lies below it, not the new parent.
    EXPECT_FALSE(world.HasComponent<TransformDirty>(p2));
    EXPECT_TRUE(world.GetChildren(grandchild).empty());
}

TEST(WorldTest, SetParentRefusesCyclesAndDeadIds) {
    World world;
    const EntityID root = world.CreateEntity();
    const EntityID mid = world.CreateEntity();
    const EntityID leaf = world.CreateEntity();
    ASSERT_TRUE(world.SetParent(mid, root));
    ASSERT_TRUE(world.SetParent(leaf, mid));
    const EntityID dead = world.CreateEntity();
    world.DestroyEntity(dead);

    // Capturing starts after the setup, so the count of four covers just the refused calls.
    // Messages print ids as index:generation: root is 0:1, mid 1:1, leaf 2:1 and dead 3:1.
    test::LogCapture log;
    EXPECT_FALSE(world.SetParent(mid, mid));
    EXPECT_TRUE(log.Has("SetParent refused: entity 1:1 cannot be its own parent"));
    EXPECT_FALSE(world.SetParent(root, leaf));
    EXPECT_TRUE(log.Has("SetParent refused: 2:1 is a descendant of 0:1; the link would make a cycle"));
    EXPECT_FALSE(world.SetParent(leaf, dead));
    EXPECT_TRUE(log.Has("SetParent ignored: entity 2:1 or parent 3:1 is not alive"));
    EXPECT_FALSE(world.SetParent(leaf, kNullEntity));
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(log.Lines()[0].category, "ECS");
    EXPECT_EQ(log.Lines()[0].level, LogLevel::Warning);

    // Nothing changed.
    EXPECT_FALSE(world.HasComponent<Parent>(root));
    // A refused call must leave the existing link alone, so leaf still hangs under mid after two
    // failed attempts to move it.
    EXPECT_EQ(world.GetComponent<Parent>(leaf)->parent, mid);
    EXPECT_EQ(world.GetChildren(leaf).size(), 0u);
}

// SetParents makes exactly the links (and refusals, with the same warnings)
// that SetParent would make one after the other.
TEST(WorldTest, SetParentsMatchesSetParentInOrder) {
    using Links = std::vector<std::pair<int, int>>;  // child, parent as entity numbers
    // In the fifth list {0, 3} is refused because 3 is under 1 and 1 under 0. In the last list 1
    // has moved from 0 to 2 by the time {2, 1} is tried, so the refusal depends on the batch
    // seeing its own earlier links.
    const Links cases[] = {
        {{1, 0}, {2, 1}, {3, 2}},          // a chain
        {{3, 2}, {2, 1}, {1, 0}},          // the same chain, bottom first
        {{1, 0}, {2, 1}, {0, 2}},          // the last link closes a cycle
        {{0, 1}, {1, 2}, {2, 0}, {3, 3}},  // a cycle, and an entity under itself
        {{1, 0}, {2, 0}, {3, 1}, {0, 3}},  // a cycle through a sibling's subtree
        {{1, 0}, {1, 2}, {2, 1}},          // a re-link, then a cycle through it
    };
    for (const Links& links : cases) {
        test::LogCapture sequentialLog;
        World sequential;
        World batched;
        std::vector<EntityID> a;
        std::vector<EntityID> b;
        // Both worlds are new and hand out slots 0 to 3 alike, so ids and warning texts can be
        // compared directly.
        for (int i = 0; i < 4; ++i) {
            a.push_back(sequential.CreateEntity());
            b.push_back(batched.CreateEntity());
        }
        std::vector<World::ParentLink> batch;
        for (const auto& [child, parent] : links) {
            (void)sequential.SetParent(a[child], a[parent]);
            batch.push_back({b[child], b[parent]});
        }
        // One capture serves both runs: the lines of the single calls are copied out and cleared,
        // and what it holds afterwards comes from the batch.
        const std::vector<test::LogCapture::Line> expectedLines = sequentialLog.Lines();
        sequentialLog.Clear();
        (void)batched.SetParents(batch);
        // The sizes must match before the loop below indexes both lists.
        ASSERT_EQ(sequentialLog.Lines().size(), expectedLines.size());
        for (std::size_t i = 0; i < expectedLines.size(); ++i) {
            EXPECT_EQ(sequentialLog.Lines()[i].message, expectedLines[i].message);
        }
        for (int i = 0; i < 4; ++i) {
            const Parent* pa = sequential.HasComponent<Parent>(a[i]) ? sequential.GetComponent<Parent>(a[i]) : nullptr;
            const Parent* pb = batched.HasComponent<Parent>(b[i]) ? batched.GetComponent<Parent>(b[i]) : nullptr;
            // Ends the test if only one side has a parent, so pb can be read whenever pa is set.
            ASSERT_EQ(pa == nullptr, pb == nullptr) << i;
            if (pa != nullptr) {
                EXPECT_EQ(pa->parent.index, pb->parent.index) << i;
            }
            EXPECT_EQ(sequential.HasComponent<TransformDirty>(a[i]), batched.HasComponent<TransformDirty>(b[i])) << i;
        }
    }
}

TEST(WorldTest, SetParentsLinksALongChainAndDirtiesEveryLink) {
    constexpr std::uint32_t kDepth = 50'000;
    World world;
    std::vector<EntityID> ids;
    std::vector<World::ParentLink> links;
    for (std::uint32_t i = 0; i < kDepth; ++i) {
        ids.push_back(world.CreateEntity());
        if (i > 0) {
            links.push_back({ids[i], ids[i - 1]});
        }
    }
    // Deepest link first: each link then also dirties the subtree below it.
    std::reverse(links.begin(), links.end());
    // The result counts the links made: 50,000 entities in a chain have 49,999.
    EXPECT_EQ(world.SetParents(links), kDepth - 1);
    links.push_back({ids[0], ids[kDepth - 1]});  // would close the chain into a ring
    test::LogCapture log;
    // Passes the ring link alone. Entity 0 is the topmost ancestor of the last one, so the link is
    // refused, with 0 links made and one warning.
    EXPECT_EQ(world.SetParents({links.back()}), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
    for (std::uint32_t i = 1; i < kDepth; ++i) {
        ASSERT_EQ(world.GetComponent<Parent>(ids[i])->parent, ids[i - 1]);
        ASSERT_TRUE(world.HasComponent<TransformDirty>(ids[i]));
    }
    EXPECT_FALSE(world.HasComponent<Parent>(ids[0]));
}

TEST(WorldTest, MarkTransformDirtyReachesEveryLiveDescendant) {
    World world;
    const EntityID root = world.CreateEntity();
    const EntityID a = world.CreateEntity();
    const EntityID b = world.CreateEntity();
    const EntityID below = world.CreateEntity();
    const EntityID gone = world.CreateEntity();
    ASSERT_TRUE(world.SetParent(a, root));
    ASSERT_TRUE(world.SetParent(b, root));
    ASSERT_TRUE(world.SetParent(below, a));
    ASSERT_TRUE(world.SetParent(gone, b));
    // The dead id stays in b's child list, so the walk meets it and has to pass over it.
    world.DestroyEntity(gone);
    world.RemoveComponent<TransformDirty>(below);  // a keeps its tag, below loses it

    // The walk must continue through a, which is already tagged; if it stopped at tagged entities,
    // below would be missed.
    world.MarkTransformDirty(root);
    for (const EntityID id : {root, a, b, below}) {
        EXPECT_TRUE(world.HasComponent<TransformDirty>(id)) << id.index;
    }

    // Dead or never-issued ids change nothing.
    const std::uint32_t archetypes = world.GetArchetypeCount();
    world.MarkTransformDirty(gone);
    world.MarkTransformDirty({999, 1});
    world.MarkTransformDirty(kNullEntity);
    EXPECT_EQ(world.GetArchetypeCount(), archetypes);
}

TEST(WorldTest, MarkTransformDirtyEndsOnDeepAndLoopedHierarchies) {
    World world;
    std::vector<EntityID> chain{world.CreateEntity()};
    for (int i = 1; i < 2000; ++i) {
        chain.push_back(world.CreateEntity());
        ASSERT_TRUE(world.SetParent(chain[i], chain[i - 1]));
    }
    // Only the far end loses its tag, so it gets it back only if the walk covers all 2000 levels.
    world.RemoveComponent<TransformDirty>(chain.back());
    world.MarkTransformDirty(chain.front());
    EXPECT_TRUE(world.HasComponent<TransformDirty>(chain.back()));

    // A Parent removed by hand hides the link from the cycle check, so the
    // child lists can loop; the walk must still end.
    const EntityID p = world.CreateEntity();
    const EntityID c = world.CreateEntity();
    ASSERT_TRUE(world.SetParent(c, p));
    // c stays in p's child list, but nothing leads from c up to p any more, so the next link
    // passes the cycle check.
    world.RemoveComponent<Parent>(c);
    ASSERT_TRUE(world.SetParent(p, c));
    world.RemoveComponent<TransformDirty>(p);
    world.RemoveComponent<TransformDirty>(c);
    // From p the child lists lead to c and back to p. Both must be tagged and the second arrival
    // at p must not start another round.
    world.MarkTransformDirty(p);
    EXPECT_TRUE(world.HasComponent<TransformDirty>(p));
    EXPECT_TRUE(world.HasComponent<TransformDirty>(c));
}

TEST(WorldTest, DestroyingAParentLeavesItsChildrenAttachedToTheDeadId) {
    World world;
    const EntityID grandparent = world.CreateEntity();
    const EntityID parent = world.CreateEntity();
    const EntityID child = world.CreateEntity();
    ASSERT_TRUE(world.SetParent(parent, grandparent));
    ASSERT_TRUE(world.SetParent(child, parent));
    world.DestroyEntity(parent);
    EXPECT_TRUE(world.IsAlive(child));
    EXPECT_EQ(world.GetComponent<Parent>(child)->parent, parent);
    // The dead id remains in the list, so code that reads GetChildren has to check IsAlive before
    // using an entry.
    EXPECT_EQ(world.GetChildren(grandparent), (std::vector<EntityID>{parent}));
    // The reused slot starts without the old child list.
    const EntityID reused = world.CreateEntity();
    // The child's Parent still names the old generation, so the new entity in this slot does not
    // inherit the child.
    EXPECT_EQ(reused.index, parent.index);
    EXPECT_TRUE(world.GetChildren(reused).empty());
    // The orphan can be attached elsewhere.
    EXPECT_TRUE(world.SetParent(child, reused));
    EXPECT_EQ(world.GetComponent<Parent>(child)->parent, reused);
}

TEST(WorldTest, SystemsRunByPhaseThenOrderAndResortAfterAdding) {
    World world;
    std::vector<std::string> ran;
    const auto add = [&](const std::string& name, std::uint8_t phase, std::int32_t order) {
        // name is captured by value because the system runs long after the reference parameter is
        // gone.
        world.AddSystem(SystemDescriptor{name, phase, order, [&ran, name](World&, double dt) {
                                             EXPECT_EQ(dt, 0.25);
                                             ran.push_back(name);
                                         }});
    };
    add("late", 2, 0);
    add("early", 0, 50);
    add("middle", 1, -10);
    // Sorting waits for RunSystems; adding a system only leaves the list marked as unsorted.
    EXPECT_FALSE(world.AreSystemsSorted());
    world.RunSystems(0.25);
    EXPECT_TRUE(world.AreSystemsSorted());
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "middle", "late"}));

    ran.clear();
    add("first", 0, -90);
    add("between", 1, -20);
    EXPECT_FALSE(world.AreSystemsSorted());
    world.RunSystems(0.25);
    // Phase decides first and order only within a phase: phase 0 holds -90 and 50, phase 1 holds
    // -20 and -10, phase 2 holds 0.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "early", "between", "middle", "late"}));
    EXPECT_EQ(SystemDescriptor{}.phase, 1);
    EXPECT_EQ(SystemDescriptor{}.order, 0);
}

TEST(WorldTest, ASystemAddedWhileRunningStartsAtTheNextStep) {
    World world;
    int added = 0;
    int adder = 0;
    world.AddSystem(
        SystemDescriptor{"adder", 1, 0, [&](World& w, double) {
                             // Counts its own runs so that only the first step adds a system;
                             // otherwise each step would register one more.
                             if (adder++ == 0) {
                                 // This changes the system list while RunSystems is working
                                 // through it. The inner lambda refers to the test's own counter,
                                 // which outlives this call.
                                 w.AddSystem(SystemDescriptor{"added", 0, 0, [&](World&, double) { ++added; }});
                             }
                         }});
    world.RunSystems(1.0 / 60.0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(world.GetSystems().size(), 2u);
    world.RunSystems(1.0 / 60.0);
    EXPECT_EQ(added, 1);
    // The second step sorted the list first, and phase 0 puts the new system ahead of adder in
    // phase 1.
    EXPECT_EQ(world.GetSystems().front().name, "added");
}

}  // namespace
}  // namespace kavo::core
