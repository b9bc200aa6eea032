// The r.particles* commands: a burst for the GPU pool, the settings emitter's
// curl noise, shape, attractor and launch cone, the draw's stretch and soft
// fade, and the two commands that hand the pool to a VFX asset. The emitter
// settings are stored whether or not the pool exists; they reach the GPU
// through the settings emitter, which a VFX asset replaces until the next
// r.particles.gpu.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "engine/core/console/console_system.h"
#include "engine/rhi/particles/gpu_particle.h"
#include "engine/rhi/particles/vfx/vfx_presets.h"
#include "engine/rhi/private/particles/gpu_particle_pool.h"
#include "engine/rhi/private/particles/particle_commands.h"
#include "engine/rhi/private/particles/two_jet_vfx_system.h"
#include "engine/rhi/private/settings/command_parsing.h"
#include "engine/rhi/private/settings/setting_commands.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::ConsoleArgs;
using Command = Renderer::Command;

constexpr const char* kShapeUsage = "usage: r.particles.shape <0|1|2> [sx sy sz]";
constexpr const char* kNotAvailable = "GPU particles not available";
// Where both VFX commands place their asset.
const glm::vec3 kVFXPosition(0.0f, 1.0f, -1.0f);

/// Three floats from args[first..first + 2]; false (out untouched) unless all parse.
bool ParseVec3(const ConsoleArgs& args, std::size_t first, glm::vec3& out) {
    glm::vec3 parsed(0.0f);
    for (int i = 0; i < 3; ++i) {
        if (!ParseFloatWord(args[first + static_cast<std::size_t>(i)], parsed[i])) {
            return false;
        }
    }
    out = parsed;
    return true;
}

/// A float clamped below at 0; a NaN stores 0.
float NonNegative(float value) {
    return ClampSetting(value, 0.0f, kNoUpperBound);
}

std::string ParticleCountReply(const char* prefix, std::uint32_t count) {
    return fmt::format("{}{} particle(s)", prefix, static_cast<std::int64_t>(count));
}

Command GpuCommand() {
    return {"r.particles.gpu", "Seed the GPU particle pool with a burst of <n> particles (0 = clear).",
            [](Renderer& r, const ConsoleArgs& args) -> std::string {
                if (args.empty()) {
                    return ParticleCountReply("r.particles.gpu = ", r.settings.particlesGpu);
                }
                // The argument is checked before the pool, so a bad one gets the usage either way.
                std::int32_t parsed = 0;
                if (!ParseInt32Word(args[0], parsed)) {
                    return UsageReply("r.particles.gpu", "<n>");
                }
                if (!r.gpuParticles->Available()) {
                    return "r.particles.gpu: GPU particles unavailable";
                }
                r.settings.particlesGpu =
                    static_cast<std::uint32_t>(std::clamp<std::int32_t>(parsed, 0, kGPUParticlePoolSize));
                r.gpuParticles->UseSettingsEmitter();
                r.gpuParticles->SeedFromSettings(r.settings);
                return ParticleCountReply("r.particles.gpu: ", r.settings.particlesGpu);
            }};
}

Command CurlCommand() {
    return {"r.particles.curl", "GPU particle curl-noise turbulence strength (0 = off).",
            [](Renderer& r, const ConsoleArgs& args) -> std::string {
                if (!args.empty()) {
                    float parsed = 0.0f;
                    if (!ParseFloatWordOrNaN(args[0], parsed)) {
                        return UsageReply("r.particles.curl", "<strength>");
                    }
                    r.settings.particlesCurl = NonNegative(parsed);
                }
                return Reply("r.particles.curl", r.settings.particlesCurl);
            }};
}

Command ShapeCommand() {
    return {"r.particles.shape", "GPU particle emitter shape: <0 point|1 sphere|2 box> [sx sy sz].",
            [](Renderer& r, const ConsoleArgs& args) -> std::string {
                if (!args.empty()) {
                    std::int32_t shape = 0;
                    if (!ParseInt32Word(args[0], shape)) {
                        return kShapeUsage;
                    }
                    // Fewer than three sizes leave the size as it is; sizes
                    // that do not parse leave the shape as it is too.
                    glm::vec3 size = r.settings.particlesShapeSize;
                    if (args.size() >= 4 && !ParseVec3(args, 1, size)) {
                        return kShapeUsage;
                    }
                    r.settings.particlesShape = static_cast<std::uint32_t>(std::clamp<std::int32_t>(shape, 0, 2));
                    r.settings.particlesShapeSize = size;
                }
                return Reply("r.particles.shape", static_cast<std::int64_t>(r.settings.particlesShape));
            }};
}

Command AttractorCommand() {
    return {"r.particles.attractor", "GPU particle point attractor: <x y z> <strength> (+pull / -push, 0 = off).",
            [](Renderer& r, const ConsoleArgs& args) -> std::string {
                if (args.empty()) {
                    return fmt::format("r.particles.attractor strength = {:f}",
                                       static_cast<double>(r.settings.particlesAttractorStrength));
                }
                const std::string usage = UsageReply("r.particles.attractor", "<x y z> <strength>");
                if (args.size() < 4) {
                    return usage;
                }
                // All four numbers are read before either setting changes.
                glm::vec3 position(0.0f);
                float strength = 0.0f;
                if (!ParseVec3(args, 0, position) || !ParseFloatWord(args[3], strength)) {
                    return usage;
                }
                r.settings.particlesAttractor = position;
                r.settings.particlesAttractorStrength = strength;
                return fmt::format("r.particles.attractor set (strength {:f})", static_cast<double>(strength));
            }};
}

Command ConeCommand() {
    return {"r.particles.cone", "GPU particle launch cone: <ax ay az> <angleDeg> <speedMin> <speedMax>.",
            [](Renderer& r, const ConsoleArgs& args) -> std::string {
                const std::string usage =
                    UsageReply("r.particles.cone", "<ax ay az> <angleDeg> <speedMin> <speedMax>");
                if (args.size() < 6) {
                    return usage;
                }
                // Every value is read before any is stored.
                glm::vec3 axis(0.0f);
                float angle = 0.0f;
                float speedMin = 0.0f;
                float speedMax = 0.0f;
                if (!ParseVec3(args, 0, axis) || !ParseFloatWord(args[3], angle) ||
                    !ParseFloatWord(args[4], speedMin) || !ParseFloatWord(args[5], speedMax)) {
                    return usage;
                }
                // Seeding and the shader normalise the axis: a zero or
                // unbounded one would turn every launched particle into NaN.
                const float length = glm::length(axis);
                if (!std::isfinite(length) || length <= 0.0f) {
                    return usage;
                }
                r.settings.particlesConeAxis = axis;
                r.settings.particlesConeHalfAngle = ClampSetting(angle, 0.0f, 180.0f) * kDegreesToRadians;
                r.settings.particlesMinSpeed = NonNegative(speedMin);
                r.settings.particlesMaxSpeed = ClampSetting(speedMax, r.settings.particlesMinSpeed, kNoUpperBound);
                return "r.particles.cone set";
            }};
}

/// A draw setting taken from one float clamped below at 0: no argument or
/// one that does not parse gets the usage text.
Command DrawSetting(std::string name, std::string help, float RendererSettings::*field, std::string synopsis) {
    Command command{name, std::move(help), nullptr};
    command.body = [name, field, synopsis](Renderer& r, const ConsoleArgs& args) -> std::string {
        float parsed = 0.0f;
        if (args.empty() || !ParseFloatWord(args[0], parsed)) {
            return UsageReply(name, synopsis);
        }
        r.settings.*field = NonNegative(parsed);
        return name + " set";
    };
    return command;
}

Command VfxCommand() {
    return {"r.particles.gpu.vfx", "Apply the default VFX system asset to the GPU particle path.",
            [](Renderer& r, const ConsoleArgs&) -> std::string {
                if (!r.gpuParticles->Available()) {
                    return kNotAvailable;
                }
                const VFXSystemAsset asset = MakeSparksVFXSystem();
                if (asset.emitters.empty()) {
                    return "VFX system has no emitters";
                }
                r.ApplyVFXSystemToGPUParticles(asset, kVFXPosition);
                return fmt::format("GPU particles: VFX system applied ({} particles)",
                                   static_cast<std::int64_t>(r.settings.particlesGpu));
            }};
}

Command VfxMultiCommand() {
    return {"r.particles.gpu.vfx.multi", "Apply a 2-emitter demo VFX system to the GPU particle path.",
            [](Renderer& r, const ConsoleArgs&) -> std::string {
                if (!r.gpuParticles->Available()) {
                    return kNotAvailable;
                }
                r.ApplyVFXSystemToGPUParticles(MakeTwoJetVFXSystem(), kVFXPosition);
                return fmt::format("GPU particles: 2-emitter VFX system applied ({} particles)",
                                   static_cast<std::int64_t>(r.settings.particlesGpu));
            }};
}

}  // namespace

std::vector<Renderer::Command> MakeParticleCommands() {
    using S = RendererSettings;
    std::vector<Command> commands;
    commands.push_back(GpuCommand());
    commands.push_back(CurlCommand());
    commands.push_back(ShapeCommand());
    commands.push_back(AttractorCommand());
    commands.push_back(ConeCommand());
    commands.push_back(DrawSetting("r.particles.stretch", "GPU particle velocity-stretch factor (0 = round billboards).",
                                   &S::particlesStretch, "<factor>"));
    commands.push_back(DrawSetting("r.particles.soft", "GPU particle soft-fade distance vs scene depth (0 = hard / off).",
                                   &S::particlesSoft, "<range>"));
    commands.push_back(VfxCommand());
    commands.push_back(VfxMultiCommand());
    return commands;
}

}  // namespace kavo::rhi
