/*
 * Keeps an 8 by 8 collision table as one byte per row and answers or edits single bits of it.
 */
#include "engine/physics/bodies/object_layers.h"

namespace kavo::physics {

ObjectLayerMatrixFilter::ObjectLayerMatrixFilter() {
    m_rows.fill(0xFF);
    // Layer 4 passes through itself.
    m_rows[4] = static_cast<std::uint8_t>(m_rows[4] & ~(1u << 4));
}

bool ObjectLayerMatrixFilter::ShouldCollide(ObjectLayer a, ObjectLayer b) const {
    if (a >= kMatrixLayers || b >= kMatrixLayers) {
        return true;
    }
    // The shift binds before the mask: a = 2 and b = 5 test bit 5 of row 2, not row 5.
    return (m_rows[a] >> b & 1u) != 0;
}

void ObjectLayerMatrixFilter::SetCollides(ObjectLayer a, ObjectLayer b, bool collide) {
    if (a >= kMatrixLayers || b >= kMatrixLayers) {
        return;
    }
    const auto bit = static_cast<std::uint8_t>(1u << b);
    m_rows[a] = collide ? static_cast<std::uint8_t>(m_rows[a] | bit) : static_cast<std::uint8_t>(m_rows[a] & ~bit);
}

}  // namespace kavo::physics
