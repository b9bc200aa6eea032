#include "engine/rhi/private/sdf/global_sdf_gather.h"

#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kMeshSlots = 569;

// The inverse of a local matrix, which is affine (last row 0, 0, 0, 1): the
// inverse of its 3x3 part and the translation taken back through it, a
// fraction of a general 4x4 inverse's work.
glm::mat4 InverseOfAffine(const glm::mat4& m) {
    const glm::mat3 inverse = glm::inverse(glm::mat3(m));
    glm::mat4 out(inverse);
    out[3] = glm::vec4(-(inverse * glm::vec3(m[3])), 1.0f);
    return out;
}

}  // namespace

std::uint32_t GatherAuroraEntities(core::World& world, std::span<AuroraEntity> out) {
    const std::size_t capacity = out.size();
    std::size_t count = 0;
    world.ForEach<Transform, core::MeshComponent>([&](Transform& transform, core::MeshComponent& mesh) {
        if (count == capacity || !mesh.visible || mesh.meshID >= kMeshSlots) {
            return;
        }
        // The target may be mapped device memory: write each record whole.
        out[count++] = AuroraEntity{InverseOfAffine(transform.GetLocalMatrix()), glm::uvec4(mesh.meshID, 0u, 0u, 0u)};
    });
    return static_cast<std::uint32_t>(count);
}

}  // namespace kavo::rhi
