/*
 * Packs parts of the renderer into small structs, so that effects can be created and recorded
 * without depending on the whole class. Targets pair an image and its view with the render size,
 * which can differ from the display size, as read at the moment of the call.
 */
#include "engine/rhi/private/frame/renderer_pass_contexts.h"

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// The device must already exist, since it is dereferenced here. Both callbacks hold the renderer
// by reference, so a kept setup must not outlive it; shader code is looked up when asked for, so
// reloaded code is found before the embedded one.
FramePassSetup MakeFramePassSetup(Renderer& renderer) {
    return FramePassSetup{*renderer.device,
                          [&renderer](std::string_view name) { return renderer.FindShaderCode(name); },
                          [&renderer](VkDescriptorSetLayout layout, VkDescriptorSet& set, VkDescriptorPool& pool) {
                              return renderer.AllocateEffectSet(layout, set, pool);
                          }};
}

FramePassContext CurrentFramePass(const Renderer& renderer) {
    const vulkan::VulkanCommandBuffer* commands = renderer.FrameCommandBuffer();
    return FramePassContext{commands ? commands->GetHandle() : VK_NULL_HANDLE, renderer.frameIndex};
}

FrameTarget HdrFrameTarget(const Renderer& renderer) {
    return FrameTarget{renderer.vk->hdr.image, renderer.vk->hdr.view, {renderer.renderWidth, renderer.renderHeight}};
}

FrameTarget NormalFrameTarget(const Renderer& renderer) {
    return FrameTarget{
        renderer.vk->normal.image, renderer.vk->normal.view, {renderer.renderWidth, renderer.renderHeight}};
}

FrameTarget DepthFrameTarget(const Renderer& renderer) {
    return FrameTarget{
        renderer.vk->depth.image, renderer.vk->depth.view, {renderer.renderWidth, renderer.renderHeight}};
}

}  // namespace kavo::rhi
