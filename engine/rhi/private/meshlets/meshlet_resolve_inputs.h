#pragma once

// What the visibility-buffer resolve is handed: its push block and the
// choice of buffer behind every element of the mesh arrays.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// Push constants of the resolve (80 bytes, vertex and fragment stages).
struct MeshletResolvePush {
    glm::mat4 viewProj{1.0f};  // the matrix the visibility pass drew with
    glm::vec4 colorize{0.0f};  // r.meshlet.colorize, r.pom.shadow (1 or 0), r.clouds, 0
};
static_assert(sizeof(MeshletResolvePush) == 80, "MeshletResolvePush is the shader's 80-byte block");

/// The resolve's push block for this frame's matrix and settings.
[[nodiscard]] MeshletResolvePush MakeMeshletResolvePush(const glm::mat4& viewProj, const RendererSettings& settings);

/// Buffers per slot in the mesh arrays: positions, meshlets, vertex indices,
/// packed primitives, texture coordinates, normals, tangents, colours.
inline constexpr std::uint32_t kMeshArrayBindings = 8;

/// The buffer that fills one element of the mesh arrays.
struct MeshArraySource {
    std::uint32_t slot = 0;
    std::uint32_t buffer = 0;  // 0..7 as the bindings
    bool operator==(const MeshArraySource&) const = default;
};

/// Where element `slot` of binding `binding` comes from, given which slots
/// have which buffers (`has(slot, buffer)`) and the fallback slot (see
/// MeshArrayFallbackSlot): a slot without positions is served by the
/// fallback; missing tangents or colours (or any other array of a slot that
/// has positions) read the positions, so no element is left empty.
[[nodiscard]] MeshArraySource ChooseMeshArraySource(
    std::uint32_t slot, std::uint32_t binding, std::uint32_t fallback,
    const std::function<bool(std::uint32_t slot, std::uint32_t buffer)>& has);

/// The lowest slot below `slotCount` with positions, or empty.
[[nodiscard]] std::optional<std::uint32_t> MeshArrayFallbackSlot(
    std::uint32_t slotCount, const std::function<bool(std::uint32_t slot, std::uint32_t buffer)>& has);

}  // namespace kavo::rhi
