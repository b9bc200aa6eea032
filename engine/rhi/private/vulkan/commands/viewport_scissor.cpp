/*
 * Sets the viewport and scissor together from one extent, for pipelines that were created with
 * both as dynamic state.
 */
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"

namespace kavo::rhi {

void SetViewportAndScissor(VkCommandBuffer cmd, VkExtent2D extent) {
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                              0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, extent};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

}  // namespace kavo::rhi
