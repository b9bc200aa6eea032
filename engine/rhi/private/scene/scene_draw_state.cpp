/*
 * Supplies the shared state for scene draws: the push block, descriptor sets, mesh buffers and the
 * dynamic rendering scope they are recorded in. The functions keep nothing themselves; they read
 * the renderer's settings and its current frame slot and record into the command buffer they are
 * given. A draw needs the scope open first, then a pipeline whose layout matches the sets and push
 * constants. The scope may be ended and opened again within a frame, because it loads the
 * attachments instead of clearing them.
 */
#include "engine/rhi/private/scene/scene_draw_state.h"

#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// BindOwnMeshBuffers dereferences both pointers without a test, so a slot has to pass this check
// before it is bound.
bool HasOwnBuffers(const MeshSlot& slot) {
    return slot.vertexBuffer != nullptr && slot.indexBuffer != nullptr;
}

StaticDrawSlot DescribeSlot(const MeshSlot& slot) {
    return StaticDrawSlot{HasOwnBuffers(slot), slot.indexCount, slot.inMegabuffer, slot.megabufferVertexBase,
                          slot.megabufferFirstIndex};
}

VkCommandBuffer CurrentCommandBuffer(const Renderer& renderer) {
    const vulkan::VulkanCommandBuffer* commands = renderer.FrameCommandBuffer();
    return commands ? commands->GetHandle() : VK_NULL_HANDLE;
}

// Casting a missing slot of -1 directly would give 4294967295, an index far outside the array, so
// negatives become 0.
std::uint32_t DefaultTextureSlot(const Renderer& renderer) {
    const std::int32_t slot = renderer.GetTextureBindlessSlot(renderer.textureTable->WhiteId());
    return slot < 0 ? 0u : static_cast<std::uint32_t>(slot);
}

ScenePushConstants MakeScenePush(const Renderer& renderer, const glm::mat4& model, const glm::vec4& colour) {
    ScenePushConstants push;
    push.model = model;
    push.color = colour;
    push.textureSlot = DefaultTextureSlot(renderer);
    // A negative setting means no override, while zero is a real value: roughness -1 gives 0.5,
    // but roughness 0 stays 0.
    push.metallic = renderer.settings.materialMetallic >= 0.0f ? renderer.settings.materialMetallic : 0.0f;
    push.roughness = renderer.settings.materialRoughness >= 0.0f ? renderer.settings.materialRoughness : 0.5f;
    push.lightmapSlot = static_cast<std::uint32_t>(renderer.GetLightmapSlot());
    push.emissive = glm::vec4(0.0f);
    return push;
}

void BindSceneDescriptorSets(const Renderer& renderer, VkCommandBuffer cmd, VkPipelineLayout layout) {
    VkDescriptorSet sets[4] = {VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE};
    // Both must hold, because set 0 has to match the layout the pipeline was built with. A
    // pipeline made from the classic shaders needs the per-texture set even if a bindless array
    // exists.
    if (renderer.scenePipelines->Bindless() && renderer.textureTable->Bindless()) {
        sets[0] = renderer.textureTable->BindlessSet();
    } else {
        sets[0] = renderer.textureTable->SetOf(renderer.textureTable->WhiteId());
    }
    sets[1] = renderer.vk->sceneSets[renderer.frameIndex];
    sets[2] = renderer.shadows->Set();
    sets[3] = renderer.vk->skySet;
    // Sets are bound one by one so that a missing one can be skipped while the others keep their
    // set number; a null handle may not be passed to the bind call.
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (sets[i] != VK_NULL_HANDLE) {
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, i, 1, &sets[i], 0, nullptr);
        }
    }
}

void BindOwnMeshBuffers(VkCommandBuffer cmd, const MeshSlot& slot) {
    const VkBuffer vertex = slot.vertexBuffer->GetHandle();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertex, &offset);
    vkCmdBindIndexBuffer(cmd, slot.indexBuffer->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
}

void BeginSceneScope(const Renderer& renderer, VkCommandBuffer cmd) {
    const RendererVulkanObjects& vk = *renderer.vk;
    VkRenderingAttachmentInfo color[2]{};
    std::uint32_t colorCount = 1;
    color[0].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    // Without an HDR target the scene goes straight into the swap-chain image acquired for this
    // frame.
    color[0].imageView = vk.hdr.view != VK_NULL_HANDLE
                             ? vk.hdr.view
                             : renderer.swapchain->GetImageViews()[renderer.swapchain->GetCurrentImage()];
    color[0].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    if (vk.normal.view != VK_NULL_HANDLE) {
        // Copies the layout and the load and store operations, so it must follow the lines that
        // fill the first attachment; only the view differs.
        color[1] = color[0];
        color[1].imageView = vk.normal.view;
        colorCount = 2;
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = vk.depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {renderer.renderWidth, renderer.renderHeight}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = colorCount;
    rendering.pColorAttachments = color;
    // A null pointer declares that the scope has no depth attachment at all.
    rendering.pDepthAttachment = vk.depth.view != VK_NULL_HANDLE ? &depth : nullptr;
    // Declared outside the condition because pNext points at it until vkCmdBeginRendering has read
    // it.
    VkRenderingFragmentShadingRateAttachmentInfoKHR rate{
        VK_STRUCTURE_TYPE_RENDERING_FRAGMENT_SHADING_RATE_ATTACHMENT_INFO_KHR};
    // DrawScene made the image for this frame before opening the scope; every
    // reopening of the scope within the frame attaches it the same way.
    if (renderer.settings.vrsEnable && vk.vrsRate.image.view != VK_NULL_HANDLE && vk.vrsRate.shape) {
        rate.imageView = vk.vrsRate.image.view;
        rate.imageLayout = VK_IMAGE_LAYOUT_FRAGMENT_SHADING_RATE_ATTACHMENT_OPTIMAL_KHR;
        rate.shadingRateAttachmentTexelSize = {vk.vrsRate.shape->texelWidth, vk.vrsRate.shape->texelHeight};
        rendering.pNext = &rate;
    }
    vkCmdBeginRendering(cmd, &rendering);
    // Set on each opening, so draws after a reopened scope do not rely on what was recorded before
    // it.
    SetViewportAndScissor(cmd, {renderer.renderWidth, renderer.renderHeight});
}

}  // namespace kavo::rhi
