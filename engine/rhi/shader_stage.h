#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Shader stage bits. A module's stage is informational: each pipeline decides
/// the stage of a module from the slot it is given in.
enum class ShaderStage : std::uint32_t {
    Vertex = 1,
    Fragment = 2,
    Compute = 4,
    Mesh = 8,
    Task = 16,
    RayGeneration = 32,
    Miss = 64,
    ClosestHit = 128,
};

}  // namespace kavo::rhi
