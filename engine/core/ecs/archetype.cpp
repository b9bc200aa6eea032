/*
 * Keeps the entity list and the byte columns of one component set in step: a row is appended to or
 * dropped from all of them together, so one row index addresses both an entity and its components.
 */
#include "engine/core/ecs/archetype.h"

#include <cstring>
#include <utility>

namespace kavo::core {

// Only type ids feed the hash and their order matters, so an unsorted list would give the same set
// another value; an empty list yields the offset basis.
std::uint64_t ComputeSignatureHash(const std::vector<ComponentInfo>& sortedComponents) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV offset basis
    for (const ComponentInfo& info : sortedComponents) {
        hash = (hash ^ std::uint64_t{info.typeId}) * 1099511628211ull;  // FNV prime
    }
    return hash;
}

Archetype::Archetype(std::vector<ComponentInfo> components)
    : m_components(std::move(components)), m_columns(m_components.size()) {}

std::uint32_t Archetype::AddRow(EntityID id) {
    const auto row = static_cast<std::uint32_t>(m_entities.size());
    m_entities.push_back(id);
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // resize value-initialises the new bytes, which is the zero fill.
        m_columns[c].resize(m_columns[c].size() + m_components[c].size);
    }
    return row;
}

// Needs at least one row. With rows A, B, C, removing row 0 copies C over A, leaves C, B and
// returns C.
EntityID Archetype::RemoveRow(std::uint32_t row) {
    const auto last = static_cast<std::uint32_t>(m_entities.size() - 1);
    EntityID moved{};
    if (row != last) {
        moved = m_entities[last];
        m_entities[row] = moved;
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const std::size_t size = m_components[c].size;
            std::memcpy(m_columns[c].data() + std::size_t{row} * size, m_columns[c].data() + std::size_t{last} * size,
                        size);
        }
    }
    m_entities.pop_back();
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        m_columns[c].resize(m_columns[c].size() - m_components[c].size);
    }
    return moved;
}

}  // namespace kavo::core
