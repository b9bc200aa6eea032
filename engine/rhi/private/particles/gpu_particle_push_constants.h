#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

/// Invocations per workgroup of the particle simulation.
inline constexpr std::uint32_t kGPUParticleGroupSize = 256;

/// The simulation's push constants (the shader's SimParams block, 16 bytes).
struct GPUParticleSimParams {
    float deltaTime = 0.0f;          // seconds per step
    std::uint32_t particleCount = 0;  // particles to simulate
    std::uint32_t frameSeed = 0;      // varies the respawn hashes from frame to frame
    std::uint32_t emitterCount = 0;   // emitter blocks to search
};

static_assert(sizeof(GPUParticleSimParams) == 16);
static_assert(offsetof(GPUParticleSimParams, particleCount) == 4);
static_assert(offsetof(GPUParticleSimParams, frameSeed) == 8);
static_assert(offsetof(GPUParticleSimParams, emitterCount) == 12);

/// The draw's push constants for the vertex and fragment stages (the
/// shaders' PushConstants block, 104 bytes).
struct GPUParticlePushConstants {
    glm::mat4 viewProjection{1.0f};
    glm::vec3 cameraRight{1.0f, 0.0f, 0.0f};  // world-space screen axes
    float _pad0 = 0.0f;
    glm::vec3 cameraUp{0.0f, 1.0f, 0.0f};
    float _pad1 = 0.0f;
    float stretch = 0.0f;    // quad lengthening per unit of screen-plane speed; 0 = round sprites
    float softRange = 0.0f;  // fade distance against the scene depth; 0 = off
};

static_assert(sizeof(GPUParticlePushConstants) == 104);
static_assert(offsetof(GPUParticlePushConstants, cameraRight) == 64);
static_assert(offsetof(GPUParticlePushConstants, cameraUp) == 80);
static_assert(offsetof(GPUParticlePushConstants, stretch) == 96);
static_assert(offsetof(GPUParticlePushConstants, softRange) == 100);

/// Workgroups that cover count particles: ceil(count / 256).
[[nodiscard]] std::uint32_t GPUParticleGroupCount(std::uint32_t count);

/// The draw constants for a view-projection: the camera's right and up
/// vectors are taken from the inverse at depth 0.5, so they are the screen
/// axes in world space whatever the projection.
[[nodiscard]] GPUParticlePushConstants MakeGPUParticlePushConstants(const glm::mat4& viewProjection, float stretch,
                                                                    float softRange);

}  // namespace kavo::rhi
