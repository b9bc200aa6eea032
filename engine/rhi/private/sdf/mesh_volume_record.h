#pragma once

#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Where a mesh slot's fitted distance volume lies, as the global volume's
/// shader reads it (`MeshVolume`, std430).
struct MeshVolumeRecord {
    glm::vec4 centre{0.0f};       // object space; w = 0
    glm::vec4 halfExtents{0.0f};  // object space; w = atlas layer + 1, 0 when the slot has none
};
static_assert(sizeof(MeshVolumeRecord) == 32);

}  // namespace kavo::rhi
