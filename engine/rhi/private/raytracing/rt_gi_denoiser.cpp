// The a-trous denoiser's objects and passes, apart from the renderer so a
// filter of synthetic images can run them on their own.

#include "engine/rhi/private/raytracing/rt_gi_denoiser.h"

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"

namespace kavo::rhi {


// Each object goes into the denoiser as soon as it exists, so a late failure still leaves the
// earlier ones where DestroyRTGIDenoiser finds them. Start from a denoiser without a set layout:
// that raw handle is overwritten here, not destroyed. The descriptor sets and the ready flag are
// left to the caller.
bool CreateRTGIDenoisePipeline(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
                               RTGIDenoiser& denoiser) {
    if (code.empty()) {
        return false;
    }
    // The span counts 32-bit words while the module takes bytes: 100 words pass as 400.
    denoiser.shader = device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!denoiser.shader) {
        return false;
    }
    // The numbers must agree with WriteRTGIDenoiseSetObjects: 0 input, 1 output, 2 normals. The
    // input is a storage image too, so an image can turn from output to input between passes
    // without leaving the general layout.
    const VkDescriptorSetLayoutBinding bindings[3] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    denoiser.setLayout = CreateDescriptorSetLayout(device.GetDevice(), bindings);
    if (denoiser.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // Held locally until Initialize succeeds, so a non-null denoiser.pipeline means a usable one,
    // which is what RecordRTGIDenoise tests.
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(&device, denoiser.shader.get(), {denoiser.setLayout})) {
        return false;  // the half-made pipeline goes with its object
    }
    denoiser.pipeline = std::move(pipeline);
    return true;
}

bool CreateRTGIDenoiseImageObjects(vulkan::VulkanDevice& device, std::uint32_t width, std::uint32_t height,
                                   RTGIDenoiser& denoiser, VkImageUsageFlags extraUsage) {
    if (width == 0 || height == 0) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    // The old images go at once, so the GPU must have finished with them. Sets written earlier
    // still name the old views and need WriteRTGIDenoiseSetObjects again before the next
    // recording.
    DestroyOwnedImage(vkDevice, denoiser.pingA);
    DestroyOwnedImage(vkDevice, denoiser.pingB);
    OwnedImageDesc desc;
    desc.format = RTGIDenoiser::kFormat;
    desc.extent = {width, height, 1};
    // Transfer destination serves the clear below, storage the passes, and sampled the scene's
    // read of A.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | extraUsage;
    desc.debugName = "RTGIDenoiseA";
    denoiser.pingA = CreateOwnedImage(device, desc);
    desc.debugName = "RTGIDenoiseB";
    denoiser.pingB = CreateOwnedImage(device, desc);
    // Set whether or not the two creations succeeded, so a size is no proof of images; their views
    // are.
    denoiser.size = {width, height};

    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return true;
    }
    // New images have neither a layout nor defined contents, so the clear may start from the
    // undefined layout and discard what is there.
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const VkImage image : {denoiser.pingA.image, denoiser.pingB.image}) {
        if (image != VK_NULL_HANDLE) {
            // The passes write them and the scene samples A, both in the general layout.
            ImageLayoutTransition(image, oneShot.Get())
                .RecordClear(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, zero,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        }
    }
    oneShot.SubmitAndWait();
    return true;
}

bool WriteRTGIDenoiseSetObjects(VkDevice device, const RTGIDenoiser& denoiser, VkImageView giView,
                                VkImageView normalView, VkSampler sampler) {
    if (device == VK_NULL_HANDLE || giView == VK_NULL_HANDLE || normalView == VK_NULL_HANDLE ||
        sampler == VK_NULL_HANDLE || denoiser.pingA.view == VK_NULL_HANDLE || denoiser.pingB.view == VK_NULL_HANDLE) {
        return false;
    }
    // Every handle is checked before the first write, so a set is never left half pointed at new
    // images. Vulkan forbids updating an ordinary set that pending commands use, so call this only
    // when the GPU is done with all three.
    for (const VkDescriptorSet set : denoiser.sets) {
        if (set == VK_NULL_HANDLE) {
            return false;
        }
    }
    const VkImageView a = denoiser.pingA.view;
    const VkImageView b = denoiser.pingB.view;
    // The GI image is only ever an input, so filtered light does not flow back into it. The odd
    // pass count is what ends the chain in A; a fourth pass in the same alternation would end in
    // B, while the scene is given A.
    const std::array<std::array<VkImageView, 2>, RTGIDenoiser::kPassCount> io = {{{giView, a}, {a, b}, {b, a}}};
    for (std::uint32_t pass = 0; pass < RTGIDenoiser::kPassCount; ++pass) {
        const VkDescriptorSet set = denoiser.sets[pass];
        WriteStorageImageBinding(device, set, 0, io[pass][0]);
        WriteStorageImageBinding(device, set, 1, io[pass][1]);
        WriteImageBinding(device, set, 2, normalView, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    return true;
}

void RecordRTGIDenoise(VkCommandBuffer commands, const RTGIDenoiser& denoiser, std::uint32_t width,
                       std::uint32_t height, VkPipelineStageFlags traceStage) {
    if (commands == VK_NULL_HANDLE || !denoiser.pipeline || width == 0 || height == 0) {
        return;
    }
    // A global memory barrier is enough because no image changes layout here: A and B stay general
    // throughout.
    const auto memoryBarrier = [commands](VkAccessFlags src, VkAccessFlags dst, VkPipelineStageFlags from,
                                          VkPipelineStageFlags to) {
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = src;
        barrier.dstAccessMask = dst;
        vkCmdPipelineBarrier(commands, from, to, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    };
    constexpr VkAccessFlags kReadWrite = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    // The trace's writes before the first pass reads them; last frame's
    // scene reads of A before the passes write it again.
    memoryBarrier(kReadWrite, kReadWrite, traceStage | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                  VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    const VkPipelineLayout layout = denoiser.pipeline->GetLayout();
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, denoiser.pipeline->GetPipeline());
    // Rounds up so that a partly filled group still runs: 1920 pixels give 240 groups, 1921 give
    // 241. The last group may overhang the image, and the push block carries the exact size.
    const std::uint32_t groupsX = (width + RTGIDenoiser::kWorkgroupSize - 1) / RTGIDenoiser::kWorkgroupSize;
    const std::uint32_t groupsY = (height + RTGIDenoiser::kWorkgroupSize - 1) / RTGIDenoiser::kWorkgroupSize;
    for (std::uint32_t pass = 0; pass < RTGIDenoiser::kPassCount; ++pass) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &denoiser.sets[pass], 0,
                                nullptr);
        // A 5x5 kernel reaches two taps to each side, so steps 1, 2 and 4 reach 2, 4 and 8 pixels,
        // 14 in all.
        const RTGIDenoisePush push{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                   RTGIDenoiser::kSteps[pass], 0};
        vkCmdPushConstants(commands, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
        vkCmdDispatch(commands, groupsX, groupsY, 1);
        const bool last = pass + 1 == RTGIDenoiser::kPassCount;
        // After the last pass the scene samples A; the trace's closing
        // barrier, which starts at traceStage, moves the GI image and the
        // normals the passes read, so the chain must reach that stage too.
        const VkPipelineStageFlags next = last ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | traceStage
                                               : static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        // Makes this pass's output visible to the next reader. It also orders the last pass's
        // write of A after the second pass's read of it, for which the execution dependency alone
        // suffices.
        memoryBarrier(VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, next);
    }
}

// The GPU must be done with all of these objects. The pipeline and shader wrappers release their
// own Vulkan objects, so call this while the device still exists.
void DestroyRTGIDenoiser(VkDevice device, RTGIDenoiser& denoiser) {
    if (device != VK_NULL_HANDLE) {
        DestroyOwnedImage(device, denoiser.pingA);
        DestroyOwnedImage(device, denoiser.pingB);
        if (denoiser.setLayout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, denoiser.setLayout, nullptr);
        }
    }
    denoiser.pipeline.reset();
    denoiser.shader.reset();
    // Clears the handles, the sets, the size and the ready flag together, so a second call finds
    // no set layout to destroy again.
    denoiser = RTGIDenoiser{};
}

}  // namespace kavo::rhi
