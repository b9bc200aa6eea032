/*
 * Builds a capture by appending to three flat vectors and finds entries in it again. Entity
 * records point at component records and these at the byte buffer, by index and offset instead of
 * by pointer, so the links survive a vector growing.
 */
#include "engine/net/replication/replication_state.h"

#include <algorithm>

namespace kavo::net {

void ReplicationState::Clear() {
    m_entities.clear();
    m_components.clear();
    m_bytes.clear();
}

void ReplicationState::BeginEntity(std::uint32_t networkId) {
    // The run starts at the current end of the component records and stays empty until
    // EndComponent extends it.
    m_entities.push_back(Entity{networkId, static_cast<std::uint32_t>(m_components.size()), 0});
}

void ReplicationState::EndComponent(std::uint32_t wireIndex, std::size_t offset) {
    // If the buffer held 40 bytes before the append and holds 52 now, `offset` is 40 and the size
    // 12.
    m_components.push_back(Component{wireIndex, static_cast<std::uint32_t>(offset),
                                     static_cast<std::uint32_t>(m_bytes.size() - offset)});
    ++m_entities.back().componentCount;
}

void ReplicationState::Reserve(std::size_t entities, std::size_t components, std::size_t bytes) {
    m_entities.reserve(entities);
    m_components.reserve(components);
    m_bytes.reserve(bytes);
}

const ReplicationState::Entity* ReplicationState::Find(std::uint32_t networkId) const {
    // Binary search, so it relies on the ascending ids: with ids 3 and 7, looking for 5 lands on 7
    // and the equality test turns that into null.
    const auto it = std::lower_bound(m_entities.begin(), m_entities.end(), networkId,
                                     [](const Entity& entity, std::uint32_t id) { return entity.networkId < id; });
    return it != m_entities.end() && it->networkId == networkId ? &*it : nullptr;
}

std::span<const std::uint8_t> ReplicationState::FindComponent(std::uint32_t networkId,
                                                              std::uint32_t wireIndex) const {
    if (const Entity* entity = Find(networkId)) {
        for (const Component& component : GetComponents(*entity)) {
            if (component.wireIndex == wireIndex) {
                return {GetBytes(component), component.size};
            }
        }
    }
    return {};
}

}  // namespace kavo::net
