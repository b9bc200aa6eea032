// The GPU particle pool in a whole renderer on lavapipe under Xvfb, with the
// validation layer and its synchronization checks: the simulation read back
// against a CPU mirror of its step, the draw's stretch and soft fade measured
// in the HDR target, resizes, the failure path of creation and every
// r.particles* reply.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/particles/gpu_emitter_params.h"
#include "engine/rhi/particles/gpu_particle.h"
#include "engine/rhi/private/particles/gpu_particle_pool.h"
#include "engine/rhi/private/particles/gpu_particle_seeding.h"
#include "engine/rhi/private/particles/two_jet_vfx_system.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/rhi/hdr_readback.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::GPUEmitterParams;
using rhi::Particle;

// The 4:3 shape and the half-width of 64 pixels enter the stretch test's pixels-per-unit figure,
// so a new window size has to be carried over there as well.
constexpr int kWidth = 128;
constexpr int kHeight = 96;
// MirrorStep integrates with this step, so its comparison with the GPU holds only while the drawn
// frames advance the simulation by the same 1/60 s.
constexpr float kStep = 1.0f / 60.0f;

std::string Exec(const std::string& line) {
    return core::ConsoleSystem::Get().Execute(line);
}

// A mirror of the simulation shader's step.
float Hash11(std::uint32_t x) {
    // The arithmetic wraps modulo 2^32, which the mirror relies on to reproduce the shader's bits.
    // An input of 0 stays 0 through each shift and product. The final divisor rounds to 2^32 as a
    // float, and so do the largest values of x, so the result covers 0 to 1 with both ends
    // included.
    x ^= x >> 16;
    x *= 2146121005u;
    x ^= x >> 15;
    x *= 2221713035u;
    x ^= x >> 16;
    return static_cast<float>(x) / 4294967295.0f;
}

// Offset from the emitter's origin at which a particle respawns, drawn from its index and the
// frame seed alone, so the same pair gives the same place again. Shape 0 is a point, 1 an
// ellipsoid with emitterSize as its radii, and any other value a box with emitterSize as its
// half-edges.
glm::vec3 SpawnOffset(std::uint32_t idx, std::uint32_t seed, const GPUEmitterParams& em) {
    if (em.emitterShape == 0) {
        return glm::vec3(0.0f);
    }
    // The three hashes use different multipliers and seed terms so that the axes do not move
    // together. Scaling by 2 and subtracting 1 takes them from 0..1 to -1..1: a hash of 0.75
    // becomes 0.5.
    const float h0 = Hash11(idx * 19349663u + seed);
    const float h1 = Hash11(idx * 83492791u + seed * 7u + 11u);
    const float h2 = Hash11(idx * 2654435761u + seed * 13u + 23u);
    const glm::vec3 r = glm::vec3(h0, h1, h2) * 2.0f - 1.0f;
    if (em.emitterShape == 1) {
        const float h3 = Hash11(idx * 40503u + seed * 17u + 5u);
        // The cube root keeps particles from crowding at the centre: h3 = 0.125 gives a radius of
        // 0.5, and the inner half-radius ball does hold an eighth of the volume. The small added
        // vector keeps normalize away from a zero-length input when the three draws land on the
        // middle of the cube.
        return glm::normalize(r + glm::vec3(1e-4f)) * em.emitterSize * std::pow(h3, 1.0f / 3.0f);
    }
    return r * em.emitterSize;
}

// Picks a direction inside the cone around coneAxis and a speed between speedMin and speedMax. The
// axis may have any length but zero, since it is normalized here.
glm::vec3 LaunchVelocity(std::uint32_t idx, std::uint32_t seed, const GPUEmitterParams& em) {
    const float h0 = Hash11(idx * 2654435761u + seed);
    const float h1 = Hash11(idx * 40503u + seed * 19349663u + 7u);
    const float h2 = Hash11(idx * 83492791u + seed * 13u + 23u);
    // Mixing the cosine rather than the angle spreads directions evenly over the cone's cap. With
    // a half-angle of 60 degrees, h0 = 0 lies on the rim (cosine 0.5), h0 = 0.5 gives 0.75 and h0
    // = 1 points straight along the axis.
    const float cosT = glm::mix(std::cos(em.coneAngle), 1.0f, h0);
    // Rounding can push cosT * cosT slightly above 1, and without the clamp the square root would
    // then return NaN.
    const float sinT = std::sqrt(std::max(1.0f - cosT * cosT, 0.0f));
    const float phi = 6.2831855f * h1;
    const glm::vec3 axis = glm::normalize(em.coneAxis);
    // The cross product below vanishes when the helper is parallel to the axis, so an axis close
    // to vertical takes x as its helper in place of y.
    const glm::vec3 up0 = std::fabs(axis.y) < 0.99f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
    const glm::vec3 t = glm::normalize(glm::cross(up0, axis));
    const glm::vec3 b = glm::cross(axis, t);
    const glm::vec3 dir = t * (sinT * std::cos(phi)) + axis * cosT + b * (sinT * std::sin(phi));
    return dir * glm::mix(em.speedMin, em.speedMax, h2);
}

// Value of the lattice cell that holds c. The coordinates are floored as signed integers and then
// cast to unsigned, so negative cells wrap in a defined way: -1 becomes 0xFFFFFFFF and hashes like
// any other cell.
float VHash(const glm::vec3& c) {
    const glm::ivec3 i(glm::floor(c));
    return Hash11((static_cast<std::uint32_t>(i.x) * 73856093u) ^ (static_cast<std::uint32_t>(i.y) * 19349663u) ^
                  (static_cast<std::uint32_t>(i.z) * 83492791u));
}

float VNoise(const glm::vec3& p) {
    const glm::vec3 i = glm::floor(p);
    const glm::vec3 f = p - i;
    const glm::vec3 u = f * f * (3.0f - 2.0f * f);
    const auto corner = [&](float x, float y, float z) { return VHash(i + glm::vec3(x, y, z)); };
    const float x00 = glm::mix(corner(0, 0, 0), corner(1, 0, 0), u.x);
    const float x10 = glm::mix(corner(0, 1, 0), corner(1, 1, 0), u.x);
    const float x01 = glm::mix(corner(0, 0, 1), corner(1, 0, 1), u.x);
    const float x11 = glm::mix(corner(0, 1, 1), corner(1, 1, 1), u.x);
    return glm::mix(glm::mix(x00, x10, u.y), glm::mix(x01, x11, u.y), u.z);
}

// Takes the curl of a vector potential whose three components are the same noise read at far-apart
// offsets, which keeps them from being copies of one another. A curl field has no divergence, so
// it swirls particles around instead of gathering them at points. One call costs twelve noise
// lookups.
glm::vec3 CurlNoise(const glm::vec3& p) {
    const auto psi1 = [](const glm::vec3& q) { return VNoise(q); };
    const auto psi2 = [](const glm::vec3& q) { return VNoise(q + glm::vec3(31.4f, 17.7f, 9.2f)); };
    const auto psi3 = [](const glm::vec3& q) { return VNoise(q + glm::vec3(-8.3f, 21.1f, -44.6f)); };
    const glm::vec3 dx(0.35f, 0.0f, 0.0f);
    const glm::vec3 dy(0.0f, 0.35f, 0.0f);
    const glm::vec3 dz(0.0f, 0.0f, 0.35f);
    const float dy3 = psi3(p + dy) - psi3(p - dy);
    const float dz2 = psi2(p + dz) - psi2(p - dz);
    const float dz1 = psi1(p + dz) - psi1(p - dz);
    const float dx3 = psi3(p + dx) - psi3(p - dx);
    const float dx2 = psi2(p + dx) - psi2(p - dx);
    const float dy1 = psi1(p + dy) - psi1(p - dy);
    // Each difference spans from p - 0.35 to p + 0.35, hence the division by 0.7 to get a
    // derivative. Changing the offsets above means changing this divisor too.
    return glm::vec3(dy3 - dz2, dz1 - dx3, dx2 - dy1) / 0.7f;
}

// Colour over normalized age in three linear pieces. Neighbouring pieces share their end colour,
// so there is no jump at 0.3 or 0.65; at t = 0.15 the result is halfway through the first piece,
// (1.65, 1.2, 0.635). The caller clamps t to 0..1, which keeps the last piece from extrapolating.
glm::vec3 EmberRamp(float t) {
    if (t < 0.3f) {
        return glm::mix(glm::vec3(1.7f, 1.55f, 1.05f), glm::vec3(1.6f, 0.85f, 0.22f), t / 0.3f);
    }
    if (t < 0.65f) {
        return glm::mix(glm::vec3(1.6f, 0.85f, 0.22f), glm::vec3(1.05f, 0.24f, 0.06f), (t - 0.3f) / 0.35f);
    }
    return glm::mix(glm::vec3(1.05f, 0.24f, 0.06f), glm::vec3(0.16f, 0.02f, 0.01f), (t - 0.65f) / 0.35f);
}

// The lowest byte goes to x and the highest to w, so 0xFF0000FF unpacks to (1, 0, 0, 1).
glm::vec4 Unpack(std::uint32_t rgba) {
    return glm::vec4(static_cast<float>(rgba & 0xFFu), static_cast<float>((rgba >> 8) & 0xFFu),
                     static_cast<float>((rgba >> 16) & 0xFFu), static_cast<float>(rgba >> 24)) /
           255.0f;
}

// Advances the particles in place by one frame. The order is part of what is compared: age and
// respawn come first, then the accelerations, drag, the move, and last the colour and size from
// the new age. A particle reads no other particle, so the loop order does not affect the result,
// although the index itself feeds the hashes.
void MirrorStep(std::vector<Particle>& particles, const std::vector<GPUEmitterParams>& emitters, std::uint32_t seed) {
    for (std::uint32_t idx = 0; idx < particles.size(); ++idx) {
        Particle& p = particles[idx];
        // The z component is the alive mark. A dead particle is left exactly as it was, age
        // included.
        if (p.sizeRotAlive.z < 0.5f) {
            continue;
        }
        // The first emitter whose range contains the index owns the particle. An index outside
        // every range falls back to emitter 0. The range is half open: start 0 and count 400 cover
        // 0 to 399.
        std::size_t e = 0;
        for (std::size_t i = 0; i < emitters.size(); ++i) {
            if (idx >= emitters[i].particleStart && idx < emitters[i].particleStart + emitters[i].particleCount) {
                e = i;
                break;
            }
        }
        const GPUEmitterParams& em = emitters[e];
        glm::vec3 position(p.positionAge);
        float age = p.positionAge.w + kStep;
        glm::vec3 velocity(p.velocityLife);
        const float life = p.velocityLife.w;
        // The overshoot is carried into the new life rather than dropped: an age of 2.01 against a
        // life of 2 restarts at 0.01. Life and base size are kept, and the reborn particle goes on
        // through the forces and the move below in this same step.
        if (age >= life) {
            position = em.emitterOrigin + SpawnOffset(idx, seed, em);
            age -= life;
            velocity = LaunchVelocity(idx, seed, em);
        }
        // Velocity changes before the position uses it, so a particle already moves by this step's
        // acceleration. Swapping the two would part from the GPU result in the first frame.
        velocity.y += em.gravity * kStep;
        if (em.curlStrength > 0.0f) {
            // The noise is sampled at 0.6 of world scale, so one lattice cell is about 1.67 units
            // wide. The frame seed slides the sampling point up y by half a noise unit per second,
            // so the field changes over time even for a particle that stands still.
            const glm::vec3 np = position * 0.6f + glm::vec3(0.0f, static_cast<float>(seed) * kStep * 0.5f, 0.0f);
            velocity += CurlNoise(np) * em.curlStrength * kStep;
        }
        if (em.attractorStrength != 0.0f) {
            const glm::vec3 d = em.attractorPos - position;
            const float d2 = glm::dot(d, d);
            // Unit direction times strength over squared distance plus 0.5. The 0.5 bounds the
            // pull close to the attractor, and the 1e-4 floor prevents a division by zero exactly
            // on it. A strength of 4 at distance 1 accelerates by 4 / 1.5 = 2.67; a negative
            // strength pushes away.
            velocity += d / std::sqrt(std::max(d2, 1e-4f)) * em.attractorStrength / (d2 + 0.5f) * kStep;
        }
        // Drag comes after the forces, so it also damps the speed they have just added.
        velocity *= 1.0f - em.drag * kStep;
        position += velocity * kStep;
        const float t = std::clamp(age / std::max(life, 1e-4f), 0.0f, 1.0f);
        // Bit 0 of modeFlags selects the emitter's own start and end colours; without it the ember
        // ramp is used, with alpha falling linearly to 0 at the end of life.
        p.color = (em.modeFlags & 1u) != 0 ? glm::mix(Unpack(em.colorStart), Unpack(em.colorEnd), t)
                                           : glm::vec4(EmberRamp(t), 1.0f - t);
        // Bit 1 selects the emitter's start and end sizes. Otherwise the size is recomputed from
        // the base size in w, so the shrinking does not compound from frame to frame: the factor
        // is 0.85 at half life and 0.4 at the end.
        p.sizeRotAlive.x = (em.modeFlags & 2u) != 0 ? glm::mix(em.sizeStart, em.sizeEnd, t)
                                                    : p.sizeRotAlive.w * (1.0f - 0.6f * t * t);
        p.positionAge = glm::vec4(position, age);
        p.velocityLife = glm::vec4(velocity, life);
    }
}

// Brings up a renderer with synchronization validation and strips the picture down to the scene
// and the particles, so that texels read back can be compared with worked-out values. The world
// belongs to the fixture and starts out empty for each test, even when the renderer is shared.
class RendererGPUParticlesTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = kWidth;
        windowHeight = kHeight;
        // The suite's tests start the renderer alike; what the r.particles
        // commands leave outside the settings is put back below, and the
        // resizes end at the start's size. The failed creation has its own.
        shareRendererInSuite = !ownRenderer;
        // The window size and the sharing flag have to be set before this call, which acts on
        // them.
        WindowedRendererTest::SetUp();
        // A fatal assertion in the base only returns from the base's own function, so the failure
        // has to be checked here before going on to use the renderer.
        if (HasFatalFailure()) {
            return;
        }
        KeepValidationLayerMapped();
        renderer->settings.deviceSynchronizationValidation = true;
        // This has to be read before InitializeRenderer, after which the flag no longer tells a
        // new renderer from one taken over. The ready message is logged when the pool is created,
        // so it is expected only on a real start.
        const bool starting = !renderer->initialized;  // not taken over
        LogCapture log;
        ASSERT_TRUE(InitializeRenderer());
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
        ASSERT_TRUE(renderer->gpuParticles->Available());
        if (starting) {
            ASSERT_TRUE(log.Has("GPU particles ready (pool 4096 particles)"));
        }
        // Only the scene and the particles reach the HDR target, unjittered.
        renderer->settings.taa = false;
        renderer->settings.bloom = false;
        renderer->settings.sky = false;
        renderer->settings.groundPlane = false;
        // Fog and aerial perspective are laid over the HDR target that the
        // tests read back.
        renderer->settings.fog = false;
        renderer->settings.aerial = false;
    }

    /// Frames as the main loop records them, with the camera at eye looking along +z.
    void Frames(int count, const glm::vec3& eye = glm::vec3(0.0f, 1.0f, -4.0f)) {
        DrawSceneFrames(world, eye, eye + glm::vec3(0.0f, 0.0f, 1.0f), count);
    }

    // Waiting for the device makes sure that the simulation of the last submitted frame has
    // finished writing before the copy is taken. A failed readback is recorded but does not stop
    // the test.
    std::vector<Particle> ReadParticles(std::uint32_t count) {
        renderer->device->WaitIdle();
        std::vector<Particle> particles(count);
        EXPECT_TRUE(
            renderer->gpuParticles->ParticleBuffer()->ReadbackData(particles.data(), count * sizeof(Particle), 0));
        return particles;
    }

    // The wait keeps the write from colliding with a frame still using the buffer. Writing starts
    // at slot 0 and leaves later slots alone. Call it after r.particles.gpu, because that command
    // seeds the pool and would overwrite what was put here.
    void WriteParticles(const std::vector<Particle>& particles) {
        renderer->device->WaitIdle();
        renderer->gpuParticles->ParticleBuffer()->UpdateData(particles.data(), particles.size() * sizeof(Particle),
                                                             0);
    }

    /// One particle at rest-free settings: no gravity, no drag, a long life.
    static Particle OneParticle(const glm::vec3& position, const glm::vec3& velocity, float size) {
        Particle p;
        p.positionAge = glm::vec4(position, 0.0f);
        p.velocityLife = glm::vec4(velocity, 1000.0f);
        // Current size, rotation, alive mark, base size. The size is stored twice because the step
        // derives the current one from the base one when no size range is set.
        p.sizeRotAlive = glm::vec4(size, 0.0f, 1.0f, size);
        return p;
    }

    /// HDR texels of the whole render-size target.
    std::vector<float> ReadHdr() {
        return ReadHdrRegion(*renderer, 0, 0, renderer->renderWidth, renderer->renderHeight);
    }

    core::World world;
    /// Whether the test starts a renderer of its own.
    bool ownRenderer = false;
};

// Compares particles as runs of 16 floats from positionAge.x onward, which relies on Particle
// being tightly packed floats. At most five particles are reported, each by its first differing
// value, so that one wrong formula does not flood the log.
void ExpectParticlesNear(const std::vector<Particle>& gpu, const std::vector<Particle>& cpu, const char* label) {
    ASSERT_EQ(gpu.size(), cpu.size());
    int reported = 0;
    for (std::size_t i = 0; i < gpu.size() && reported < 5; ++i) {
        const float* g = &gpu[i].positionAge.x;
        const float* c = &cpu[i].positionAge.x;
        for (int k = 0; k < 16; ++k) {
            // The tolerance is absolute below a magnitude of 1 and relative above it: 0.0002 for a
            // value of 0.5, 0.002 for a value of 10.
            if (std::fabs(g[k] - c[k]) > 2e-4f * std::max(1.0f, std::fabs(c[k]))) {
                ADD_FAILURE() << label << ": particle " << i << " value " << k << " gpu " << g[k] << " cpu " << c[k];
                ++reported;
                break;
            }
        }
    }
}

// The pool stepped three frames on the GPU equals three steps of the mirror
// from the seeded state: the settings emitter (point, box and sphere shapes,
// the attractor, curl noise, the ember ramp and shrinking size, respawns of
// the oldest particles with the frame seed), and the two-jet asset (two
// emitters found by range, colour and size over life).
TEST_F(RendererGPUParticlesTest, ThreeFramesMatchTheMirrorOfTheSimulationStep) {
    struct Case {
        const char* label;
        std::vector<std::string> commands;
        bool twoJets;
        std::uint32_t count;
    };
    // The cases run in order on one renderer, so settings carry over: the sphere case turns off
    // the attractor of the box case, and the two-jet case turns off the curl. In each list the
    // command that fills the pool comes last, after the settings it is to run with.
    const Case cases[] = {
        {"point", {"r.particles.gpu 1000"}, false, 1000},
        {"box and attractor",
         {"r.particles.shape 2 0.3 0.2 0.1", "r.particles.attractor 0.5 2 -1 4", "r.particles.gpu 700"},
         false,
         700},
        {"sphere and curl", {"r.particles.shape 1 0.4 0.3 0.5", "r.particles.attractor 0 2 -1 0",
                             "r.particles.curl 3", "r.particles.gpu 600"}, false, 600},
        {"two jets", {"r.particles.curl 0", "r.particles.gpu.vfx.multi"}, true, 800},
    };
    for (const Case& c : cases) {
        for (const std::string& command : c.commands) {
            Exec(command);
        }
        ASSERT_EQ(renderer->settings.particlesGpu, c.count) << c.label;
        // The mirror starts from the state the GPU was seeded with, so the comparison is about the
        // step alone and not about the seeding.
        std::vector<Particle> mirror = ReadParticles(c.count);
        std::vector<GPUEmitterParams> emitters;
        if (c.twoJets) {
            // The origin has to be the one at which the command places the asset, or respawned
            // particles would land elsewhere in the mirror.
            const rhi::GPUEmitterSet set = rhi::MapVFXSystemToGPUEmitters(rhi::MakeTwoJetVFXSystem(), {0.0f, 1.0f, -1.0f});
            emitters.assign(set.emitters.begin(), set.emitters.begin() + set.emitterCount);
        } else {
            emitters.push_back(rhi::BuildGPUEmitterParams(renderer->settings));
        }
        int respawned = 0;
        // Filling the pool restarts the frame seed at 0, so the three frames drawn below use the
        // seeds 0, 1 and 2.
        for (std::uint32_t seed = 0; seed < 3; ++seed) {
            const std::vector<Particle> before = mirror;
            MirrorStep(mirror, emitters, seed);
            for (std::size_t i = 0; i < mirror.size(); ++i) {
                // Age grows in each step except at a respawn, so a drop marks one. The count makes
                // sure that the spawn and launch hashes are really exercised within three frames.
                respawned += mirror[i].positionAge.w < before[i].positionAge.w ? 1 : 0;
            }
        }
        EXPECT_GT(respawned, 0) << c.label;
        Frames(3);
        ExpectParticlesNear(ReadParticles(c.count), mirror, c.label);
    }
}

// A count of 0 stops simulation and drawing: the buffer stays as it was and
// the picture shows nothing.
TEST_F(RendererGPUParticlesTest, ZeroParticlesSimulateAndDrawNothing) {
    // Particles are drawn and found lit first; without that, the dark picture further down would
    // prove nothing.
    ASSERT_EQ(Exec("r.particles.gpu 500"), "r.particles.gpu: 500 particle(s)");
    Frames(2);
    std::vector<float> lit = ReadHdr();
    const double litSum = [&] {
        double sum = 0.0;
        // Texels are four floats wide, so the stride of 4 sums the red channel.
        for (std::size_t i = 0; i < lit.size(); i += 4) {
            sum += lit[i];
        }
        return sum;
    }();
    EXPECT_GT(litSum, 1.0);
    ASSERT_EQ(Exec("r.particles.gpu -3"), "r.particles.gpu: 0 particle(s)");
    // Read after the command, so whatever the command itself does to the buffer is not counted as
    // simulation. Asking for 500 slots is valid although the count is now 0, since the buffer
    // keeps its size.
    const std::vector<Particle> before = ReadParticles(500);
    Frames(2);
    const std::vector<Particle> after = ReadParticles(500);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(Particle)), 0);
    for (float v : ReadHdr()) {
        ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;  // black, alpha 1
    }
}

struct Extent {
    int across = 0;  // lit pixels on the row through the sprite's centre
    int down = 0;    // lit pixels on its column
};

/// The sprite's centre is the mean of its lit pixels (the disc is flat-topped,
/// so its brightest pixel may lie anywhere on the plateau).
Extent LitExtent(const std::vector<float>& hdr, int width, int height) {
    // Any red above zero counts as lit, which works only over a background that is exactly black.
    const auto lit = [&](int x, int y) { return hdr[(static_cast<std::size_t>(y) * width + x) * 4] > 0.0f; };
    double sx = 0.0;
    double sy = 0.0;
    int n = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (lit(x, y)) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    }
    Extent e;
    // A picture without lit pixels returns zero extents, which avoids dividing by n = 0 and fails
    // the caller's size checks.
    if (n == 0) {
        return e;
    }
    const int cx = static_cast<int>(std::lround(sx / n));
    const int cy = static_cast<int>(std::lround(sy / n));
    for (int x = 0; x < width; ++x) {
        e.across += lit(x, cy) ? 1 : 0;
    }
    for (int y = 0; y < height; ++y) {
        e.down += lit(cx, y) ? 1 : 0;
    }
    return e;
}

// A particle of size 0.2 moving at 10 units per second across the screen, 2
// units in front of the camera (41.57 pixels per unit): round without
// stretch, and with a stretch of 0.05 a half-length of 0.2 + 0.5 along its
// motion while its half-width stays 0.2.
TEST_F(RendererGPUParticlesTest, StretchLengthensTheSpriteAlongItsScreenMotion) {
    // Without gravity and drag the velocity stays exactly 10 along x, which the expected lengths
    // depend on.
    renderer->settings.particlesGravity = 0.0f;
    renderer->settings.particlesDrag = 0.0f;
    ASSERT_EQ(Exec("r.particles.gpu 1"), "r.particles.gpu: 1 particle(s)");
    // Half the width in pixels over half the visible width in world units, for a vertical field of
    // view of 60 degrees at distance 2. The round sprite should then measure 0.4 x 41.57 = 16.6
    // pixels and the stretched one 1.4 x 41.57 = 58.2, which still fits the window.
    const float pixelsPerUnit = 64.0f / (2.0f * std::tan(glm::radians(30.0f)) * (4.0f / 3.0f));
    struct Case {
        const char* stretch;
        float halfAcross, halfDown;
    };
    const Case cases[] = {{"0", 0.2f, 0.2f}, {"0.05", 0.7f, 0.2f}};
    for (const Case& c : cases) {
        ASSERT_EQ(Exec(std::string("r.particles.stretch ") + c.stretch), "r.particles.stretch set");
        // One step moves the particle by 10 / 60 = 0.17 units, about 7 pixels, so it is put back
        // for each case. For the same reason LitExtent looks for the centre instead of assuming
        // the middle of the picture.
        WriteParticles({OneParticle({0.0f, 1.0f, 0.0f}, {10.0f, 0.0f, 0.0f}, 0.2f)});
        Frames(1, {0.0f, 1.0f, -2.0f});
        const Extent e = LitExtent(ReadHdr(), kWidth, kHeight);
        EXPECT_NEAR(e.across, 2.0f * c.halfAcross * pixelsPerUnit, 2.0f) << "stretch " << c.stretch;
        EXPECT_NEAR(e.down, 2.0f * c.halfDown * pixelsPerUnit, 2.0f) << "stretch " << c.stretch;
    }
}

// Isolates the particle's light by drawing the same view with and without it. Camera, particle and
// wall lie on one line through the centre texel, so a single texel is enough.
class GPUParticleSoftTest : public RendererGPUParticlesTest {
protected:
    /// A wall facing the camera at z = 1 (a cube of edge 2 centred at z = 2).
    void AddWall() {
        const EntityID wall = AddScaledMeshEntity(world, glm::vec3(0.0f, 1.0f, 2.0f), glm::vec3(2.0f),
                                                  core::MeshComponent{0, 0, true, false});
        core::MaterialParams material;
        material.baseColor = glm::vec4(0.2f, 0.2f, 0.2f, 1.0f);
        world.AddComponent(wall, material);
    }

    /// Red of the centre texel with the particle 0.25 in front of the wall
    /// minus the wall alone.
    float ParticleContribution(const char* soft) {
        EXPECT_EQ(Exec(std::string("r.particles.soft ") + soft), "r.particles.soft set");
        const glm::vec3 eye(0.0f, 1.0f, -1.0f);
        // The command sets the count to 1 and seeds slot 0; the write below then replaces that
        // seed with the particle to be measured.
        Exec("r.particles.gpu 1");
        WriteParticles({OneParticle({0.0f, 1.0f, 0.75f}, glm::vec3(0.0f), 0.3f)});
        Frames(1, eye);
        const std::uint32_t cx = renderer->renderWidth / 2;
        const std::uint32_t cy = renderer->renderHeight / 2;
        const float with = ReadHdrRegion(*renderer, cx, cy, 1, 1)[0];
        // The wall is drawn again from the same eye with no particle, so that its own light
        // cancels in the difference.
        Exec("r.particles.gpu 0");
        Frames(1, eye);
        const float without = ReadHdrRegion(*renderer, cx, cy, 1, 1)[0];
        return with - without;
    }
};

// Against a wall 0.25 behind it, a soft range of 0.5 halves the particle's
// contribution and a range of 0 leaves it whole; after two resizes the depth
// binding follows the new depth target and the fade is the same.
TEST_F(GPUParticleSoftTest, SoftRangeFadesAParticleNearTheWallAlsoAfterResizes) {
    renderer->settings.particlesGravity = 0.0f;
    renderer->settings.particlesDrag = 0.0f;
    AddWall();
    for (const char* scale : {"1", "0.5"}) {
        // The second pass resizes down and back up, so both passes measure at the same size and
        // differ only in the render targets having been replaced.
        if (std::string(scale) == "0.5") {
            ASSERT_EQ(Exec("r.renderScale 0.5"), "r.renderScale = 0.500000");
            ASSERT_EQ(Exec("r.renderScale 1"), "r.renderScale = 1.000000");
        }
        const float hard = ParticleContribution("0");
        const float soft = ParticleContribution("0.5");
        // This also keeps the ratio below meaningful, since it divides by the hard contribution.
        // The expected ratio is the gap over the range, 0.25 / 0.5.
        EXPECT_GT(hard, 0.5f) << "after resizes: " << scale;
        EXPECT_NEAR(soft / hard, 0.5f, 0.02f) << "after resizes: " << scale;
    }
}

class GPUParticleCreationTest : public RendererGPUParticlesTest {
protected:
    // Set in the constructor because SetUp, which reads the flag, runs after construction.
    GPUParticleCreationTest() { ownRenderer = true; }  // it leaves the pool off
};

// Only the set allocation fails: creation warns, keeps what it made and
// leaves the pool off; the commands then report it, the frame runs on.
TEST_F(GPUParticleCreationTest, FailedCreationKeepsWhatItMadeAndTheCommandsSayUnavailable) {
    // SetUp has already made a working pool, and creating it again gives up that one's objects, so
    // the device has to be idle first.
    renderer->device->WaitIdle();
    const PFN_vkAllocateDescriptorSets real = renderer->vk->allocateDescriptorSets;
    // The lambda captures nothing, so it converts to the plain function pointer the table holds.
    // The real entry is put back right after the creation call and before any check, so no later
    // allocation meets the stub.
    renderer->vk->allocateDescriptorSets = [](VkDevice, const VkDescriptorSetAllocateInfo*, VkDescriptorSet*) {
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    };
    LogCapture log;
    EXPECT_FALSE(renderer->CreateGPUParticles());
    renderer->vk->allocateDescriptorSets = real;
    EXPECT_TRUE(log.Has("GPU particles: descriptor set alloc failed"));
    EXPECT_FALSE(log.Contains("GPU particles ready"));
    EXPECT_FALSE(renderer->gpuParticles->Available());
    // These checks pin down the order of creation: the simulation pipeline comes before the set
    // allocation and is kept, while the draw pipeline comes after it and is never made.
    EXPECT_NE(renderer->gpuParticles->SimPipeline(), nullptr);
    EXPECT_EQ(renderer->gpuParticles->DrawPipeline(), nullptr);
    ASSERT_NE(renderer->gpuParticles->ParticleBuffer(), nullptr);
    // 4096 particles of 64 bytes each.
    EXPECT_EQ(renderer->gpuParticles->ParticleBuffer()->GetSize(), 262144u);
    EXPECT_EQ(renderer->gpuParticles->EmitterBuffer()->GetSize(), 896u);

    // Commands that only store a setting still work with the pool off; those that need the buffer
    // refuse. A malformed count gets the usage line even here, so parsing comes before the
    // availability check.
    const std::pair<const char*, const char*> replies[] = {
        {"r.particles.gpu abc", "usage: r.particles.gpu <n>"},
        {"r.particles.gpu 10", "r.particles.gpu: GPU particles unavailable"},
        {"r.particles.gpu", "r.particles.gpu = 0 particle(s)"},
        {"r.particles.curl 3", "r.particles.curl = 3.000000"},
        {"r.particles.stretch 0.1", "r.particles.stretch set"},
        {"r.particles.gpu.vfx", "GPU particles not available"},
        {"r.particles.gpu.vfx.multi", "GPU particles not available"},
    };
    for (const auto& [command, reply] : replies) {
        EXPECT_EQ(Exec(command), reply) << command;
    }
    EXPECT_EQ(renderer->settings.particlesCurl, 3.0f);
    EXPECT_FALSE(renderer->gpuParticles->Emitters().vfxApplied);
    Frames(2);
    for (float v : ReadHdr()) {
        ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    }
}

// Every reply and edge case of the nine commands, on start-up and again after
// two resizes (which register the commands anew).
TEST_F(RendererGPUParticlesTest, CommandsReplyAndStoreAsSpecifiedAlsoAfterResizes) {
    using S = rhi::RendererSettings;
    struct Row {
        const char* command;
        const char* reply;
    };
    // The order matters, since a query row prints what earlier rows stored and the refused rows in
    // between must not have changed it. Limits differ by kind: a count of 5000 is held at 4096 and
    // shape 7 at 2, but a count too large to parse, an infinite attractor strength or a speed of
    // 1e39, beyond float range, is refused.
    const Row rows[] = {
        {"r.particles.gpu abc", "usage: r.particles.gpu <n>"},
        {"r.particles.gpu 5000", "r.particles.gpu: 4096 particle(s)"},
        {"r.particles.gpu", "r.particles.gpu = 4096 particle(s)"},
        {"r.particles.gpu -3", "r.particles.gpu: 0 particle(s)"},
        {"r.particles.gpu 7x", "usage: r.particles.gpu <n>"},
        {"r.particles.gpu 99999999999", "usage: r.particles.gpu <n>"},
        {"r.particles.curl -2", "r.particles.curl = 0.000000"},
        {"r.particles.curl 1.5", "r.particles.curl = 1.500000"},
        {"r.particles.curl", "r.particles.curl = 1.500000"},
        {"r.particles.curl abc", "usage: r.particles.curl <strength>"},
        {"r.particles.curl nan", "r.particles.curl = 0.000000"},
        {"r.particles.shape 0 0.5 0.5 0.5", "r.particles.shape = 0"},
        {"r.particles.shape 7", "r.particles.shape = 2"},
        {"r.particles.shape 1 2 3", "r.particles.shape = 1"},
        {"r.particles.shape -4", "r.particles.shape = 0"},
        {"r.particles.shape x", "usage: r.particles.shape <0|1|2> [sx sy sz]"},
        {"r.particles.shape 2", "r.particles.shape = 2"},
        {"r.particles.shape 1 0.25 0.5 abc", "usage: r.particles.shape <0|1|2> [sx sy sz]"},
        {"r.particles.shape 1 0.25 0.5 inf", "usage: r.particles.shape <0|1|2> [sx sy sz]"},
        {"r.particles.shape", "r.particles.shape = 2"},
        {"r.particles.attractor 0 2 -1 0", "r.particles.attractor set (strength 0.000000)"},
        {"r.particles.attractor 1 2 3 abc", "usage: r.particles.attractor <x y z> <strength>"},
        {"r.particles.attractor 0 0 0 inf", "usage: r.particles.attractor <x y z> <strength>"},
        {"r.particles.attractor 4 5", "usage: r.particles.attractor <x y z> <strength>"},
        {"r.particles.attractor", "r.particles.attractor strength = 0.000000"},
        {"r.particles.cone", "usage: r.particles.cone <ax ay az> <angleDeg> <speedMin> <speedMax>"},
        {"r.particles.cone 0 1 0 30 1", "usage: r.particles.cone <ax ay az> <angleDeg> <speedMin> <speedMax>"},
        {"r.particles.cone 0 1 0 270 5 2", "r.particles.cone set"},
        {"r.particles.cone 0 0 0 30 1 2", "usage: r.particles.cone <ax ay az> <angleDeg> <speedMin> <speedMax>"},
        {"r.particles.cone 1 0 0 abc 1 2", "usage: r.particles.cone <ax ay az> <angleDeg> <speedMin> <speedMax>"},
        {"r.particles.cone 1 0 0 30 1 1e39", "usage: r.particles.cone <ax ay az> <angleDeg> <speedMin> <speedMax>"},
        {"r.particles.stretch", "usage: r.particles.stretch <factor>"},
        {"r.particles.stretch -1", "r.particles.stretch set"},
        {"r.particles.stretch 0.05", "r.particles.stretch set"},
        {"r.particles.stretch abc", "usage: r.particles.stretch <factor>"},
        {"r.particles.soft", "usage: r.particles.soft <range>"},
        {"r.particles.soft 0.5", "r.particles.soft set"},
        {"r.particles.gpu.vfx", "GPU particles: VFX system applied (256 particles)"},
        {"r.particles.gpu.vfx.multi extra words", "GPU particles: 2-emitter VFX system applied (800 particles)"},
    };
    // The state expected once all rows have run, which is what the last accepted row of each
    // command left behind.
    const auto expectState = [&](const char* when) {
        const S& s = renderer->settings;
        EXPECT_EQ(s.particlesGpu, 800u) << when;
        EXPECT_EQ(s.particlesCurl, 0.0f) << when;
        EXPECT_EQ(s.particlesShape, 2u) << when;
        EXPECT_EQ(s.particlesShapeSize, glm::vec3(0.5f)) << when;  // neither "1 2 3" nor "0.25 0.5 abc" set it
        // A refused line stores none of its values.
        EXPECT_EQ(s.particlesAttractor, glm::vec3(0.0f, 2.0f, -1.0f)) << when;
        EXPECT_EQ(s.particlesAttractorStrength, 0.0f) << when;
        EXPECT_EQ(s.particlesConeAxis, glm::vec3(0.0f, 1.0f, 0.0f)) << when;
        // The 270 degrees typed are held at 180, which is pi in radians.
        EXPECT_NEAR(s.particlesConeHalfAngle, 3.14159265f, 1e-6f) << when;
        EXPECT_EQ(s.particlesMinSpeed, 5.0f) << when;
        // The row gave speeds 5 and 2; the maximum is raised to the minimum, so the range is never
        // inverted.
        EXPECT_EQ(s.particlesMaxSpeed, 5.0f) << when;
        EXPECT_EQ(s.particlesStretch, 0.05f) << when;
        EXPECT_EQ(s.particlesSoft, 0.5f) << when;
        EXPECT_TRUE(renderer->gpuParticles->Emitters().vfxApplied) << when;
        EXPECT_EQ(renderer->gpuParticles->Emitters().count, 2u) << when;
    };
    // The second pass starts from the settings the first one left, so the same replies also show
    // that the rows do not depend on default values.
    for (const char* when : {"at start-up", "after two resizes"}) {
        if (std::string(when) != "at start-up") {
            ASSERT_EQ(Exec("r.renderScale 0.5"), "r.renderScale = 0.500000");
            ASSERT_EQ(Exec("r.renderScale 1"), "r.renderScale = 1.000000");
        }
        for (const Row& row : rows) {
            EXPECT_EQ(Exec(row.command), row.reply) << when << ": " << row.command;
        }
        expectState(when);
    }
    const std::vector<std::string> help = {
        "Seed the GPU particle pool with a burst of <n> particles (0 = clear).",
        "GPU particle curl-noise turbulence strength (0 = off).",
        "GPU particle emitter shape: <0 point|1 sphere|2 box> [sx sy sz].",
        "GPU particle point attractor: <x y z> <strength> (+pull / -push, 0 = off).",
        "GPU particle launch cone: <ax ay az> <angleDeg> <speedMin> <speedMax>.",
        "GPU particle velocity-stretch factor (0 = round billboards).",
        "GPU particle soft-fade distance vs scene depth (0 = hard / off).",
        "Apply the default VFX system asset to the GPU particle path.",
        "Apply a 2-emitter demo VFX system to the GPU particle path.",
    };
    // Paired with the help texts by index, so both lists must keep the same order. The lookup runs
    // after the resizes and therefore sees the commands as registered anew.
    const char* names[] = {"r.particles.gpu",     "r.particles.curl",   "r.particles.shape",
                           "r.particles.attractor", "r.particles.cone",   "r.particles.stretch",
                           "r.particles.soft",    "r.particles.gpu.vfx", "r.particles.gpu.vfx.multi"};
    for (std::size_t i = 0; i < help.size(); ++i) {
        const auto& commands = core::ConsoleSystem::Get().GetCommands();
        const auto found = commands.find(names[i]);
        ASSERT_NE(found, commands.end()) << names[i];
        EXPECT_EQ(found->second.help, help[i]) << names[i];
    }
}

// After a VFX command the settings emitter is frozen out: curl typed then
// reaches no emitter block until r.particles.gpu seeds the settings emitter.
TEST_F(RendererGPUParticlesTest, SettingsReachTheEmitterOnlyAfterTheNextBurst) {
    ASSERT_EQ(Exec("r.particles.gpu.vfx"), "GPU particles: VFX system applied (256 particles)");
    ASSERT_EQ(Exec("r.particles.curl 2"), "r.particles.curl = 2.000000");
    Frames(1);
    EXPECT_EQ(renderer->gpuParticles->Emitters().count, 1u);
    // The setting is 2 by now, but the block still holds the asset's own value.
    EXPECT_EQ(renderer->gpuParticles->Emitters().blocks[0].curlStrength, 0.0f);
    EXPECT_EQ(renderer->gpuParticles->Emitters().blocks[0].particleCount, 256u);
    ASSERT_EQ(Exec("r.particles.gpu 100"), "r.particles.gpu: 100 particle(s)");
    Frames(1);
    EXPECT_EQ(renderer->gpuParticles->Emitters().blocks[0].curlStrength, 2.0f);
    EXPECT_EQ(renderer->gpuParticles->Emitters().blocks[0].particleCount, 100u);
    // Two frames have been drawn in this test, yet the seed is 1, because the burst between them
    // restarted the count.
    EXPECT_EQ(renderer->gpuParticles->Emitters().frameSeed, 1u);
}

}  // namespace
}  // namespace kavo::test
