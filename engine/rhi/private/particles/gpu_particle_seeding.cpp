// CPU side of the GPU particle pool: the emitter blocks the simulation reads
// and the particles written on a burst. After seeding only the GPU moves them.

#include "engine/rhi/private/particles/gpu_particle_seeding.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::rhi {
namespace {

constexpr float kPi = 3.14159265358979f;

float Fract(float x) {
    return x - std::floor(x);
}

float Mix(float a, float b, float t) {
    return a + (b - a) * t;
}

std::uint32_t PackChannel(float value) {
    const float clamped = std::clamp(value, 0.0f, 1.0f);  // a NaN comes through the clamp; it packs as 0
    // Negated so that a NaN, which fails every comparison, lands here: converting it to an integer
    // below would be undefined.
    if (!(clamped >= 0.0f)) {
        return 0;
    }
    return static_cast<std::uint32_t>(clamped * 255.0f + 0.5f);
}

}  // namespace

std::uint32_t PackColorRGBA8(const glm::vec4& color) {
    return PackChannel(color.r) | (PackChannel(color.g) << 8) | (PackChannel(color.b) << 16) |
           (PackChannel(color.a) << 24);
}

GPUEmitterParams BuildGPUEmitterParams(const RendererSettings& s) {
    GPUEmitterParams em;
    em.emitterOrigin = s.particlesOrigin;
    em.gravity = s.particlesGravity;
    em.emitterSize = s.particlesShapeSize;
    em.drag = s.particlesDrag;
    em.attractorPos = s.particlesAttractor;
    em.attractorStrength = s.particlesAttractorStrength;
    em.coneAxis = s.particlesConeAxis;
    em.coneAngle = s.particlesConeHalfAngle;
    em.curlStrength = s.particlesCurl;
    em.speedMin = s.particlesMinSpeed;
    em.speedMax = s.particlesMaxSpeed;
    em.emitterShape = s.particlesShape;
    // Bit 0 turns on the colour pair and bit 1 the size pair; both pairs are filled in below even
    // when their bit is clear.
    em.modeFlags = (s.particlesColorMode ? 1u : 0u) | (s.particlesSizeMode ? 2u : 0u);
    em.colorStart = PackColorRGBA8(s.particlesColorStart);
    em.colorEnd = PackColorRGBA8(s.particlesColorEnd);
    em.sizeStart = s.particlesSizeStart;
    em.sizeEnd = s.particlesSizeEnd;
    em.particleStart = 0;
    em.particleCount = s.particlesGpu;
    em.lifetime = s.particlesLifetime;
    return em;
}

// Every value derives from the particle's index within its emitter, with no random state, so the
// same block always seeds the same burst. Each particle gets a launch velocity inside the cone, an
// offset inside the shape and an age, and is then moved to where it would be at that age.
void SeedGPUParticles(std::span<Particle> particles, const GPUEmitterParams& em) {
    const float count = static_cast<float>(em.particleCount);
    for (std::uint32_t i = 0; i < em.particleCount; ++i) {
        // Widened before the addition so that a 64-bit size_t cannot wrap round to a low slot.
        // Indices only grow, so the first one past the end finishes the emitter.
        const std::size_t index = std::size_t{em.particleStart} + i;
        if (index >= particles.size()) {
            return;
        }
        const float m = static_cast<float>(i);
        const float a1 = Fract(0.618034f * m);
        const float a2 = Fract(0.3183099f * m);
        const float a3 = Fract(0.7154802f * m);
        const float a4 = Fract(0.19283746f * m + 0.41f);
        // A lifetime of 0 means unset: the particle then gets between 3.6 and 4.4 seconds.
        const float life = em.lifetime > 0.0f ? em.lifetime : 3.6f + 0.8f * a3;

        // Interpolating the cosine rather than the angle spreads directions evenly over the cap's
        // area instead of bunching them at the axis. An angle of 0 sends everything along the
        // axis; pi covers the whole sphere.
        const float cosT = Mix(std::cos(em.coneAngle), 1.0f, a1);
        const float sinT = std::sqrt(std::max(1.0f - cosT * cosT, 0.0f));
        const float phi = 2.0f * kPi * a2;
        // The axis must not be zero, or the division by its length makes every direction NaN.
        const glm::vec3 axis = glm::normalize(em.coneAxis);
        // The helper vector switches to X when the axis is nearly vertical, because a cross
        // product of almost parallel vectors has no usable length to normalise.
        const glm::vec3 up0 = std::fabs(axis.y) < 0.99f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
        const glm::vec3 t = glm::normalize(glm::cross(up0, axis));
        const glm::vec3 b = glm::cross(axis, t);
        const glm::vec3 dir = t * (sinT * std::cos(phi)) + axis * cosT + b * (sinT * std::sin(phi));
        const glm::vec3 v = dir * Mix(em.speedMin, em.speedMax, a4);

        glm::vec3 offset(0.0f);
        if (em.emitterShape != 0) {
            const glm::vec3 r =
                glm::vec3(Fract(0.13579f * m + 0.21f), Fract(0.97531f * m + 0.53f), Fract(0.45827f * m + 0.88f)) *
                    2.0f -
                1.0f;
            if (em.emitterShape == 1) {
                // The cube root spreads the radius evenly by volume: a fraction of 0.125 lands at
                // half the radius. Multiplying by the size per axis turns the sphere into an
                // ellipsoid when the sizes differ.
                const float k = std::cbrt(Fract(0.314159f * m + 0.07f));
                const float len = glm::length(r);
                const glm::vec3 unit = len > 1e-4f ? r / len : glm::vec3(0.0f, 1.0f, 0.0f);
                offset = em.emitterSize * unit * k;
            } else {
                offset = em.emitterSize * r;
            }
        }

        // Ages sit at the middle of equal slices of life, so none is newborn or already expired:
        // four particles living 4 s start at 0.5, 1.5, 2.5 and 3.5 s.
        const float age = (m + 0.5f) / count * life;
        const float size = 0.07f + 0.06f * a1;
        Particle& p = particles[index];
        // Closed-form flight under gravity alone; drag, curl and the attractor play no part in the
        // starting state. Gravity is added along +Y, so a negative value pulls down.
        p.positionAge =
            glm::vec4(em.emitterOrigin + offset + v * age + glm::vec3(0.0f, 0.5f * em.gravity * age * age, 0.0f), age);
        p.velocityLife = glm::vec4(v.x, v.y + em.gravity * age, v.z, life);
        p.color = glm::vec4(1.5f, 0.55f + 0.35f * a2, 0.12f + 0.22f * a3, 1.0f);
        p.sizeRotAlive = glm::vec4(size, 2.3999631f * m, 1.0f, size);
    }
}

// Each emitter is handled in two steps: its modules are gathered in asset order into locals and
// the block, then the block is completed once all are known. The velocity box and lifetime have to
// wait for that second step because a later module may still replace them.
GPUEmitterSet MapVFXSystemToGPUEmitters(const VFXSystemAsset& asset, const glm::vec3& position) {
    GPUEmitterSet set;
    const std::size_t taken = std::min(asset.emitters.size(), kMaxGPUEmitters);
    std::uint32_t used = 0;
    for (std::size_t n = 0; n < taken; ++n) {
        const VFXEmitterDesc& desc = asset.emitters[n];
        GPUEmitterParams em;
        bool positionBox = false;
        glm::vec3 originOffset(0.0f);
        bool velocityBox = false;
        glm::vec3 c(0.0f);
        glm::vec3 e(0.0f);
        bool colorMode = false;
        bool sizeMode = false;
        glm::vec4 colorStart(0.0f);
        glm::vec4 colorEnd(0.0f);
        bool lifetimeSet = false;
        float lifetime = 0.0f;
        for (const VFXModule& module : desc.modules) {
            switch (module.type) {
                case VFXModuleType::SpawnPositionBox:
                    positionBox = true;
                    originOffset = (module.vectorA + module.vectorB) * 0.5f;
                    // Half extents, because seeding scales them by -1..1 around the origin; abs
                    // lets the corners come in either order. Corners at x = -1 and 3 give an
                    // offset of 1 and a size of 2.
                    em.emitterSize = glm::abs(module.vectorB - module.vectorA) * 0.5f;
                    break;
                case VFXModuleType::SpawnVelocityBox:
                    velocityBox = true;
                    c = (module.vectorA + module.vectorB) * 0.5f;
                    e = glm::abs(module.vectorB - module.vectorA) * 0.5f;
                    break;
                case VFXModuleType::SpawnColor:
                    // A constant colour is a fade between equal ends, so it shares the
                    // ColorOverLife path; whichever of the two modules comes last decides both
                    // ends.
                    colorStart = colorEnd = module.colorA;
                    colorMode = true;
                    break;
                case VFXModuleType::ColorOverLife:
                    colorStart = module.colorA;
                    colorEnd = module.colorB;
                    colorMode = true;
                    break;
                case VFXModuleType::SpawnSize:
                    em.sizeStart = em.sizeEnd = module.scalarA;
                    sizeMode = true;
                    break;
                case VFXModuleType::SizeOverLife:
                    em.sizeStart = module.scalarA;
                    em.sizeEnd = module.scalarB;
                    sizeMode = true;
                    break;
                case VFXModuleType::SpawnLifetime:
                    lifetimeSet = true;
                    lifetime = module.scalarA;
                    break;
                case VFXModuleType::Gravity:
                    em.gravity = module.scalarA;
                    break;
                case VFXModuleType::Drag:
                    em.drag = module.scalarA;
                    break;
                default:
                    break;
            }
        }
        em.emitterOrigin = position + originOffset;
        em.emitterShape = positionBox ? 2u : 0u;
        em.attractorPos = glm::vec3(0.0f);
        em.attractorStrength = 0.0f;
        em.curlStrength = 0.0f;
        const float life = lifetimeSet ? lifetime : desc.lifetime;
        // A zero, negative or NaN lifetime becomes 0, which seeding reads as unset.
        em.lifetime = life > 0.0f ? life : 0.0f;
        if (velocityBox) {
            // Turns the box of velocities into a cone around its centre velocity c. Here h is the
            // box's half extent along the axis and rho what is left of its half diagonal across
            // it. With c = (0, 4, 0) and e = (1, 1, 1), h is 1 and rho about 1.41, giving a half
            // angle of about 0.34 rad and speeds from 3 to 5.
            const float k = glm::length(c);
            const glm::vec3 axis = k > 1e-4f ? c / k : glm::vec3(0.0f, 1.0f, 0.0f);
            const float h = std::fabs(axis.x) * e.x + std::fabs(axis.y) * e.y + std::fabs(axis.z) * e.z;
            // The max absorbs rounding that could push the difference just below zero when the
            // half diagonal lies along the axis.
            const float rho = std::sqrt(std::max(glm::dot(e, e) - h * h, 0.0f));
            em.coneAxis = axis;
            // The floor on k keeps the angle defined by rho when the box is centred on zero
            // velocity: it then opens to almost a quarter turn around +Y.
            em.coneAngle = std::clamp(std::atan2(rho, std::max(k, 0.01f)), 0.0f, kPi);
            em.speedMin = std::max(k - h, 0.0f);
            em.speedMax = k + h;
        } else {
            // Particles without a velocity box start at rest, but the axis still needs a length
            // because seeding normalises it regardless.
            em.coneAxis = glm::vec3(0.0f, 1.0f, 0.0f);
            em.coneAngle = 0.0f;
            em.speedMin = 0.0f;
            em.speedMax = 0.0f;
        }
        em.modeFlags = (colorMode ? 1u : 0u) | (sizeMode ? 2u : 0u);
        em.colorStart = PackColorRGBA8(colorStart);
        em.colorEnd = PackColorRGBA8(colorEnd);
        em.particleStart = used;
        // Grants are consecutive and never overlap. Two emitters asking for 3000 and 2000 of the
        // 4096 slots get 3000 and 1096, and later ones get 0; used never passes the pool size, so
        // the subtraction cannot wrap.
        em.particleCount =
            std::min<std::uint32_t>(desc.maxParticles, static_cast<std::uint32_t>(kGPUParticlePoolSize) - used);
        used += em.particleCount;
        set.emitters[n] = em;
    }
    // Counts emitters that were granted no particles too, so block n always matches emitter n of
    // the asset.
    set.emitterCount = static_cast<std::uint32_t>(taken);
    set.particleCount = used;
    return set;
}

}  // namespace kavo::rhi
