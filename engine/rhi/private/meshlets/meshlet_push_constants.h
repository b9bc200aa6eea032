#pragma once

#include <array>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/meshlets/meshlet_gpu_records.h"

namespace kavo::rhi {

/// The visibility pass's push block for one instance: mvp = viewProj x model,
/// colour zero, the camera and the six world frustum planes (a p + d >= 0
/// inside) taken into the instance's model space, so the task shader culls
/// model-space bounds without transforming them; colorize 0.
[[nodiscard]] MeshletPushConstants MakeMeshletPush(const glm::mat4& viewProj, const glm::mat4& model,
                                                   const glm::vec3& cameraPosition,
                                                   const std::array<glm::vec4, 6>& worldPlanes,
                                                   std::uint32_t meshletTotalCount, std::uint32_t instanceID);

}  // namespace kavo::rhi
