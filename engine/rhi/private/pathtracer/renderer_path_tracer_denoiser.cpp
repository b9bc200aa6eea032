// The path tracer's denoiser: three a-trous passes over the running average
// (strides 1, 2, 4, a 17 x 17 footprint), guided by the normal G-buffer,
// ping-ponging between two images the size of the accumulation. The result
// ends in ping A, which the path tracer then copies instead of the average.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Sets up, feeds, records and releases the compute passes that filter the path tracer's average.
// Creation builds the shader, set layout, pipeline, images and descriptor sets in that order and
// raises the ready flag last; the dispatch does nothing until that flag is set. The two ping
// images take their size from the path tracer's state and can be rebuilt on their own, which also
// rewrites the descriptors. New images start in an undefined layout, so a one-time submission
// clears them to zero and leaves them in the general layout that the descriptors name.
void ClearToGeneral(vulkan::VulkanDevice& device, const std::array<VkImage, 2>& images) {
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const VkImage image : images) {
        if (image != VK_NULL_HANDLE) {
            ImageLayoutTransition(image, oneShot.Get())
                .RecordClear(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, zero,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        }
    }
    oneShot.SubmitAndWait();
}

}  // namespace

// Each step needs the one before it, and a failed step returns false before ready is set. Whatever
// was already made stays in the denoiser state, where DestroyPathTracerDenoiser can release it.
bool Renderer::CreatePathTracerDenoiser() {
    if (!device) {
        return false;
    }
    PTDenoiser& dn = vk->pathTracer.denoiser;
    const VkDevice vkDevice = device->GetDevice();
    const std::span<const std::uint32_t> code = FindShaderCode("pt_denoise.comp");
    // The code is a span of 32-bit words but its length is passed in bytes: 100 words give 400. An
    // empty span yields a null shader without calling the device.
    dn.shader = code.empty() ? nullptr
                             : device->CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!dn.shader) {
        return false;
    }
    // The list order gives the binding numbers: 0 the pass input, 1 its output, 2 the sampled
    // normals, 3 the accumulation. WritePathTracerDenoiseDescriptors writes by these numbers and
    // types, so both must change together.
    dn.setLayout = CreateEffectSetLayout(vkDevice,
                                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                          VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
                                         VK_SHADER_STAGE_COMPUTE_BIT);
    if (dn.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    dn.pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!dn.pipeline->Initialize(device.get(), dn.shader.get(), {dn.setLayout}, sizeof(PTDenoisePush))) {
        dn.pipeline.reset();
        return false;
    }
    if (!CreatePathTracerDenoiseImages()) {
        return false;
    }
    for (VkDescriptorSet& set : dn.sets) {
        set = AllocateEffectDescriptorSet(*vk, dn.setLayout);
        if (set == VK_NULL_HANDLE) {
            Log(LogLevel::Warning, kLogCategory, "Failed to allocate path-tracer denoise descriptor sets");
            return false;
        }
    }
    // The image step above also calls this, but on a first creation the sets were not allocated
    // yet and that call returned early. Without this second call the new sets would stay
    // unwritten.
    WritePathTracerDenoiseDescriptors();
    dn.ready = true;
    Log(LogLevel::Info, kLogCategory, "Path-tracer denoiser ready ({} a-trous passes)", PTDenoiser::kPasses);
    return true;
}

// Replaces the ping images with a pair of the path tracer's current size. The old pair goes first,
// so a zero width or height returns false with no images left.
bool Renderer::CreatePathTracerDenoiseImages() {
    if (!device) {
        return false;
    }
    PathTracerState& pt = vk->pathTracer;
    PTDenoiser& dn = pt.denoiser;
    const VkDevice vkDevice = device->GetDevice();
    DestroyOwnedImage(vkDevice, dn.pingA);
    DestroyOwnedImage(vkDevice, dn.pingB);
    if (pt.width == 0 || pt.height == 0) {
        return false;
    }
    OwnedImageDesc desc;
    desc.format = PTDenoiser::kFormat;
    desc.extent = {pt.width, pt.height, 1};
    // The passes read and write the images as storage, the initial clear needs transfer
    // destination, and copying the result out of ping A needs transfer source.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerDenoiseA";
    dn.pingA = CreateOwnedImage(*device, desc);
    desc.debugName = "PathTracerDenoiseB";
    dn.pingB = CreateOwnedImage(*device, desc);
    // Both images or neither: one alone cannot ping-pong, so a half-made pair is released.
    if (dn.pingA.view == VK_NULL_HANDLE || dn.pingB.view == VK_NULL_HANDLE) {
        DestroyOwnedImage(vkDevice, dn.pingA);
        DestroyOwnedImage(vkDevice, dn.pingB);
        return false;
    }
    ClearToGeneral(*device, {dn.pingA.image, dn.pingB.image});
    WritePathTracerDenoiseDescriptors();
    return true;
}

// Does nothing until every view, the sampler and all sets exist, so the callers need not care
// which of images and sets came first. All checks come before the first write, so the sets are not
// left partly updated.
void Renderer::WritePathTracerDenoiseDescriptors() {
    if (!device) {
        return;
    }
    const PathTracerState& pt = vk->pathTracer;
    const PTDenoiser& dn = pt.denoiser;
    if (pt.accumulation.view == VK_NULL_HANDLE || dn.pingA.view == VK_NULL_HANDLE ||
        dn.pingB.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE || pt.sampler == VK_NULL_HANDLE) {
        return;
    }
    for (const VkDescriptorSet set : dn.sets) {
        if (set == VK_NULL_HANDLE) {
            return;
        }
    }
    const VkDevice vkDevice = device->GetDevice();
    // accumulation -> A, A -> B, B -> A.
    const std::array<VkImageView, PTDenoiser::kPasses> inputs = {pt.accumulation.view, dn.pingA.view, dn.pingB.view};
    // Output i is input i + 1, so each pass reads what the previous one wrote. With three passes
    // the last output is ping A; an even count in this alternation would end in ping B.
    const std::array<VkImageView, PTDenoiser::kPasses> outputs = {dn.pingA.view, dn.pingB.view, dn.pingA.view};
    // Binding 3 is the accumulation in every pass, so the later passes still have the unfiltered
    // average beside their filtered input. Binding 2 names the shader-read-only layout, which the
    // normal image must be in when the passes run.
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        WriteEffectImage(vkDevice, dn.sets[i], 0, inputs[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(vkDevice, dn.sets[i], 1, outputs[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(vkDevice, dn.sets[i], 2, vk->normal.view, pt.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        WriteEffectImage(vkDevice, dn.sets[i], 3, pt.accumulation.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
    }
}

// Only records into the current frame's command buffer; the work runs when that buffer is
// submitted. If the switch is off or something needed is absent, it returns without recording, and
// ping A keeps its old contents.
void Renderer::DispatchPathTracerDenoise() {
    PathTracerState& pt = vk->pathTracer;
    PTDenoiser& dn = pt.denoiser;
    if (!dn.ready || !settings.ptDenoise || !dn.pipeline || !device || !frameRecording ||
        !frameCommandBuffers[frameIndex] || vk->normal.image == VK_NULL_HANDLE) {
        return;
    }
    RecordPTDenoisePasses(frameCommandBuffers[frameIndex]->GetHandle(), dn, vk->normal.image,
                          MakePTDenoisePasses(settings, pt.width, pt.height));
}

// Copes with a denoiser that was only partly created. The final reset nulls the handles and drops
// ready, so later dispatches return early and a second call finds nothing to release.
void Renderer::DestroyPathTracerDenoiser() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    PTDenoiser& dn = vk->pathTracer.denoiser;
    dn.pipeline.reset();
    dn.shader.reset();
    if (dn.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, dn.setLayout, nullptr);
    }
    DestroyOwnedImage(vkDevice, dn.pingA);
    DestroyOwnedImage(vkDevice, dn.pingB);
    // The sets return with their pool.
    dn = PTDenoiser{};
}

}  // namespace kavo::rhi
