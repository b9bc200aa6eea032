#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::gameplay {

/// Grows an axis-aligned box over mesh vertices given by index, each distinct
/// vertex once; indices past the vertex list are skipped. Borrows the list.
class ShatterBoundsBuilder {
public:
    explicit ShatterBoundsBuilder(const std::vector<glm::vec3>& vertices) : m_vertices(vertices) {}

    /// Widens the box by the vertex unless it was seen before or lies past the list.
    void AddVertex(std::uint32_t index);

    /// True once a vertex was added.
    [[nodiscard]] bool IsValid() const { return m_valid; }
    [[nodiscard]] const glm::vec3& GetMin() const { return m_min; }
    [[nodiscard]] const glm::vec3& GetMax() const { return m_max; }
    [[nodiscard]] glm::vec3 GetCentre() const { return (m_min + m_max) * 0.5f; }
    /// The distinct vertex indices added, in the order first seen.
    [[nodiscard]] const std::vector<std::uint32_t>& GetVertices() const { return m_order; }

private:
    const std::vector<glm::vec3>& m_vertices;
    std::unordered_set<std::uint32_t> m_seen;
    std::vector<std::uint32_t> m_order;
    glm::vec3 m_min{0.0f};
    glm::vec3 m_max{0.0f};
    bool m_valid = false;
};

}  // namespace kavo::gameplay
