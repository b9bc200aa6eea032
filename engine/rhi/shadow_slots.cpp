#include "engine/rhi/shadow_slots.h"

#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

namespace kavo::rhi {
namespace {

template <typename Light>
void AssignSlots(const std::vector<Light>& lights, std::int32_t maxSlots, std::vector<std::int32_t>& out) {
    out.assign(lights.size(), -1);
    std::int32_t next = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        if (lights[i].castShadows && next < maxSlots) {
            out[i] = next++;
        }
    }
}

}  // namespace

void AssignSpotShadowSlots(const std::vector<SpotLightEntry>& lights, std::vector<std::int32_t>& out) {
    AssignSlots(lights, kMaxSpotShadowSlots, out);
}

void AssignPointShadowSlots(const std::vector<PointLightEntry>& lights, std::vector<std::int32_t>& out) {
    AssignSlots(lights, kMaxPointShadowSlots, out);
}

glm::mat4 ComputeSpotShadowMatrix(const SpotLightEntry& light) {
    const glm::vec3 up =
        std::abs(light.direction.y) > 0.99f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::mat4 view = glm::lookAtLH(light.position, light.position + light.direction, up);
    glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(2.0f * light.outerConeAngle), 1.0f, 0.1f, light.range);
    projection[1][1] *= -1.0f;
    return projection * view;
}

}  // namespace kavo::rhi
