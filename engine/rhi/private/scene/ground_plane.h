#pragma once

#include <cstdint>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// The default ground (r.ground.plane): the built-in unit plane of mesh slot
/// 1 stretched to 100 m x 100 m at y = 0, a grey of the default material. The
/// raster draw and the ray-tracing scene both place it from here, so the
/// traced effects and the path tracer see the floor the raster picture shows.
inline constexpr std::uint32_t kGroundPlaneMeshSlot = 1;
inline constexpr glm::vec4 kGroundPlaneColour{0.55f, 0.55f, 0.58f, 1.0f};

[[nodiscard]] inline glm::mat4 GroundPlaneModel() {
    return glm::scale(glm::mat4(1.0f), glm::vec3(100.0f, 1.0f, 100.0f));
}

}  // namespace kavo::rhi
