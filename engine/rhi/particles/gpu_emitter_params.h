#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// One emitter of the GPU particle pool in the std430 layout of the
/// simulation shader's emitter block (112 bytes). An emitter owns the
/// particles particleStart .. particleStart + particleCount - 1.
struct GPUEmitterParams {
    glm::vec3 emitterOrigin{0.0f};   // spawn centre
    float gravity = 0.0f;            // added to velocity.y per second
    glm::vec3 emitterSize{0.0f};     // half extents (box) or radii (sphere)
    float drag = 0.0f;               // velocity *= 1 - drag * dt per step
    glm::vec3 attractorPos{0.0f};    // attractor point
    float attractorStrength = 0.0f;  // 0 off, positive pulls, negative pushes
    glm::vec3 coneAxis{0.0f, 1.0f, 0.0f};
    float coneAngle = 0.0f;     // launch cone half-angle, radians
    float curlStrength = 0.0f;  // 0 = no curl noise
    float speedMin = 0.0f;
    float speedMax = 0.0f;
    std::uint32_t emitterShape = 0;  // 0 point, 1 sphere, anything else box
    std::uint32_t modeFlags = 0;     // bit 0 colour over life, bit 1 size over life
    std::uint32_t colorStart = 0;    // RGBA8, R in the low byte
    std::uint32_t colorEnd = 0;
    float sizeStart = 0.0f;
    float sizeEnd = 0.0f;
    std::uint32_t particleStart = 0;
    std::uint32_t particleCount = 0;
    float lifetime = 0.0f;  // CPU seeding only; 0 lets seeding pick
};

static_assert(sizeof(GPUEmitterParams) == 112);
static_assert(offsetof(GPUEmitterParams, gravity) == 12);
static_assert(offsetof(GPUEmitterParams, emitterSize) == 16);
static_assert(offsetof(GPUEmitterParams, drag) == 28);
static_assert(offsetof(GPUEmitterParams, attractorPos) == 32);
static_assert(offsetof(GPUEmitterParams, attractorStrength) == 44);
static_assert(offsetof(GPUEmitterParams, coneAxis) == 48);
static_assert(offsetof(GPUEmitterParams, coneAngle) == 60);
static_assert(offsetof(GPUEmitterParams, curlStrength) == 64);
static_assert(offsetof(GPUEmitterParams, emitterShape) == 76);
static_assert(offsetof(GPUEmitterParams, modeFlags) == 80);
static_assert(offsetof(GPUEmitterParams, colorStart) == 84);
static_assert(offsetof(GPUEmitterParams, sizeStart) == 92);
static_assert(offsetof(GPUEmitterParams, particleStart) == 100);
static_assert(offsetof(GPUEmitterParams, particleCount) == 104);
static_assert(offsetof(GPUEmitterParams, lifetime) == 108);

/// Emitters that share the GPU pool at most.
inline constexpr std::size_t kMaxGPUEmitters = 8;

}  // namespace kavo::rhi
