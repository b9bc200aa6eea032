/*
 * Grows a box one vertex at a time; the first vertex sets both corners, because growing from the
 * zero defaults would pull the origin into the box.
 */
#include "engine/gameplay/shatter_bounds_builder.h"

#include <glm/common.hpp>

namespace kavo::gameplay {

void ShatterBoundsBuilder::AddVertex(std::uint32_t index) {
    if (index >= m_vertices.size() || !m_seen.insert(index).second) {
        return;
    }
    m_order.push_back(index);
    const glm::vec3& v = m_vertices[index];
    if (!m_valid) {
        m_min = v;
        m_max = v;
        m_valid = true;
        return;
    }
    m_min = glm::min(m_min, v);
    m_max = glm::max(m_max, v);
}

}  // namespace kavo::gameplay
