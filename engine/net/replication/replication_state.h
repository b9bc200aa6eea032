#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kavo::net {

/// What one capture found: per network id, per wire index, the component's
/// serialized bytes. Held flat - entity records sorted by network id, each
/// naming a run of component records sorted by wire index, whose bytes lie
/// back to back in one buffer - so a capture costs a few reused vectors
/// instead of a node and a vector per component, and a delta walks two
/// states in order. Build it with BeginEntity, Bytes and EndComponent.
class ReplicationState {
public:
    /// One component's bytes in the state's buffer.
    struct Component {
        std::uint32_t wireIndex = 0;
        std::uint32_t offset = 0;  // into GetBytes()
        std::uint32_t size = 0;
    };
    /// One entity: its network id and its run of components.
    struct Entity {
        std::uint32_t networkId = 0;
        std::uint32_t firstComponent = 0;  // into the component records
        std::uint32_t componentCount = 0;
    };

    /// Forgets every entity, keeping the storage for the next capture.
    void Clear();
    /// Starts the next entity; ids must come in ascending order.
    void BeginEntity(std::uint32_t networkId);
    /// The buffer a component's bytes are appended to.
    [[nodiscard]] std::vector<std::uint8_t>& Bytes() { return m_bytes; }
    /// Records the bytes appended since `offset` as the current entity's
    /// component of `wireIndex` (wire indices ascending within an entity).
    void EndComponent(std::uint32_t wireIndex, std::size_t offset);
    /// Room for `entities` entities, `components` components and `bytes` bytes.
    void Reserve(std::size_t entities, std::size_t components, std::size_t bytes);

    [[nodiscard]] bool IsEmpty() const { return m_entities.empty(); }
    [[nodiscard]] std::size_t GetEntityCount() const { return m_entities.size(); }
    [[nodiscard]] std::size_t GetComponentCount() const { return m_components.size(); }
    /// The bytes of all components together.
    [[nodiscard]] std::size_t GetByteCount() const { return m_bytes.size(); }
    /// Entities in ascending network id order.
    [[nodiscard]] const std::vector<Entity>& GetEntities() const { return m_entities; }
    [[nodiscard]] std::span<const Component> GetComponents(const Entity& entity) const {
        return {m_components.data() + entity.firstComponent, entity.componentCount};
    }
    [[nodiscard]] const std::uint8_t* GetBytes(const Component& component) const {
        return m_bytes.data() + component.offset;
    }
    /// The entity with this network id, or null.
    [[nodiscard]] const Entity* Find(std::uint32_t networkId) const;
    /// The bytes of one component of one entity; empty when absent.
    [[nodiscard]] std::span<const std::uint8_t> FindComponent(std::uint32_t networkId, std::uint32_t wireIndex) const;

private:
    std::vector<Entity> m_entities;
    std::vector<Component> m_components;
    std::vector<std::uint8_t> m_bytes;
};

}  // namespace kavo::net
