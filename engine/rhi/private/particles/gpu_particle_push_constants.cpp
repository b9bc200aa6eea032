/*
 * Works out values handed to the particle passes: how many workgroups cover a particle count, and
 * world-space billboard axes recovered from the view-projection alone, so the caller passes no
 * camera vectors.
 */
#include "engine/rhi/private/particles/gpu_particle_push_constants.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

std::uint32_t GPUParticleGroupCount(std::uint32_t count) {
    // Rounding up by the remainder cannot wrap, as count + 255 could near the top of the range;
    // 257 gives 2.
    return count / kGPUParticleGroupSize + (count % kGPUParticleGroupSize != 0 ? 1u : 0u);
}

GPUParticlePushConstants MakeGPUParticlePushConstants(const glm::mat4& viewProjection, float stretch,
                                                      float softRange) {
    const glm::mat4 inverse = glm::inverse(viewProjection);
    const auto unproject = [&inverse](float x, float y) {
        const glm::vec4 p = inverse * glm::vec4(x, y, 0.5f, 1.0f);
        return glm::vec3(p) / p.w;
    };
    const glm::vec3 c0 = unproject(0.0f, 0.0f);
    const glm::vec3 c1 = unproject(1.0f, 0.0f);
    const glm::vec3 c2 = unproject(0.0f, 1.0f);
    GPUParticlePushConstants push;
    push.viewProjection = viewProjection;
    push.cameraRight = glm::normalize(c1 - c0);
    push.cameraUp = glm::normalize(c2 - c0);
    push.stretch = stretch;
    push.softRange = softRange;
    return push;
}

}  // namespace kavo::rhi
