#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanPipelineBase;
}

/// Opens dynamic rendering of one colour view in attachment layout over the
/// whole extent and sets the matching viewport and scissor: the start of a
/// full-screen pass. By default the old contents are not kept (every pixel
/// is drawn); a pass that draws over them loads them, one that starts from
/// a colour clears to `clear`.
void BeginFullscreenColorPass(VkCommandBuffer cmd, VkImageView view, VkExtent2D extent,
                              VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_DONT_CARE, VkClearColorValue clear = {});

/// The draw of a full-screen pass and its end: binds `pipeline` with its one
/// set, pushes `pushBytes` of `push` to the vertex and fragment stages, draws
/// the one triangle and closes the rendering the pass opened.
void DrawFullscreenTriangle(VkCommandBuffer cmd, const vulkan::VulkanPipelineBase& pipeline, VkDescriptorSet set,
                            const void* push, std::uint32_t pushBytes);

/// The pipeline of a full-screen pass: one triangle from the vertex shader,
/// no culling, depth or blending, one colour target of `format`, one set.
[[nodiscard]] GraphicsPipelineDesc FullscreenPipelineDesc(vulkan::VulkanShaderModule* vertexShader,
                                                          vulkan::VulkanShaderModule* fragmentShader, Format format,
                                                          VkDescriptorSetLayout setLayout);

}  // namespace kavo::rhi
