/*
 * Checks replication without any network: one Fixture's world is captured or serialized to bytes,
 * and another Fixture applies those bytes to its own world. Full snapshots come from
 * SerializeSnapshot. Deltas come from CaptureState followed by BuildDeltas, which compares two
 * captures, so a client must have applied the baseline before the delta built on it. ApplySnapshot
 * reads both formats, and its last argument says which one it gets. Other tests feed it hand-built
 * bytes to pin down the layout, the refusal of malformed counts, the entity limit and the binding
 * of scene ids.
 */
#include "engine/net/replication/replication_manager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/net/messages/byte_writer.h"
#include "engine/net/replication/transform_replication.h"
#include "tests/common/log_capture.h"
#include "tests/net/replicated_entities.h"

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the host's own byte order, so the expected bytes match a little-endian wire format on
// little-endian machines.
Bytes U32(std::uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes Floats(std::initializer_list<float> values) {
    Bytes b;
    ByteWriter writer(b);
    for (const float v : values) {
        writer.WriteF32(v);
    }
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

using testing_entities::SpawnReplicated;

// One end of a replication. Both ends register Transform the same way, so its wire index, 0 in
// these tests, means the same on each.
struct Fixture {
    core::World world;
    ReplicationManager replication;
    Fixture() { RegisterTransformReplication(replication); }
};

TEST(ReplicationManagerTest, FullSnapshotHasTheWireLayout) {
    Fixture server;
    (void)SpawnReplicated(server.world, 0, glm::vec3(1, 2, 3));
    const EntityID bare = server.world.CreateEntity();  // replicated without a Transform
    server.world.AddComponent(bare, core::Replicated{9});
    server.replication.AssignNetworkIds(server.world);
    // The entity without an id got 1. The 9 set by hand does not move the counter, which goes on
    // at 2.
    EXPECT_EQ(server.replication.GetNextNetworkId(), 2u);
    Bytes out;
    const std::size_t written = server.replication.SerializeSnapshot(server.world, out);
    // The record count comes first. Each record has two words (0, 1 and 1, 1 here), its network id
    // and its component count. The Transform follows its wire index 0 with no length: position,
    // identity rotation with w last, unit scale. That makes 4 + 60 + 16 = 80 bytes.
    const Bytes expected = Concat({U32(2), U32(0), U32(1), U32(1), U32(1), U32(0),
                                   Floats({1, 2, 3, 0, 0, 0, 1, 1, 1, 1}), U32(1), U32(1), U32(9), U32(0)});
    EXPECT_EQ(out, expected);
    EXPECT_EQ(written, expected.size());
    EXPECT_EQ(server.replication.GetSnapshotsOut(), 1u);
    EXPECT_EQ(server.replication.GetLastEntitiesOut(), 2u);

    Fixture client;
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, out.data(), out.size(), false));
    ASSERT_EQ(client.replication.GetEntityMap().size(), 2u);
    const EntityID copy = client.replication.GetEntityMap().at(1);
    EXPECT_EQ(client.world.GetComponent<Transform>(copy)->position, glm::vec3(1, 2, 3));
    EXPECT_EQ(client.world.GetComponent<core::Replicated>(copy)->netId, 1u);
    // An entity without components still arrives, but gets no Transform made up for it.
    EXPECT_FALSE(client.world.HasComponent<Transform>(client.replication.GetEntityMap().at(9)));
    EXPECT_EQ(client.replication.GetEntitiesIn(), 2u);
}

TEST(ReplicationManagerTest, DeltasCarryOnlyWhatChanged) {
    Fixture server;
    const EntityID a = SpawnReplicated(server.world, 1, glm::vec3(1, 0, 0));
    const EntityID b = SpawnReplicated(server.world, 2, glm::vec3(2, 0, 0));
    const ReplicationState first = server.replication.CaptureState(server.world);
    // Against an empty baseline everything counts as changed, so this delta brings a new client
    // fully up to date.
    const std::vector<DeltaPayload> fulls = ReplicationManager::BuildDeltas(first, {});
    ASSERT_EQ(fulls.size(), 1u);
    EXPECT_EQ(fulls[0].records, 2u);
    const Bytes full = fulls[0].bytes;
    // Equal states still give one payload, with zero records and zero removals; its `records` of 0
    // is how a caller can tell there is nothing in it.
    const std::vector<DeltaPayload> none = ReplicationManager::BuildDeltas(first, first);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].bytes, Concat({U32(0), U32(0)}));
    EXPECT_EQ(none[0].records, 0u);

    server.world.GetComponent<Transform>(b)->position.y = 5;
    server.world.DestroyEntity(a);
    const ReplicationState second = server.replication.CaptureState(server.world);
    const std::vector<DeltaPayload> deltas = ReplicationManager::BuildDeltas(second, first);
    ASSERT_EQ(deltas.size(), 1u);
    // `records` counts removals too: one changed entity and one removed make 2.
    EXPECT_EQ(deltas[0].records, 2u);
    const Bytes delta = deltas[0].bytes;
    // One record: id 2, one component, wire index 0, 40 bytes, and the whole Transform even though
    // only y changed. Then one removal, id 1. Unlike in a full snapshot, each component states its
    // length.
    EXPECT_EQ(delta, Concat({U32(1), U32(2), U32(1), U32(0), U32(40), Floats({2, 5, 0, 0, 0, 0, 1, 1, 1, 1}), U32(1),
                             U32(1)}));

    Fixture client;
    // The full delta has to go in first, as the second one only describes how to get from there to
    // the new state.
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, full.data(), full.size(), true));
    const EntityID copyA = client.replication.GetEntityMap().at(1);
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, delta.data(), delta.size(), true));
    EXPECT_FALSE(client.world.IsAlive(copyA));
    EXPECT_FALSE(client.replication.GetEntityMap().contains(1));
    EXPECT_EQ(client.world.GetComponent<Transform>(client.replication.GetEntityMap().at(2))->position,
              glm::vec3(2, 5, 0));
    EXPECT_EQ(client.replication.GetDeltasApplied(), 2u);
    EXPECT_EQ(client.replication.GetLastEntitiesIn(), 2u);
}

TEST(ReplicationManagerTest, LargeDeltasSplitIntoPayloadsThatApplyInOrder) {
    // Each Transform record is 56 bytes; a payload adds 8 bytes of counts.
    Fixture server;
    std::vector<EntityID> entities;
    for (std::uint32_t id = 1; id <= 5; ++id) {
        entities.push_back(SpawnReplicated(server.world, id, glm::vec3(static_cast<float>(id), 0, 0)));
    }
    const ReplicationState first = server.replication.CaptureState(server.world);
    for (const EntityID e : entities) {
        server.world.GetComponent<Transform>(e)->position.y = 7;
    }
    // Ids 4 and 5 were moved as well, but being gone they count only as removals. That leaves
    // three records of 56 bytes and two removals of 4 bytes each.
    server.world.DestroyEntity(entities[3]);
    server.world.DestroyEntity(entities[4]);
    const ReplicationState second = server.replication.CaptureState(server.world);

    struct Case {
        std::size_t maxBytes;
        std::vector<std::uint32_t> records;  // per payload
    };
    // With a limit of 120 bytes, two records fill 8 + 112 and the rest takes 72. With 68, a single
    // record takes 64, and only the last has room for a removal, so the other removal goes alone.
    // With 63, even one record is too large, and both removals follow in a payload of 16 bytes.
    const Case cases[] = {
        {kMaxDeltaPayloadBytes, {5}},
        {8 + 2 * 56, {2, 3}},        // two records, then the third with both removals
        {8 + 56 + 4, {1, 1, 2, 1}},  // the last record takes one removal along
        {8 + 56 - 1, {1, 1, 1, 2}},  // a record larger than the limit travels alone; removals follow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxBytes);
        // Each case starts from a new client brought to the first state, so no case can lean on
        // what another one applied.
        Fixture client;
        for (const DeltaPayload& p : ReplicationManager::BuildDeltas(first, {})) {
            ASSERT_TRUE(client.replication.ApplySnapshot(client.world, p.bytes.data(), p.bytes.size(), true));
        }
        const std::vector<DeltaPayload> payloads = ReplicationManager::BuildDeltas(second, first, c.maxBytes);
        std::vector<std::uint32_t> records;
        for (const DeltaPayload& p : payloads) {
            records.push_back(p.records);
            // Only a payload with a single entry may pass the limit, since a record is never
            // split.
            EXPECT_TRUE(p.bytes.size() <= c.maxBytes || p.records == 1) << p.bytes.size();
            ASSERT_TRUE(client.replication.ApplySnapshot(client.world, p.bytes.data(), p.bytes.size(), true));
        }
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(client.replication.GetEntityMap().size(), 3u);
        for (std::uint32_t id = 1; id <= 3; ++id) {
            EXPECT_EQ(client.world.GetComponent<Transform>(client.replication.GetEntityMap().at(id))->position,
                      glm::vec3(static_cast<float>(id), 7, 0));
        }
        EXPECT_EQ(client.world.GetAliveCount(), 3u);
    }

    // One kept list, refilled from case to case (longer and shorter buffers,
    // more and fewer payloads than it holds), gives the same bytes.
    std::vector<DeltaPayload> kept;
    // The cases need 1, 2, 4 and 4 payloads. The second round starts with the list left by the
    // last case, so it also covers going from four payloads back to one.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.maxBytes);
            const std::vector<DeltaPayload> expected = ReplicationManager::BuildDeltas(second, first, c.maxBytes);
            const std::size_t count = ReplicationManager::BuildDeltasInto(second, first, kept, c.maxBytes);
            ASSERT_EQ(count, expected.size());
            // The list may stay longer than needed. Entries from `count` on are left over from
            // earlier calls and must not be read.
            ASSERT_GE(kept.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                EXPECT_EQ(kept[i].bytes, expected[i].bytes);
                EXPECT_EQ(kept[i].records, expected[i].records);
            }
        }
    }
}

TEST(ReplicationManagerTest, SceneIdsBindToEntitiesTheSceneMade) {
    Fixture client;
    const EntityID scene = SpawnReplicated(client.world, kSceneNetworkIdBase + 7, glm::vec3(0, 0, 0));
    // An id from the base upwards is looked up among the entities already in the world, so nothing
    // new is made.
    EXPECT_EQ(client.replication.GetOrCreateEntity(client.world, kSceneNetworkIdBase + 7), scene);
    const std::uint32_t alive = client.world.GetAliveCount();
    // Below the base, an id names only what replication itself made.
    (void)SpawnReplicated(client.world, 12, glm::vec3(0, 0, 0));
    const EntityID made = client.replication.GetOrCreateEntity(client.world, 12);
    // Two more than before: the local entity that happens to carry id 12, and the separate one
    // replication made for it.
    EXPECT_EQ(client.world.GetAliveCount(), alive + 2);
    EXPECT_EQ(client.replication.GetOrCreateEntity(client.world, 12), made);
    client.world.DestroyEntity(made);
    // The map still names the destroyed entity, so replication must notice that it is dead and
    // make another.
    EXPECT_NE(client.replication.GetOrCreateEntity(client.world, 12), made);
    // Counts the scene's entity and the replacement for id 12. The local entity with id 12 was
    // never mapped, so it is not among them. Being made by the scene does not save a bound entity
    // from the drop.
    EXPECT_EQ(client.replication.DropReplicatedEntities(client.world), 2u);
    EXPECT_FALSE(client.world.IsAlive(scene));
}

TEST(ReplicationManagerTest, CountsThatDoNotFitTheirBytesAreRefused) {
    struct Case {
        const char* what;
        bool isDelta;
        Bytes payload;
    };
    // Each count or length promises more than the bytes behind it. In the second delta case,
    // 0x20000000 components of at least 8 bytes come to 2^32, which is 0 in 32-bit arithmetic and
    // would seem to fit. In the next one, 4,000 bytes are announced with 4 left.
    const Case cases[] = {
        {"full: too many records", false, Concat({U32(1000), U32(0), U32(0)})},
        {"full: too many components", false, Concat({U32(1), U32(0), U32(0), U32(5), U32(0xFFFFFFFF)})},
        {"delta: too many records", true, Concat({U32(0x10000000), U32(1)})},
        {"delta: too many components", true, Concat({U32(1), U32(5), U32(0x20000000), U32(0)})},
        {"delta: a length past the end", true, Concat({U32(1), U32(5), U32(1), U32(0), U32(4000), U32(0)})},
        {"delta: too many removals", true, Concat({U32(0), U32(100)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        Fixture client;
        EXPECT_FALSE(client.replication.ApplySnapshot(client.world, c.payload.data(), c.payload.size(), c.isDelta));
        EXPECT_TRUE(log.Contains("announces more than it holds; the rest of it is dropped"));
        // A record's entity may already exist by the time its component count proves wrong, so one
        // is allowed, but no more than that.
        EXPECT_LE(client.world.GetAliveCount(), 1u);
        EXPECT_EQ(client.replication.GetSnapshotsIn(), 0u);
    }
}

TEST(ReplicationManagerTest, ComponentsReadOnlyTheirOwnBytes) {
    Fixture client;
    // A 39-byte Transform is all zeros, and the next record still reads right.
    Bytes shortTransform(39, 0x11);
    // Record 1 gives a Transform one byte short. Record 2 opens with the unregistered wire index
    // 7, whose 3 bytes are skipped by their stated length, so the real Transform behind it is
    // still found.
    const Bytes delta = Concat({U32(2), U32(1), U32(1), U32(0), U32(39), shortTransform, U32(2), U32(2), U32(7), U32(3),
                                Bytes{1, 2, 3}, U32(0), U32(40), Floats({4, 5, 6, 0, 0, 0, 1, 1, 1, 1}), U32(0)});
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, delta.data(), delta.size(), true));
    const Transform* zero = client.world.GetComponent<Transform>(client.replication.GetEntityMap().at(1));
    EXPECT_EQ(zero->position, glm::vec3(0));
    // Short data is not read in part, nor replaced by defaults: even the scale and the rotation's
    // w come out as 0.
    EXPECT_EQ(zero->scale, glm::vec3(0));
    EXPECT_EQ(zero->rotation.w, 0.0f);
    EXPECT_EQ(client.world.GetComponent<Transform>(client.replication.GetEntityMap().at(2))->position,
              glm::vec3(4, 5, 6));

    // In a full snapshot an unknown wire index ends that entity's components.
    test::LogCapture log;
    // Entity 3 announces two components, but its unknown index 9 is followed directly by the
    // record of entity 4. Without a length, the reader cannot skip the component; it goes on with
    // the next record right after the index.
    const Bytes full = Concat({U32(2), U32(0), U32(0), U32(3), U32(2), U32(9), U32(0), U32(0), U32(4), U32(0)});
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, full.data(), full.size(), false));
    EXPECT_TRUE(log.Has("Unknown replicated component wireID=9 during deserialization"));
    EXPECT_TRUE(client.replication.GetEntityMap().contains(4));
}

}  // namespace
}  // namespace kavo::net

namespace kavo::net {
namespace {

// A delta that makes `count` entities from `first` up, without components.
Bytes DeltaMaking(std::uint32_t first, std::uint32_t count) {
    Bytes out = U32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out = Concat({out, U32(first + i), U32(0)});
    }
    return Concat({out, U32(0)});
}

TEST(ReplicationManagerTest, AServerCanHaveAClientMakeOnlySoManyEntities) {
    test::LogCapture log;
    Fixture client;
    EXPECT_EQ(client.replication.GetMaxEntities(), ReplicationManager::kDefaultMaxEntities);
    client.replication.SetMaxEntities(3);
    const Bytes five = DeltaMaking(1, 5);
    // Ids 1 to 3 are made and id 4 is refused. The result is false, as it is for malformed bytes;
    // HasRefusedEntities tells the two apart.
    EXPECT_FALSE(client.replication.ApplySnapshot(client.world, five.data(), five.size(), true));
    EXPECT_TRUE(client.replication.HasRefusedEntities());
    EXPECT_EQ(client.replication.GetEntityMap().size(), 3u);
    EXPECT_EQ(client.world.GetAliveCount(), 3u);
    EXPECT_FALSE(log.Contains("announces more than it holds"));
    // Ids it already maps stay usable; a dead one is replaced in its place.
    const Bytes known = DeltaMaking(2, 2);
    client.world.DestroyEntity(client.replication.GetEntityMap().at(3));
    // Works at the full limit of 3, because id 2 is alive and id 3 only takes the place of its
    // dead entity.
    EXPECT_TRUE(client.replication.ApplySnapshot(client.world, known.data(), known.size(), true));
    EXPECT_EQ(client.world.GetAliveCount(), 3u);

    EXPECT_EQ(client.replication.DropReplicatedEntities(client.world), 3u);
    // Dropping the entities also clears the refusal, so a later session does not start out
    // refused.
    EXPECT_FALSE(client.replication.HasRefusedEntities());
}

TEST(ReplicationManagerTest, ManySceneIdsBindWithoutNewEntities) {
    Fixture client;
    constexpr std::uint32_t kCount = 2000;
    std::vector<EntityID> scene;
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // Steps of 7,919 spread the ids far apart, up to about 15.8 million above the base.
        scene.push_back(SpawnReplicated(client.world, kSceneNetworkIdBase + i * 7919, glm::vec3(0, 0, 0)));
    }
    Bytes delta = U32(kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        delta = Concat({delta, U32(kSceneNetworkIdBase + i * 7919), U32(0)});
    }
    delta = Concat({delta, U32(0)});
    ASSERT_TRUE(client.replication.ApplySnapshot(client.world, delta.data(), delta.size(), true));
    // Still exactly the scene's own entities: each of the 2,000 records was bound and none made a
    // new one.
    EXPECT_EQ(client.world.GetAliveCount(), kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(client.replication.GetEntityMap().at(kSceneNetworkIdBase + i * 7919), scene[i]);
    }
    // A scene entity made after the index was built is found once the world
    // is marked changed (each fixed step).
    const EntityID late = SpawnReplicated(client.world, kSceneNetworkIdBase + 1, glm::vec3(0, 0, 0));
    client.replication.MarkWorldChanged();
    EXPECT_EQ(client.replication.GetOrCreateEntity(client.world, kSceneNetworkIdBase + 1), late);
}

}  // namespace
}  // namespace kavo::net

namespace kavo::net {
namespace {

TEST(ReplicationManagerTest, CapturesSortByIdAndAnIdTwoEntitiesCarryCountsOnceForTheFirst) {
    Fixture server;
    (void)SpawnReplicated(server.world, 9, glm::vec3(9, 0, 0));
    (void)SpawnReplicated(server.world, 3, glm::vec3(3, 0, 0));
    (void)SpawnReplicated(server.world, 3, glm::vec3(4, 0, 0));  // the same id again: not captured
    (void)SpawnReplicated(server.world, 2, glm::vec3(2, 0, 0));
    const ReplicationState state = server.replication.CaptureState(server.world);
    std::vector<std::uint32_t> ids;
    for (const ReplicationState::Entity& entity : state.GetEntities()) {
        ids.push_back(entity.networkId);
    }
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{2, 3, 9}));
    const std::span<const std::uint8_t> three = state.FindComponent(3, 0);
    // std::span has no ==, so the bytes are copied out to compare them. An x of 3 rather than 4
    // shows that the first entity with id 3 was kept.
    EXPECT_EQ(Bytes(three.begin(), three.end()), Floats({3, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // An unknown id and an unknown wire index both give an empty span, not an error.
    EXPECT_TRUE(state.FindComponent(5, 0).empty());
    EXPECT_TRUE(state.FindComponent(3, 1).empty());
}

TEST(ReplicationManagerTest, EveryIdRangeMapsCreatesMovesAndRemovesTheSameWay) {
    // Small ids are looked up directly, larger ones through the hash map.
    const std::uint32_t ids[] = {1, (1u << 17) - 1, 1u << 17, kSceneNetworkIdBase - 1};
    Fixture server;
    std::vector<EntityID> entities;
    for (const std::uint32_t id : ids) {
        entities.push_back(SpawnReplicated(server.world, id, glm::vec3(1, 0, 0)));
    }
    Fixture client;
    ReplicationState baseline;
    // Sends the client only what changed since the previous call, so `baseline` must move on after
    // the payloads are applied. A failed ASSERT leaves just this lambda, not the test.
    const auto sync = [&] {
        const ReplicationState current = server.replication.CaptureState(server.world);
        for (const DeltaPayload& p : ReplicationManager::BuildDeltas(current, baseline)) {
            ASSERT_TRUE(client.replication.ApplySnapshot(client.world, p.bytes.data(), p.bytes.size(), true));
        }
        baseline = current;
    };
    sync();
    std::vector<EntityID> copies;
    for (const std::uint32_t id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(client.replication.GetEntityMap().contains(id));
        copies.push_back(client.replication.GetEntityMap().at(id));
        EXPECT_EQ(client.world.GetComponent<Transform>(copies.back())->position, glm::vec3(1, 0, 0));
    }
    for (const EntityID e : entities) {
        server.world.GetComponent<Transform>(e)->position.y = 2;
    }
    // Removes one id from the direct lookup and one from the hash map, keeping a neighbour of
    // each.
    server.world.DestroyEntity(entities[0]);
    server.world.DestroyEntity(entities[2]);
    sync();
    EXPECT_EQ(client.world.GetAliveCount(), 2u);
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        SCOPED_TRACE(ids[i]);
        const bool removed = i == 0 || i == 2;
        EXPECT_EQ(client.replication.GetEntityMap().contains(ids[i]), !removed);
        EXPECT_EQ(client.world.IsAlive(copies[i]), !removed);
        if (!removed) {
            // A changed entity is updated in place: the same EntityID as before, only with y moved
            // to 2.
            EXPECT_EQ(client.replication.GetEntityMap().at(ids[i]), copies[i]);
            EXPECT_EQ(client.world.GetComponent<Transform>(copies[i])->position, glm::vec3(1, 2, 0));
        }
    }
    // A removed id that comes back is a new entity on the client.
    (void)SpawnReplicated(server.world, ids[0], glm::vec3(7, 0, 0));
    (void)SpawnReplicated(server.world, ids[2], glm::vec3(8, 0, 0));
    sync();
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(ids[i]);
        const EntityID again = client.replication.GetEntityMap().at(ids[i]);
        // The client destroyed its copy on removal, so the returning id must not lead back to the
        // old EntityID.
        EXPECT_NE(again, copies[i]);
        EXPECT_EQ(client.world.GetComponent<Transform>(again)->position.x, i == 0 ? 7.0f : 8.0f);
    }
    EXPECT_EQ(client.world.GetAliveCount(), 4u);
}

}  // namespace
}  // namespace kavo::net
