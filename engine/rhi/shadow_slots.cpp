/*
 * Hands out shadow slots to lights, builds the matrices their shadow maps are drawn with, and
 * hashes a spot light into a key for its cached tile. The spot and point versions of the slot
 * assignment share one template and differ only in their limit. No state is kept between calls, so
 * each result depends on the arguments alone.
 */
#include "engine/rhi/shadow_slots.h"

#include <bit>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

namespace kavo::rhi {
namespace {

template <typename Light>
void AssignSlots(const std::vector<Light>& lights, std::int32_t maxSlots, std::vector<std::int32_t>& out) {
    // Overwrites whatever the vector held, so it can be reused from call to call. With one slot
    // and lights that cast yes, no, yes, the result is 0, -1, -1.
    out.assign(lights.size(), -1);
    std::int32_t next = 0;
    for (std::size_t i = 0; i < lights.size(); ++i) {
        if (lights[i].castShadows && next < maxSlots) {
            out[i] = next++;
        }
    }
}

// Wraps modulo 2^64 throughout. Each step can be undone, so two different inputs never give the
// same output.
std::uint64_t SplitMix64(std::uint64_t x) {
    std::uint64_t z = x + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

constexpr float kPointShadowNear = 0.1f;

}  // namespace

void AssignSpotShadowSlots(const std::vector<SpotLightEntry>& lights, std::vector<std::int32_t>& out) {
    AssignSlots(lights, kMaxSpotShadowSlots, out);
}

void AssignPointShadowSlots(const std::vector<PointLightEntry>& lights, std::vector<std::int32_t>& out) {
    AssignSlots(lights, kMaxPointShadowSlots, out);
}

glm::mat4 ComputeSpotShadowMatrix(const SpotLightEntry& light) {
    // An up vector parallel to the view direction would leave look-at without a side axis, so
    // steep lights use x: a direction of (0, -1, 0) has |y| = 1 and takes that case.
    const glm::vec3 up =
        std::abs(light.direction.y) > 0.99f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::mat4 view = glm::lookAtLH(light.position, light.position + light.direction, up);
    glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(2.0f * light.outerConeAngle), 1.0f, 0.1f, light.range);
    projection[1][1] *= -1.0f;
    return projection * view;
}

std::uint64_t HashSpotShadowKey(const SpotLightEntry& light) {
    const float fields[9] = {light.position.x,  light.position.y,  light.position.z,
                             light.direction.x, light.direction.y, light.direction.z,
                             light.range,       light.innerConeAngle, light.outerConeAngle};
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Bit patterns are compared, not values: 0.0 and -0.0 give different keys.
    for (const float field : fields) {
        h = SplitMix64(h ^ std::uint64_t{std::bit_cast<std::uint32_t>(field)});
    }
    // Setting the low bit rules out 0 at the cost of one bit.
    return h | 1u;
}

std::array<glm::mat4, kPointShadowFaces> ComputePointShadowMatrices(const PointLightEntry& light) {
    struct Face {
        glm::vec3 look;
        glm::vec3 up;
    };
    // The cube-map convention of the sampler: with the y flip below, each
    // face's texel rows and columns run the way a cube lookup reads them.
    static constexpr Face kFaces[kPointShadowFaces] = {
        {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},  {{-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}}, {{0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
        {{0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}},  {{0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}},
    };
    // At 90 degrees and aspect 1 the six frusta meet at their edges and cover every direction
    // once.
    glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, kPointShadowNear, light.radius);
    projection[1][1] *= -1.0f;
    std::array<glm::mat4, kPointShadowFaces> matrices;
    for (std::size_t f = 0; f < kPointShadowFaces; ++f) {
        matrices[f] = projection * glm::lookAtLH(light.position, light.position + kFaces[f].look, kFaces[f].up);
    }
    return matrices;
}

}  // namespace kavo::rhi
