#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/ecs/component_type_id.h"
#include "engine/core/ecs/entity_id.h"
#include "engine/net/replication/replicated_type.h"
#include "engine/net/replication/replication_state.h"

namespace kavo::core {
class World;
}

namespace kavo::net {

/// One delta message's payload and the entity records (changed and removed)
/// it carries.
struct DeltaPayload {
    std::vector<std::uint8_t> bytes;
    std::uint32_t records = 0;
};

/// A delta payload's size limit: what a message's 16-bit length field can
/// state, and far below the largest message a transport carries, so a large
/// world's delta is split instead of refused whole.
inline constexpr std::size_t kMaxDeltaPayloadBytes = 65535;

/// Network ids from this value up may name entities a scene already made
/// (a client binds them instead of creating new ones).
inline constexpr std::uint32_t kSceneNetworkIdBase = 0x40000000u;

/// Hashes network ids with a per-process random key, so that ids a server
/// chooses cannot pile up in one bucket of the client's maps.
struct NetworkIdHash {
    [[nodiscard]] std::size_t operator()(std::uint32_t id) const noexcept;
};
using NetworkIdMap = std::unordered_map<std::uint32_t, EntityID, NetworkIdHash>;

/// The replication registry and both ends of replication: the server writes
/// full snapshots or per-connection deltas of every entity with a
/// `Replicated` component; the client applies them through its network-id
/// map. Main thread only.
class ReplicationManager {
public:
    /// Appends a type to the registry (its wire index is its position).
    void RegisterType(ReplicatedType type);
    /// RegisterType for component T.
    template <typename T>
    void RegisterType(std::string name, std::size_t size, decltype(ReplicatedType::serialize) serialize,
                      decltype(ReplicatedType::deserialize) deserialize, decltype(ReplicatedType::has) has) {
        RegisterType(ReplicatedType{std::move(name), core::ComponentTypeId<T>(), size, std::move(serialize),
                                    std::move(deserialize), std::move(has)});
    }
    [[nodiscard]] const std::vector<ReplicatedType>& GetTypes() const { return m_types; }

    // --- Server side -------------------------------------------------------

    /// Gives every Replicated component without an id (0) the next one.
    void AssignNetworkIds(core::World& world);
    /// Appends a full snapshot of every replicated entity; the bytes written.
    std::size_t SerializeSnapshot(core::World& world, std::vector<std::uint8_t>& out);
    /// Every replicated entity's registered components, serialized. An id
    /// that several entities carry is captured for the first of them in
    /// world order.
    [[nodiscard]] ReplicationState CaptureState(core::World& world);
    /// CaptureState into `state` (replacing its contents), reusing its storage.
    void CaptureStateInto(core::World& world, ReplicationState& state);
    /// The delta from `baseline` to `current` as payloads of at most
    /// `maxBytes` each (a single record larger than that travels alone), in
    /// networkId order with the removed ids last; applied in order they give
    /// the whole delta. One payload, possibly empty, when everything fits.
    [[nodiscard]] static std::vector<DeltaPayload> BuildDeltas(const ReplicationState& current,
                                                               const ReplicationState& baseline,
                                                               std::size_t maxBytes = kMaxDeltaPayloadBytes);
    /// BuildDeltas into the first entries of `payloads`, reusing the byte
    /// buffers the list holds (entries past the result keep theirs for
    /// later), so a sender that keeps one list builds without allocating.
    /// Returns how many entries hold this delta.
    static std::size_t BuildDeltasInto(const ReplicationState& current, const ReplicationState& baseline,
                                       std::vector<DeltaPayload>& payloads,
                                       std::size_t maxBytes = kMaxDeltaPayloadBytes);
    /// Counts one delta sent.
    void RecordDeltaSent(std::uint32_t records, std::size_t bytes);
    /// The next network id, then counts up (for entities made at run time).
    [[nodiscard]] std::uint32_t TakeNetworkId() { return m_nextNetworkId++; }
    [[nodiscard]] std::uint32_t GetNextNetworkId() const { return m_nextNetworkId; }

    // --- Client side -------------------------------------------------------

    /// Entities a server may have a client create (or bind) at once.
    static constexpr std::size_t kDefaultMaxEntities = 65536;

    /// The entity a network id maps to; binds a scene entity carrying the id
    /// (ids from kSceneNetworkIdBase up) or creates one when none is alive.
    /// Null, and HasRefusedEntities() from then on, when that would map more
    /// than the entity limit. Constant time: scene entities are found through
    /// an index built at most once per MarkWorldChanged.
    EntityID GetOrCreateEntity(core::World& world, std::uint32_t networkId);
    /// The world may hold scene entities the index has not seen: the next id
    /// that is not found rebuilds it. Called once per fixed step.
    void MarkWorldChanged() { m_sceneIndexFresh = false; }
    /// The most entities replication maps on this client.
    void SetMaxEntities(std::size_t limit) { m_maxEntities = limit; }
    [[nodiscard]] std::size_t GetMaxEntities() const { return m_maxEntities; }
    /// True once a server asked for more entities than the limit; cleared by
    /// DropReplicatedEntities.
    [[nodiscard]] bool HasRefusedEntities() const { return m_refusedEntities; }
    /// Applies one received full snapshot or delta. Counts are checked
    /// against the bytes left before anything is made from them; a payload
    /// that does not hold what it announces is dropped from there on with a
    /// warning. False when it was cut short.
    bool ApplySnapshot(core::World& world, const std::uint8_t* data, std::size_t size, bool isDelta);
    /// Destroys every mapped entity still alive and forgets the map (and a
    /// refusal); how many were destroyed.
    std::uint32_t DropReplicatedEntities(core::World& world);
    [[nodiscard]] const NetworkIdMap& GetEntityMap() const { return m_entities; }

    // --- Statistics --------------------------------------------------------
    [[nodiscard]] std::uint64_t GetSnapshotsOut() const { return m_snapshotsOut; }
    [[nodiscard]] std::uint64_t GetEntitiesOut() const { return m_entitiesOut; }
    [[nodiscard]] std::uint64_t GetSnapshotsIn() const { return m_snapshotsIn; }
    [[nodiscard]] std::uint64_t GetEntitiesIn() const { return m_entitiesIn; }
    [[nodiscard]] std::uint32_t GetLastEntitiesOut() const { return m_lastEntitiesOut; }
    [[nodiscard]] std::uint32_t GetLastEntitiesIn() const { return m_lastEntitiesIn; }
    [[nodiscard]] std::uint64_t GetDeltasOut() const { return m_deltasOut; }
    [[nodiscard]] std::uint64_t GetBytesOut() const { return m_bytesOut; }
    [[nodiscard]] std::uint64_t GetDeltasApplied() const { return m_deltasApplied; }

private:
    bool ApplyFull(core::World& world, ByteReader& reader, std::uint32_t& records);
    bool ApplyDelta(core::World& world, ByteReader& reader, std::uint32_t& records);
    /// The head both kinds of record start with: the network id and the
    /// component count (which must fit the bytes left at `componentBytes`
    /// each), and the entity the id maps to. Null when either fails.
    EntityID ReadRecordHead(core::World& world, ByteReader& reader, std::size_t componentBytes,
                            std::uint32_t& components);

    std::vector<ReplicatedType> m_types;
    std::uint32_t m_nextNetworkId = 1;
    std::vector<std::pair<std::uint32_t, EntityID>> m_captureOrder;  // scratch of CaptureStateInto
    std::uint64_t m_snapshotsOut = 0;
    std::uint64_t m_entitiesOut = 0;
    std::uint64_t m_snapshotsIn = 0;
    std::uint64_t m_entitiesIn = 0;
    std::uint32_t m_lastEntitiesOut = 0;
    std::uint32_t m_lastEntitiesIn = 0;
    std::uint64_t m_deltasOut = 0;
    std::uint64_t m_bytesOut = 0;
    std::uint64_t m_deltasApplied = 0;
    // Writes m_entities and the dense index together.
    void MapEntity(std::uint32_t networkId, EntityID entity);
    void UnmapEntity(NetworkIdMap::iterator it);

    NetworkIdMap m_entities;    // network id -> entity (client)
    // The same mapping for ids below kDenseIdLimit, indexed directly (null
    // where unmapped): ids a server hands out count up from 1, and a
    // snapshot looks every one of them up.
    static constexpr std::uint32_t kDenseIdLimit = 1u << 17;
    std::vector<EntityID> m_denseEntities;
    NetworkIdMap m_sceneIndex;  // scene-made entities by their id (from kSceneNetworkIdBase up)
    bool m_sceneIndexFresh = false;
    std::size_t m_maxEntities = kDefaultMaxEntities;
    bool m_refusedEntities = false;
};

}  // namespace kavo::net
