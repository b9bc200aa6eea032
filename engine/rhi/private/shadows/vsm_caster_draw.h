#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/core/math/aabb.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_pass_commands.h"

namespace kavo::rhi {

/// What one virtual-shadow level's caster draws share: the level's frustum
/// and matrix, where to record, and the level's counters.
struct VSMLevelDraw {
    const ShadowPassCommands* commands = nullptr;  // Vulkan's entry points, or a test's
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;  // the shadow pipeline's
    core::Frustum frustum;
    glm::mat4 levelMatrix{1.0f};
    std::uint32_t drawn = 0;
    std::uint32_t culled = 0;
    // Buffers bound by the previous draw of this level, so runs of one mesh
    // bind them once.
    VkBuffer boundVertex = VK_NULL_HANDLE;
    VkBuffer boundIndex = VK_NULL_HANDLE;
};

/// One caster of the frame (already past the visibility, level-of-detail and
/// own-buffer rules of the caster walk) into one level: drawn when its world
/// box meets the level's frustum (80-byte push, mvp = level matrix x model,
/// one indexed draw) and counted drawn, else counted culled.
void DrawVSMCaster(VSMLevelDraw& level, const ShadowCaster& caster, const core::AABB& worldBox);

}  // namespace kavo::rhi
