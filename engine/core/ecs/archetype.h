#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/ecs/component_info.h"
#include "engine/core/ecs/entity_id.h"

namespace kavo::core {

/// One table of entities that hold exactly the same set of component types:
/// one packed byte column per type (sorted ascending by type id) and one entity
/// id per row. Every column always holds as many elements as there are rows.
/// Owned by the World, which never moves or frees it while it lives.
/// Identity of a component set: 64-bit FNV-1a over the type ids of a list
/// sorted ascending, one step per whole 32-bit id.
[[nodiscard]] std::uint64_t ComputeSignatureHash(const std::vector<ComponentInfo>& sortedComponents);

class Archetype {
public:
    /// `components` must already be sorted by type id (the World does so).
    explicit Archetype(std::vector<ComponentInfo> components);

    /// Position of the type in GetComponents(), or -1 when absent.
    [[nodiscard]] int FindColumn(std::uint32_t typeId) const {
        for (std::size_t c = 0; c < m_components.size(); ++c) {
            if (m_components[c].typeId == typeId) {
                return static_cast<int>(c);
            }
        }
        return -1;
    }
    [[nodiscard]] bool HasType(std::uint32_t typeId) const { return FindColumn(typeId) >= 0; }

    /// Element of `row` in `column`. No checks.
    [[nodiscard]] std::byte* ComponentAt(std::uint32_t column, std::uint32_t row) {
        return m_columns[column].data() + std::size_t{row} * m_components[column].size;
    }
    [[nodiscard]] const std::byte* ComponentAt(std::uint32_t column, std::uint32_t row) const {
        return m_columns[column].data() + std::size_t{row} * m_components[column].size;
    }
    /// Start of a column (element r lies r * size bytes further).
    [[nodiscard]] std::byte* GetColumnData(std::uint32_t column) { return m_columns[column].data(); }

    /// Appends a row for `id` with every element zero-filled; returns its index.
    std::uint32_t AddRow(EntityID id);

    /// Swap-remove: the last row is copied over `row` and dropped. Returns the
    /// entity that moved into `row`, or the null id when `row` was the last.
    /// The caller fixes the moved entity's location.
    EntityID RemoveRow(std::uint32_t row);

    [[nodiscard]] const std::vector<ComponentInfo>& GetComponents() const { return m_components; }
    [[nodiscard]] const std::vector<EntityID>& GetEntities() const { return m_entities; }
    [[nodiscard]] std::uint32_t GetRowCount() const { return static_cast<std::uint32_t>(m_entities.size()); }

private:
    std::vector<ComponentInfo> m_components;
    std::vector<std::vector<std::byte>> m_columns;
    std::vector<EntityID> m_entities;
};

}  // namespace kavo::core
