#pragma once

// The GPU frustum-cull pass of the static draw batch: the cull shader's push
// block, the per-slot dispatch list, and the "cull" and "postCullSync"
// render-graph passes that record the dispatches and order them before the
// indirect draws.

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/vec4.hpp>

#include "engine/core/math/frustum.h"
#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::rhi {

/// Workgroup width of the cull shader.
inline constexpr std::uint32_t kCullWorkgroupSize = 64;

/// The cull shader's push block (112 bytes, compute stage).
struct CullPushConstants {
    std::array<glm::vec4, 6> frustumPlanes{};  // normal xyz, distance w
    std::uint32_t meshIndex = 0;               // slot id, so the command the survivors count into
    std::uint32_t candidateBase = 0;
    std::uint32_t candidateCount = 0;
    std::uint32_t visibleBase = 0;
};
static_assert(sizeof(CullPushConstants) == 112, "the cull push block is 112 bytes");

/// One push block per placed slot, in slot order: the frustum's planes, the
/// slot and its range of candidates (visible instances start at the same index).
[[nodiscard]] std::vector<CullPushConstants> MakeCullDispatches(const core::Frustum& frustum, const StaticBatch& batch);

/// Workgroups that cover count candidates.
[[nodiscard]] constexpr std::uint32_t CullGroupCount(std::uint32_t count) {
    return (count + kCullWorkgroupSize - 1) / kCullWorkgroupSize;
}

/// What the cull pass binds and reads.
struct CullPassResources {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;  // the frame slot's three buffers
    VkBuffer candidates = VK_NULL_HANDLE;
    VkBuffer visible = VK_NULL_HANDLE;
    VkBuffer indirect = VK_NULL_HANDLE;
};

/// The cull pass body: binds the pipeline and set 0, then one push and one
/// dispatch per entry.
void RecordCullDispatch(VkCommandBuffer cmd, const CullPassResources& resources,
                        const std::vector<CullPushConstants>& dispatches);

/// Builds and executes the frame's cull graph on cmd (outside any rendering
/// scope): pass "cull" (candidates compute read, visible and indirect compute
/// write) running the dispatches, then the empty "postCullSync" (visible
/// vertex-shader read, indirect indirect-command read) whose barrier makes
/// the results visible to the draws.
void RecordCullPasses(VkCommandBuffer cmd, const CullPassResources& resources,
                      std::vector<CullPushConstants> dispatches);

}  // namespace kavo::rhi
