#include "engine/rhi/private/sdf/global_sdf_gather.h"

#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kMeshSlots = 569;

}  // namespace

std::uint32_t GatherAuroraEntities(core::World& world, std::span<AuroraEntity> out) {
    const std::size_t capacity = out.size();
    std::size_t count = 0;
    world.ForEach<Transform, core::MeshComponent>([&](Transform& transform, core::MeshComponent& mesh) {
        if (count == capacity || !mesh.visible || mesh.meshID >= kMeshSlots) {
            return;
        }
        // The target may be mapped device memory: write each record whole.
        out[count++] = AuroraEntity{glm::inverse(transform.GetLocalMatrix()), glm::uvec4(mesh.meshID, 0u, 0u, 0u)};
    });
    return static_cast<std::uint32_t>(count);
}

}  // namespace kavo::rhi
