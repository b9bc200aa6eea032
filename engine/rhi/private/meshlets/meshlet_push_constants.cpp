/*
 * Moves the camera and frustum into one instance's model space while packing the push block,
 * leaving fields it does not set at their defaults.
 */
#include "engine/rhi/private/meshlets/meshlet_push_constants.h"

#include <glm/matrix.hpp>

namespace kavo::rhi {

MeshletPushConstants MakeMeshletPush(const glm::mat4& viewProj, const glm::mat4& model, const glm::vec3& cameraPosition,
                                     const std::array<glm::vec4, 6>& worldPlanes, std::uint32_t meshletTotalCount,
                                     std::uint32_t instanceID) {
    MeshletPushConstants push;
    push.mvp = viewProj * model;
    // Needs an invertible model matrix; w is 1 so the translation counts.
    push.cameraModelPos = glm::inverse(model) * glm::vec4(cameraPosition, 1.0f);
    push.cameraModelPos.w = 0.0f;
    // A plane n.p + d over world points is (M^T plane) over model points.
    const glm::mat4 toModel = glm::transpose(model);
    for (std::size_t k = 0; k < worldPlanes.size(); ++k) {
        // With a translation of +3 in x, the plane (1,0,0,-5) becomes (1,0,0,-2).
        push.frustumModelPlanes[k] = toModel * worldPlanes[k];
    }
    push.meshletTotalCount = meshletTotalCount;
    push.instanceID = instanceID;
    return push;
}

}  // namespace kavo::rhi
