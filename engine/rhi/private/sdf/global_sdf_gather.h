#pragma once

#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// Entity records the global distance volume is composed from.
inline constexpr std::uint32_t kGlobalSdfMaxEntities = 256;
/// Voxels per axis of the global volume. A quarter-metre voxel keeps a
/// tree's trunk (about 0.4 m across) in the field: with half-metre voxels
/// the trilinear read between voxel centres never came within the marches'
/// hit distance of it.
inline constexpr std::uint32_t kGlobalSdfResolution = 128;
/// World-space half extent of the global volume around the origin, metres.
inline constexpr float kGlobalSdfExtent = 16.0f;
/// Voxel edge of the global volume, metres.
inline constexpr float kGlobalSdfVoxel = 0.25f;
/// Distance the global volume holds where no entity is nearer, metres.
inline constexpr float kGlobalSdfEmptyDistance = 100.0f;

/// One entity of the global volume as the compute shaders read it (`Entity`
/// and `AuroraEntity`, std430): world-to-object matrix, then the mesh slot in x.
struct AuroraEntity {
    glm::mat4 invModel{1.0f};  // world to object space
    glm::uvec4 meshID{0u};     // x = mesh slot; y, z, w = 0
};
static_assert(sizeof(AuroraEntity) == 80);

/// The global volume's push block (`PushData`, 48 bytes).
struct GlobalSDFPushData {
    glm::vec4 volumeOrigin{-kGlobalSdfExtent, -kGlobalSdfExtent, -kGlobalSdfExtent, 0.0f};
    glm::vec4 voxelSize{kGlobalSdfVoxel, kGlobalSdfVoxel, kGlobalSdfVoxel, 0.0f};
    glm::uvec4 counts{0u};  // x = entity count
};
static_assert(sizeof(GlobalSDFPushData) == 48);

/// Writes the world's visible mesh entities with a slot below 569, in the
/// world's iteration order, into `out` until it is full: the inverse of the
/// entity's local matrix and its raw mesh slot (no level of detail). Entities
/// past the capacity are skipped without further work. Returns the count.
std::uint32_t GatherAuroraEntities(core::World& world, std::span<AuroraEntity> out);

}  // namespace kavo::rhi
