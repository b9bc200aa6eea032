#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi {

/// The Vulkan commands the shadow depth passes record, one entry point each.
/// The defaults are Vulkan's own; a test puts counting functions here to see
/// exactly what a pass records (a cached spot pass must record nothing).
struct ShadowPassCommands {
    PFN_vkCmdPipelineBarrier pipelineBarrier = vkCmdPipelineBarrier;
    PFN_vkCmdBeginRendering beginRendering = vkCmdBeginRendering;
    PFN_vkCmdEndRendering endRendering = vkCmdEndRendering;
    PFN_vkCmdBindPipeline bindPipeline = vkCmdBindPipeline;
    PFN_vkCmdSetViewport setViewport = vkCmdSetViewport;
    PFN_vkCmdSetScissor setScissor = vkCmdSetScissor;
    PFN_vkCmdClearAttachments clearAttachments = vkCmdClearAttachments;
    PFN_vkCmdBindVertexBuffers bindVertexBuffers = vkCmdBindVertexBuffers;
    PFN_vkCmdBindIndexBuffer bindIndexBuffer = vkCmdBindIndexBuffer;
    PFN_vkCmdPushConstants pushConstants = vkCmdPushConstants;
    PFN_vkCmdDrawIndexed drawIndexed = vkCmdDrawIndexed;
};

}  // namespace kavo::rhi
