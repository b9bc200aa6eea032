/*
 * Turns replicated components into bytes on a server and back into entities on a client. A server
 * gives out network ids first, then either writes a full snapshot straight from the world or
 * captures a sorted state and compares it with an earlier one to build delta payloads. A client
 * reads either kind record by record, finds or makes the local entity for each network id, and
 * passes the component bytes to the registered deserializer. A type travels only as its registry
 * position, so both ends must register the same types in the same order.
 */
#include "engine/net/replication/replication_manager.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/core/components/identity_components.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/byte_writer.h"
#include "engine/net/security/crypto.h"

namespace kavo::net {

using core::Log;
using core::LogLevel;

namespace {

// Smallest wire sizes, used to check announced counts against the bytes
// left before anything is made from them.
constexpr std::size_t kFullRecordBytes = 16;    // index, generation, network id, component count
// A component in a full record has no length field, so its index is all that can be counted on
// when checking a component count.
constexpr std::size_t kWireIndexBytes = 4;
constexpr std::size_t kDeltaRecordBytes = 8;    // network id, component count
constexpr std::size_t kDeltaComponentBytes = 8;  // wire index, length
constexpr std::size_t kRemovedBytes = 4;

// Divides instead of multiplying, so a huge announced count cannot overflow and pass. With 10
// bytes left and 4 for each item, a count of 2 fits and 3 does not. `each` must not be zero.
bool Fits(std::uint32_t count, std::size_t each, const ByteReader& reader) {
    return count <= reader.Remaining() / each;
}

void WarnCut(bool isDelta, std::size_t size) {
    Log(LogLevel::Warning, "Network",
        "Replication {} of {} bytes announces more than it holds; the rest of it is dropped",
        isDelta ? "delta" : "snapshot", size);
}

}  // namespace

std::size_t NetworkIdHash::operator()(std::uint32_t id) const noexcept {
    // Drawn once, on the first call, and fixed from then on: a map finds its entries again only
    // while an id keeps the same hash.
    static const std::uint64_t key = [] {
        std::uint64_t value = 0;
        RandomBytes(reinterpret_cast<std::uint8_t*>(&value), sizeof value);
        return value;
    }();
    // splitmix64's finaliser over the keyed id.
    std::uint64_t x = (static_cast<std::uint64_t>(id) ^ key) + 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(x ^ (x >> 31));
}

void ReplicationManager::RegisterType(ReplicatedType type) {
    m_types.push_back(std::move(type));
}

// Safe to repeat: an id that is already set stays, so only components added since the last call
// take a number.
void ReplicationManager::AssignNetworkIds(core::World& world) {
    world.ForEach<core::Replicated>([&](core::Replicated& replicated) {
        if (replicated.netId == 0) {
            replicated.netId = m_nextNetworkId++;
        }
    });
}

std::size_t ReplicationManager::SerializeSnapshot(core::World& world, std::vector<std::uint8_t>& out) {
    // Collected before anything is written, because the entity count goes ahead of the records.
    std::vector<std::pair<EntityID, std::uint32_t>> entities;
    world.ForEach<core::Replicated>(
        [&](EntityID id, const core::Replicated& replicated) { entities.emplace_back(id, replicated.netId); });
    const std::size_t start = out.size();
    ByteWriter writer(out);
    writer.WriteU32(static_cast<std::uint32_t>(entities.size()));
    for (const auto& [entity, networkId] : entities) {
        writer.WriteU32(entity.index);
        writer.WriteU32(entity.generation);
        writer.WriteU32(networkId);
        // A named copy: a structured binding cannot be captured before C++20
        // in every compiler the fuzz build uses.
        const EntityID current = entity;
        // The reader needs the component count before the components, so `has` is asked twice for
        // each type and must answer the same both times.
        const auto present = static_cast<std::uint32_t>(std::count_if(
            m_types.begin(), m_types.end(), [&](const ReplicatedType& type) { return type.has(world, current); }));
        writer.WriteU32(present);
        for (std::uint32_t wire = 0; wire < m_types.size(); ++wire) {
            if (m_types[wire].has(world, entity)) {
                writer.WriteU32(wire);
                // The serializer appends to the same vector the writer fills. No length is
                // written, so the matching deserializer must consume exactly the bytes written
                // here or every later field is read from the wrong place.
                m_types[wire].serialize(world, entity, out);
            }
        }
    }
    // `out` may already have held bytes, so only the growth counts.
    const std::size_t written = out.size() - start;
    ++m_snapshotsOut;
    m_entitiesOut += entities.size();
    m_lastEntitiesOut = static_cast<std::uint32_t>(entities.size());
    m_bytesOut += written;
    return written;
}

ReplicationState ReplicationManager::CaptureState(core::World& world) {
    ReplicationState state;
    CaptureStateInto(world, state);
    return state;
}

// Produces entities in ascending network id and, within each, components in ascending wire index.
// BuildDeltasInto walks two such states side by side and gives wrong deltas if either order is
// broken.
void ReplicationManager::CaptureStateInto(core::World& world, ReplicationState& state) {
    std::vector<std::pair<std::uint32_t, EntityID>>& order = m_captureOrder;
    order.clear();
    world.ForEach<core::Replicated>(
        [&](EntityID id, const core::Replicated& replicated) { order.emplace_back(replicated.netId, id); });
    // Ids are handed out in creation order, so the world's order is usually
    // sorted already; a stable sort keeps the first of any repeated id first.
    const auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(order.begin(), order.end(), byId)) {
        std::stable_sort(order.begin(), order.end(), byId);
    }
    // An upper bound, as if every entity held every type: 10 entities and types of 12, 16 and 4
    // bytes reserve 30 components and 320 bytes.
    std::size_t bytesPerEntity = 0;
    for (const ReplicatedType& type : m_types) {
        bytesPerEntity += type.size;
    }
    state.Clear();
    state.Reserve(order.size(), order.size() * m_types.size(), order.size() * bytesPerEntity);
    std::vector<std::uint8_t>& bytes = state.Bytes();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto [networkId, entity] = order[i];
        // Sorting put equal ids next to each other. The comparison is with the previous entry even
        // if that one was skipped, so 7, 7, 7 keeps just the first.
        if (i > 0 && order[i - 1].first == networkId) {
            continue;
        }
        state.BeginEntity(networkId);
        for (std::uint32_t wire = 0; wire < m_types.size(); ++wire) {
            if (m_types[wire].has(world, entity)) {
                // Taken before the serializer appends, since it marks where this component's bytes
                // begin.
                const std::size_t offset = bytes.size();
                m_types[wire].serialize(world, entity, bytes);
                state.EndComponent(wire, offset);
            }
        }
    }
}

namespace {

// Overwrites four bytes that must already exist; the vector does not grow.
void PatchU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);  // the wire and the host are little-endian
}

}  // namespace

std::vector<DeltaPayload> ReplicationManager::BuildDeltas(const ReplicationState& current,
                                                          const ReplicationState& baseline, std::size_t maxBytes) {
    std::vector<DeltaPayload> payloads;
    payloads.resize(BuildDeltasInto(current, baseline, payloads, maxBytes));
    return payloads;
}

// Each payload is complete in itself: changed count, changed records, removed count, removed ids.
// That lets ApplyDelta read any of them without knowing about the others.
std::size_t ReplicationManager::BuildDeltasInto(const ReplicationState& current, const ReplicationState& baseline,
                                                std::vector<DeltaPayload>& payloads, std::size_t maxBytes) {
    using Component = ReplicationState::Component;
    std::size_t used = 0;  // payloads[0, used) hold this delta; payloads[used - 1] is being written
    std::uint32_t changed = 0;
    const auto open = [&] {
        if (used == payloads.size()) {
            payloads.emplace_back();
        }
        DeltaPayload& payload = payloads[used++];
        payload.bytes.clear();
        payload.records = 0;
        ByteWriter(payload.bytes).WriteU32(0);  // changed count, filled in on close
        changed = 0;
    };
    // Not `payloads.back()`: entries left from an earlier, larger delta may follow the one being
    // written.
    const auto back = [&]() -> DeltaPayload& { return payloads[used - 1]; };
    // Ends the current payload. `records` stays 0 when it holds neither changes nor removals,
    // which lets the sender skip it.
    const auto close = [&](std::span<const std::uint32_t> removed) {
        DeltaPayload& payload = back();
        PatchU32(payload.bytes, 0, changed);
        ByteWriter writer(payload.bytes);
        writer.WriteU32(static_cast<std::uint32_t>(removed.size()));
        writer.WriteBytes(removed.data(), removed.size_bytes());
        payload.records = changed + static_cast<std::uint32_t>(removed.size());
    };
    open();
    // Room for every record of the current state, up to one payload's limit.
    back().bytes.reserve(std::min(maxBytes, 2 * sizeof(std::uint32_t) * (1 + current.GetEntityCount() +
                                                                                    current.GetComponentCount()) +
                                                         current.GetByteCount()));

    // Both states are ordered by network id: one walk over the two finds
    // each entity's baseline and the ones that are gone. The working lists
    // keep their storage from call to call (replication runs on the main
    // thread; one list per thread all the same), so a send step allocates
    // nothing.
    thread_local std::vector<const Component*> differing;
    thread_local std::vector<std::uint32_t> removed;
    // The list outlives the call, so it still holds the ids removed in the previous delta.
    removed.clear();
    const std::vector<ReplicationState::Entity>& before = baseline.GetEntities();
    std::size_t b = 0;
    for (const ReplicationState::Entity& entity : current.GetEntities()) {
        // Baseline ids below the current one cannot turn up later in the walk, so they are gone.
        // With baseline 1, 2, 4 and current 2, 3, 4, id 1 is removed, 2 and 4 are compared, and 3
        // is new.
        while (b < before.size() && before[b].networkId < entity.networkId) {
            removed.push_back(before[b].networkId);
            ++b;
        }
        // Stays empty for an entity the baseline lacks, so all its components count as different
        // and it is sent whole.
        std::span<const Component> old;
        if (b < before.size() && before[b].networkId == entity.networkId) {
            old = baseline.GetComponents(before[b]);
            ++b;
        }
        differing.clear();
        // Starts with the network id and component count; each differing component adds 8 bytes
        // for its wire index and size. Two components of 12 and 4 bytes make 8 + 20 + 12 = 40.
        // This must match what is written below, as the buffer is sized from it.
        std::size_t recordBytes = 2 * sizeof(std::uint32_t);
        std::size_t o = 0;  // both runs are sorted by wire index
        for (const Component& component : current.GetComponents(entity)) {
            while (o < old.size() && old[o].wireIndex < component.wireIndex) {
                ++o;
            }
            // The sizes are compared before the bytes, so memcmp never reads past the shorter
            // component.
            const bool same = o < old.size() && old[o].wireIndex == component.wireIndex &&
                              old[o].size == component.size &&
                              std::memcmp(baseline.GetBytes(old[o]), current.GetBytes(component), component.size) == 0;
            if (!same) {
                differing.push_back(&component);
                recordBytes += 2 * sizeof(std::uint32_t) + component.size;
            }
        }
        if (differing.empty()) {
            continue;
        }
        // A record that would push the payload past the limit starts the
        // next one (a record alone may exceed it).
        if (changed > 0 && back().bytes.size() + recordBytes + sizeof(std::uint32_t) > maxBytes) {
            // Removed ids wait for the end, so this payload closes with a removed count of zero;
            // the limit test keeps four bytes free for that count. With a limit of 100 and 60
            // bytes used, a record of 36 still fits and one of 40 starts a new payload.
            close({});
            open();
        }
        // The record is sized up front and written in place: one growth of
        // the payload per record instead of one per field.
        std::vector<std::uint8_t>& bytes = back().bytes;
        const std::size_t at = bytes.size();
        bytes.resize(at + recordBytes);
        // Taken after the resize, which may move the buffer.
        std::uint8_t* out = bytes.data() + at;
        const auto put = [&out](std::uint32_t value) {
            // memcpy because component sizes are arbitrary and `out` may not be aligned for a
            // 32-bit write.
            std::memcpy(out, &value, sizeof value);  // the wire and the host are little-endian
            out += sizeof value;
        };
        put(entity.networkId);
        put(static_cast<std::uint32_t>(differing.size()));
        for (const Component* component : differing) {
            put(component->wireIndex);
            put(component->size);
            std::memcpy(out, current.GetBytes(*component), component->size);
            out += component->size;
        }
        ++changed;
    }
    // Whatever the baseline still holds lies past the last current id, so it is gone too.
    for (; b < before.size(); ++b) {
        removed.push_back(before[b].networkId);
    }
    std::span<const std::uint32_t> left(removed);
    // Spreads the removed ids over as many payloads as they need. With a limit of 100, 80 bytes
    // used and 10 ids left, there is room for (100 - 84) / 4 = 4; the next payload starts at 4
    // bytes, has room for 23 and takes the other 6.
    while (true) {
        const std::size_t filled = back().bytes.size() + sizeof(std::uint32_t);
        const std::size_t room = filled < maxBytes ? (maxBytes - filled) / sizeof(std::uint32_t) : 0;
        std::size_t take = std::min(left.size(), room);
        if (take == 0 && changed == 0 && !left.empty()) {
            // Without this, a limit under 12 bytes would leave no room even in a new payload and
            // the loop would never end.
            take = 1;  // a fresh payload always carries something
        }
        // Also true when nothing was removed, so the last payload always gets its counts.
        if (take == left.size()) {
            close(left);
            break;
        }
        close(left.first(take));
        left = left.subspan(take);
        open();
    }
    return used;
}

// BuildDeltasInto is static and cannot count, so the sender reports here once per payload. A delta
// split in three therefore counts as three, and the last-entities figure covers only the final
// payload.
void ReplicationManager::RecordDeltaSent(std::uint32_t records, std::size_t bytes) {
    ++m_snapshotsOut;
    ++m_deltasOut;
    m_entitiesOut += records;
    m_lastEntitiesOut = records;
    m_bytesOut += bytes;
}

void ReplicationManager::MapEntity(std::uint32_t networkId, EntityID entity) {
    m_entities[networkId] = entity;
    if (networkId < kDenseIdLimit) {
        if (networkId >= m_denseEntities.size()) {
            // At least doubles, so ids that count up do not resize each time: id 5 on an empty
            // index gives 6 slots, then id 6 gives 12.
            m_denseEntities.resize(std::min<std::size_t>(
                kDenseIdLimit, std::max<std::size_t>(networkId + 1, 2 * m_denseEntities.size())));
        }
        m_denseEntities[networkId] = entity;
    }
}

void ReplicationManager::UnmapEntity(NetworkIdMap::iterator it) {
    // Done before the erase, which invalidates `it`.
    if (it->first < m_denseEntities.size()) {
        m_denseEntities[it->first] = kNullEntity;
    }
    m_entities.erase(it);
}

EntityID ReplicationManager::GetOrCreateEntity(core::World& world, std::uint32_t networkId) {
    // A shortcut only: an empty slot or a dead entity falls through to the map, which decides.
    if (networkId < m_denseEntities.size()) {
        const EntityID dense = m_denseEntities[networkId];
        if (!dense.IsNull() && world.IsAlive(dense)) {
            return dense;
        }
    }
    const auto mapped = m_entities.find(networkId);
    if (mapped != m_entities.end() && world.IsAlive(mapped->second)) {
        return mapped->second;
    }
    // A dead mapping is replaced in place; anything else is one entity more.
    if (mapped == m_entities.end() && m_entities.size() >= m_maxEntities) {
        // Reached before the scene lookup, so binding a scene entity counts towards the limit just
        // as creating one does. The flag also tells ApplySnapshot that the failure was not a short
        // payload.
        m_refusedEntities = true;
        return kNullEntity;
    }
    if (networkId >= kSceneNetworkIdBase) {
        // Built on the first id that needs it and marked fresh even if that id is not in it, so
        // many unknown ids in one step cost a single scan of the world.
        if (!m_sceneIndexFresh) {
            m_sceneIndex.clear();
            world.ForEach<core::Replicated>([&](EntityID id, const core::Replicated& replicated) {
                if (replicated.netId >= kSceneNetworkIdBase) {
                    // Keeps the first entity in world order when several carry the same id.
                    m_sceneIndex.try_emplace(replicated.netId, id);
                }
            });
            m_sceneIndexFresh = true;
        }
        const auto found = m_sceneIndex.find(networkId);
        if (found != m_sceneIndex.end() && world.IsAlive(found->second)) {
            // The index may be older than the world: the entity could have lost the component or
            // taken another id since the scan, so both are checked before binding.
            const core::Replicated* replicated = world.GetComponent<core::Replicated>(found->second);
            if (replicated != nullptr && replicated->netId == networkId) {
                MapEntity(networkId, found->second);
                return found->second;
            }
        }
    }
    const EntityID entity = world.CreateEntity();
    MapEntity(networkId, entity);
    world.AddComponent(entity, core::Replicated{networkId});
    return entity;
}

// Records are applied as they are read and not rolled back, so a false result can leave part of
// the payload in the world. The statistics count whole payloads only.
bool ReplicationManager::ApplySnapshot(core::World& world, const std::uint8_t* data, std::size_t size,
                                       bool isDelta) {
    ByteReader reader(data, size);
    std::uint32_t records = 0;
    const bool whole = isDelta ? ApplyDelta(world, reader, records) : ApplyFull(world, reader, records);
    if (!whole) {
        // A refusal for too many entities stops reading as well, but the payload was not short, so
        // the warning would mislead.
        if (!m_refusedEntities) {
            WarnCut(isDelta, size);
        }
        return false;
    }
    if (isDelta) {
        ++m_deltasApplied;
    }
    ++m_snapshotsIn;
    m_entitiesIn += records;
    m_lastEntitiesIn = records;
    return true;
}

EntityID ReplicationManager::ReadRecordHead(core::World& world, ByteReader& reader, std::size_t componentBytes,
                                            std::uint32_t& components) {
    const std::uint32_t networkId = reader.ReadU32();
    components = reader.ReadU32();
    // Checked before the id is looked up, so a record with an impossible count creates no entity.
    if (!Fits(components, componentBytes, reader)) {
        return kNullEntity;
    }
    return GetOrCreateEntity(world, networkId);
}

// Creates and updates only: a full snapshot lists no removals, so a mapped entity it leaves out
// stays as it is.
bool ReplicationManager::ApplyFull(core::World& world, ByteReader& reader, std::uint32_t& records) {
    records = reader.ReadU32();
    if (!Fits(records, kFullRecordBytes, reader)) {
        return false;
    }
    for (std::uint32_t i = 0; i < records; ++i) {
        reader.Skip(8);  // the server's entity index and generation
        std::uint32_t components = 0;
        const EntityID entity = ReadRecordHead(world, reader, kWireIndexBytes, components);
        if (entity.IsNull()) {
            return false;
        }
        for (std::uint32_t c = 0; c < components; ++c) {
            const std::uint32_t wire = reader.ReadU32();
            if (wire >= m_types.size()) {
                Log(LogLevel::Warning, "Network", "Unknown replicated component wireID={} during deserialization",
                    wire);
                break;
            }
            m_types[wire].deserialize(world, entity, reader);
        }
    }
    return true;
}

bool ReplicationManager::ApplyDelta(core::World& world, ByteReader& reader, std::uint32_t& records) {
    const std::uint32_t changed = reader.ReadU32();
    if (!Fits(changed, kDeltaRecordBytes, reader)) {
        return false;
    }
    for (std::uint32_t i = 0; i < changed; ++i) {
        std::uint32_t components = 0;
        const EntityID entity = ReadRecordHead(world, reader, kDeltaComponentBytes, components);
        if (entity.IsNull()) {
            return false;
        }
        for (std::uint32_t c = 0; c < components; ++c) {
            const std::uint32_t wire = reader.ReadU32();
            const std::uint32_t length = reader.ReadU32();
            // Must come before the sub-reader is made, which would otherwise cover bytes beyond
            // the payload.
            if (length > reader.Remaining()) {
                return false;
            }
            // An unknown wire index is not an error here: the length lets the reader step over it
            // and carry on with the next component.
            if (wire < m_types.size()) {
                // The component reads from its own bytes only, so a length
                // that disagrees with the type cannot shift what follows.
                ByteReader component(reader.Current(), length);
                m_types[wire].deserialize(world, entity, component);
            }
            reader.Skip(length);
        }
    }
    const std::uint32_t removed = reader.ReadU32();
    if (!Fits(removed, kRemovedBytes, reader)) {
        return false;
    }
    for (std::uint32_t i = 0; i < removed; ++i) {
        const auto it = m_entities.find(reader.ReadU32());
        // An id that was never mapped, or was already removed, is passed over and still counts as
        // a record.
        if (it == m_entities.end()) {
            continue;
        }
        // The entity may have been destroyed locally already; its mapping has to go either way.
        if (world.IsAlive(it->second)) {
            world.DestroyEntity(it->second);
        }
        UnmapEntity(it);
    }
    records = changed + removed;
    return true;
}

// Includes scene entities that were bound to a network id, since they sit in the same map as the
// created ones.
std::uint32_t ReplicationManager::DropReplicatedEntities(core::World& world) {
    std::uint32_t destroyed = 0;
    for (const auto& [networkId, entity] : m_entities) {
        if (world.IsAlive(entity)) {
            world.DestroyEntity(entity);
            ++destroyed;
        }
    }
    m_entities.clear();
    m_denseEntities.clear();
    m_refusedEntities = false;
    return destroyed;
}

}  // namespace kavo::net
