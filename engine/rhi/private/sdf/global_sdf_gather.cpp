#include "engine/rhi/private/sdf/global_sdf_gather.h"

#include <cmath>

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kMeshSlots = 569;

// The world-to-object matrix of a transform, the inverse of its local matrix
// T x R x S. With a unit quaternion the rotation's inverse is its transpose,
// so the inverse is S^-1 x R^T with the translation taken back through it;
// any other quaternion (the local matrix uses it as stored) takes the
// general inverse of the 3x3 part.
glm::mat4 InverseLocalMatrix(const Transform& transform) {
    const glm::quat& q = transform.rotation;
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    glm::mat3 inverse;
    if (std::abs(norm - 1.0f) <= 1e-6f) {
        const float x = q.x;
        const float y = q.y;
        const float z = q.z;
        const float w = q.w;
        // Rows of R^T are R's columns, each divided by its axis's scale.
        const glm::vec3 inv(1.0f / transform.scale.x, 1.0f / transform.scale.y, 1.0f / transform.scale.z);
        inverse[0] = glm::vec3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)) * inv;
        inverse[1] = glm::vec3(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x)) * inv;
        inverse[2] = glm::vec3(2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y)) * inv;
    } else {
        inverse = glm::inverse(glm::mat3(transform.GetLocalMatrix()));
    }
    glm::mat4 out(inverse);
    out[3] = glm::vec4(-(inverse * transform.position), 1.0f);
    return out;
}

}  // namespace

std::uint32_t GatherAuroraEntities(core::World& world, std::span<AuroraEntity> out) {
    const std::size_t capacity = out.size();
    std::size_t count = 0;
    if (capacity == 0) {
        return 0;
    }
    // The walk ends with the last record: entities after it cannot add one,
    // and a large World would otherwise be visited to the end every frame.
    world.ForEach<Transform, core::MeshComponent>([&](Transform& transform, core::MeshComponent& mesh) {
        if (!mesh.visible || mesh.meshID >= kMeshSlots) {
            return true;
        }
        // The target may be mapped device memory: write each record whole.
        out[count++] = AuroraEntity{InverseLocalMatrix(transform), glm::uvec4(mesh.meshID, 0u, 0u, 0u)};
        return count < capacity;
    });
    return static_cast<std::uint32_t>(count);
}

}  // namespace kavo::rhi
