// The recipe every ray-traced effect follows: pipeline and shader binding
// table, render-size output image with its one-time clear, and the per-frame
// trace between its barriers.

#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"

#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// An empty region gets address 0, so a pipeline without misses or hit groups never passes an
// address where the table holds nothing for it. The stride is kept either way.
VkStridedDeviceAddressRegionKHR Region(std::uint64_t address, std::uint64_t stride, std::uint64_t size) {
    return VkStridedDeviceAddressRegionKHR{size == 0 ? 0 : address, stride, size};
}

}  // namespace

// Works in four steps: wrap each shader in a module and stage, derive one group per stage, build
// the pipeline, then copy the group handles into a mapped buffer. The order ray generation,
// misses, closest hits runs through all four, so a stage's index is also its group's index and its
// handle's index. A pipeline already held in `out` is overwritten without being destroyed, so it
// must be released before the call.
bool CreateRTEffectPipeline(vulkan::VulkanDevice& device, const RTEffectShaders& shaders, VkPipelineLayout layout,
                            std::uint32_t maxRecursionDepth, std::string_view failureText, RTEffectPipeline& out) {
    const vulkan::VulkanDevice::EntryPoints& entry = device.GetEntryPoints();
    // Both entry points are checked before anything is made, so this exit has nothing to release.
    if (entry.createRayTracingPipelines == nullptr || entry.getRayTracingShaderGroupHandles == nullptr) {
        return false;
    }
    // 1. Modules; any failure drops the ones made so far.
    std::vector<std::unique_ptr<vulkan::VulkanShaderModule>> modules;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Turns one shader into a module and a stage. The stage holds only the raw handle, so the
    // owning module goes into `modules` and has to live until the pipeline call is over. Empty
    // code counts as a failure, just like a module that could not be made.
    const auto addStage = [&](std::span<const std::uint32_t> words, ShaderStage stage, VkShaderStageFlagBits bit) {
        auto module = words.empty() ? nullptr
                                    : device.CreateShaderModule(stage, words.data(), words.size_bytes());
        if (!module) {
            return false;
        }
        VkPipelineShaderStageCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        info.stage = bit;
        info.module = module->GetHandle();
        info.pName = "main";
        stages.push_back(info);
        modules.push_back(std::move(module));
        return true;
    };
    // 2. Stages: ray generation, misses, closest hits.
    if (!addStage(shaders.rayGeneration, ShaderStage::RayGeneration, VK_SHADER_STAGE_RAYGEN_BIT_KHR)) {
        return false;
    }
    for (std::span<const std::uint32_t> miss : shaders.misses) {
        if (!addStage(miss, ShaderStage::Miss, VK_SHADER_STAGE_MISS_BIT_KHR)) {
            return false;
        }
    }
    // Hits must be added after all the misses, because the group loop tells the two apart by index
    // alone.
    for (std::span<const std::uint32_t> hit : shaders.closestHits) {
        if (!addStage(hit, ShaderStage::ClosestHit, VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR)) {
            return false;
        }
    }
    const auto missCount = static_cast<std::uint32_t>(shaders.misses.size());
    const auto hitCount = static_cast<std::uint32_t>(shaders.closestHits.size());
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> groups;
    // One group per stage, at the same index. With 3 misses and 2 closest hits there are 6 stages:
    // 0 is ray generation, 1 to 3 are misses, 4 and 5 are hits. A new kind of stage would need its
    // own range here and in the binding table.
    for (std::uint32_t i = 0; i < stages.size(); ++i) {
        VkRayTracingShaderGroupCreateInfoKHR group{VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR};
        // Unused slots must hold VK_SHADER_UNUSED_KHR, since 0 would name stage 0, the
        // ray-generation shader.
        group.generalShader = VK_SHADER_UNUSED_KHR;
        group.closestHitShader = VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
        // `<=` rather than `<`, because ray generation takes index 0 and shifts the misses up by
        // one: with 3 misses, index 3 is still a miss and 4 is the first hit.
        if (i <= missCount) {
            group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
            group.generalShader = i;
        } else {
            group.type = VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR;
            group.closestHitShader = i;
        }
        groups.push_back(group);
    }

    // 3. The pipeline; the modules go right after.
    VkRayTracingPipelineCreateInfoKHR info{VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR};
    info.stageCount = static_cast<std::uint32_t>(stages.size());
    info.pStages = stages.data();
    info.groupCount = static_cast<std::uint32_t>(groups.size());
    info.pGroups = groups.data();
    info.maxPipelineRayRecursionDepth = maxRecursionDepth;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    const VkResult result = entry.createRayTracingPipelines(device.GetDevice(), VK_NULL_HANDLE, VK_NULL_HANDLE, 1,
                                                            &info, nullptr, &pipeline);
    // Vulkan needs the modules only during pipeline creation, so they can go whether or not it
    // succeeded.
    modules.clear();
    if (result != VK_SUCCESS) {
        Log(LogLevel::Warning, kLogCategory, "{} ({})", failureText, static_cast<int>(result));
        return false;
    }

    // 4. The binding table.
    const vulkan::DeviceCaps& caps = device.GetCaps();
    const ShaderBindingTableLayout table = ComputeShaderBindingTableLayout(
        caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment, caps.shaderGroupBaseAlignment, missCount, hitCount);
    // Regions must start at multiples of the base alignment in device
    // address space, which the buffer's own address need not be: the buffer
    // gets that much room more and the table starts at the rounded address.
    const std::uint64_t base = std::max<std::uint32_t>(caps.shaderGroupBaseAlignment, 1);
    // Vulkan returns the handles tightly packed, one handle size apart, whereas the table spaces
    // them by its own stride. They are therefore fetched here first and copied over one at a time.
    std::vector<std::uint8_t> handles(static_cast<std::size_t>(groups.size()) * caps.shaderGroupHandleSize);
    auto buffer = device.CreateBuffer(BufferUsage::ShaderBindingTable | BufferUsage::DeviceAddress,
                                      table.totalSize + base, nullptr);
    void* mapped = buffer ? buffer->Map() : nullptr;
    // The mapping is tested first, so handles are only fetched when there is somewhere to put
    // them. On either failure the pipeline must be destroyed by hand, while the buffer goes with
    // its owner.
    if (mapped == nullptr ||
        entry.getRayTracingShaderGroupHandles(device.GetDevice(), pipeline, 0, info.groupCount, handles.size(),
                                              handles.data()) != VK_SUCCESS) {
        vkDestroyPipeline(device.GetDevice(), pipeline, nullptr);
        return false;
    }
    // Rounds up to the next multiple of the base. With base 64 and a buffer at 4112, (4112 + 63) /
    // 64 * 64 gives 4160, so the table starts 48 bytes in. The shift is at most base - 1, which
    // the extra room covers.
    const std::uint64_t address = (buffer->GetDeviceAddress() + base - 1) / base * base;
    // The CPU pointer moves by the same shift as the device address, otherwise the handles would
    // land beside the regions the trace reads.
    auto* bytes = static_cast<std::uint8_t*>(mapped) + (address - buffer->GetDeviceAddress());
    // Clears the whole buffer from its real start, including the bytes before the table and the
    // padding between handles. It has to come before the copies, which it would wipe.
    std::memset(mapped, 0, static_cast<std::size_t>(buffer->GetSize()));
    for (std::uint32_t g = 0; g < info.groupCount; ++g) {
        // The source offset uses the packed handle size, the target offset the table's layout;
        // mixing the two up breaks as soon as the stride is larger than the handle.
        std::memcpy(bytes + ShaderBindingTableHandleOffset(table, missCount, g),
                    handles.data() + static_cast<std::size_t>(g) * caps.shaderGroupHandleSize,
                    caps.shaderGroupHandleSize);
    }
    buffer->Unmap();

    // `out` is touched only from here on, after the last step that can fail, so a failed call
    // leaves it as it was.
    out.pipeline = pipeline;
    out.bindingTable = std::move(buffer);
    out.alignedHandleSize = static_cast<std::uint32_t>(table.handleStride);
    const std::uint64_t h = table.handleStride;
    // Vulkan requires the ray-generation region's size to equal its stride, hence `h` twice. The
    // others grow with their count: with `h` 64 and 3 misses, the miss region is 192 bytes.
    out.rayGenerationRegion = Region(address + table.raygenOffset, h, h);
    out.missRegion = Region(address + table.missOffset, h, missCount * h);
    out.hitRegion = Region(address + table.hitOffset, h, hitCount * h);
    out.callableRegion = VkStridedDeviceAddressRegionKHR{};
    return true;
}

// Assigning a fresh value frees the binding table and zeroes the regions, so a second call does
// nothing. The GPU must be done with the pipeline by then.
void DestroyRTEffectPipeline(VkDevice device, RTEffectPipeline& pipeline) {
    if (pipeline.pipeline != VK_NULL_HANDLE) {
        vkDestroyPipeline(device, pipeline.pipeline, nullptr);
    }
    pipeline = RTEffectPipeline{};
}

// The old image is destroyed at once, so no frame in flight may still use it, and descriptor sets
// that name it must be written again afterwards.
bool CreateRTEffectImage(vulkan::VulkanDevice& device, VkFormat format, std::uint32_t width, std::uint32_t height,
                         const VkClearColorValue& clearColour, const char* debugName, RTEffectImage& out,
                         VkImageUsageFlags extraUsage) {
    // Checked before the old image is destroyed, so a call without a size leaves the existing one
    // in place.
    if (width == 0 || height == 0) {
        return false;
    }
    DestroyOwnedImage(device.GetDevice(), out.image);
    OwnedImageDesc desc;
    desc.format = format;
    desc.extent = {width, height, 1};
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | extraUsage;
    desc.debugName = debugName;
    out.image = CreateOwnedImage(device, desc);
    out.size = {width, height};
    // Returns true even though there is no image: the result only says that a size was given.
    // Whoever needs the image has to check its handle.
    if (out.image.image == VK_NULL_HANDLE) {
        return true;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return true;
    }
    const ImageLayoutTransition transition(out.image.image, oneShot.Get());
    // Starting from the undefined layout discards the contents, which is fine for a new image, and
    // there is no earlier access to wait for.
    transition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(oneShot.Get(), out.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clearColour, 1, &range);
    // Shader-read-only is the layout DispatchRTEffect names as the old one in its first barrier,
    // so the two must stay in step.
    transition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    oneShot.SubmitAndWait();
    return true;
}

void ClearRTEffectImages(vulkan::VulkanDevice& device, std::initializer_list<VkImage> images, VkImageLayout layout,
                         const VkClearColorValue& colour) {
    std::vector<VkImage> present;
    for (const VkImage image : images) {
        if (image != VK_NULL_HANDLE) {
            present.push_back(image);
        }
    }
    // With only null images there is nothing to submit or wait for.
    if (present.empty()) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    // The trace and filter stages exist only on a device that ray traces.
    const VkPipelineStageFlags readers =
        VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
        (device.GetCaps().rayTracing ? static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                                                                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT)
                                     : 0u);
    for (const VkImage image : present) {
        ImageLayoutTransition(image, oneShot.Get()).RecordClear(layout, layout, colour, readers);
    }
    oneShot.SubmitAndWait();
}

void DestroyRTEffectObjects(VkDevice device, RTEffectImage& image, RTEffectPipeline& pipeline,
                            VkPipelineLayout& pipelineLayout, VkDescriptorSetLayout& setLayout, VkSampler& sampler) {
    // Without a device the handles are left untouched rather than nulled.
    if (device == VK_NULL_HANDLE) {
        return;
    }
    DestroyOwnedImage(device, image.image);
    DestroyRTEffectPipeline(device, pipeline);
    Release(device, pipelineLayout, vkDestroyPipelineLayout);
    Release(device, setLayout, vkDestroyDescriptorSetLayout);
    Release(device, sampler, vkDestroySampler);
}

// Takes plain values and makes no Vulkan call, so the decision can be evaluated without a device.
bool ShouldDispatchRTEffect(bool ready, bool enabled, bool hasTraceEntry, std::uint64_t tlasAddress,
                            std::uint32_t instanceCount) {
    return ready && enabled && hasTraceEntry && tlasAddress != 0 && instanceCount != 0;
}

// A skipped frame leaves the output image's contents and layout alone and does not advance the
// counter, so the counter counts traces, not frames.
bool DispatchRTEffect(const vulkan::VulkanDevice& device, const RTEffectDispatch& d, std::uint32_t& frameCounter) {
    const PFN_vkCmdTraceRaysKHR traceRays = device.GetEntryPoints().cmdTraceRays;
    if (!ShouldDispatchRTEffect(d.ready, d.enabled, traceRays != nullptr, d.tlasAddress, d.instanceCount) ||
        d.pipeline == nullptr || d.commandBuffer == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer cmd = d.commandBuffer;
    // Used in both directions: the trace waits for these stages to finish with the two images, and
    // afterwards they wait for the trace.
    constexpr VkPipelineStageFlags kRasterStages =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;

    // 1. Output image to general, normal G-buffer to shader-read-only.
    std::vector<VkImageMemoryBarrier> before;
    // The old layout is the real one, not undefined, so last frame's pixels survive and a shader
    // that blends over time can read them. That is why read access is granted along with write.
    before.push_back(ColorImageBarrier(d.outputImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                                  VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
    if (d.normalImage != VK_NULL_HANDLE) {
        before.push_back(ColorImageBarrier(d.normalImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                      VK_ACCESS_SHADER_READ_BIT));
    }
    vkCmdPipelineBarrier(cmd, kRasterStages, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, 0, 0, nullptr, 0, nullptr,
                         static_cast<std::uint32_t>(before.size()), before.data());

    // 2-3. Pipeline, sets, push constants, trace.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, d.pipeline->pipeline);
    if (!d.sets.empty()) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, d.layout, 0,
                                static_cast<std::uint32_t>(d.sets.size()), d.sets.data(), 0, nullptr);
    }
    // Vulkan does not allow a push of zero bytes, so an effect without push constants skips the
    // call.
    if (d.pushConstants != nullptr && d.pushConstantBytes > 0) {
        vkCmdPushConstants(cmd, d.layout, d.pushConstantStages, 0, d.pushConstantBytes, d.pushConstants);
    }
    traceRays(cmd, &d.pipeline->rayGenerationRegion, &d.pipeline->missRegion, &d.pipeline->hitRegion,
              &d.pipeline->callableRegion, d.width, d.height, 1);
    // Must stay between the trace and the reverse barrier, while the output can still be written
    // as a storage image.
    if (d.whileGeneral) {
        d.whileGeneral(cmd);
    }

    // 4. Back again.
    std::vector<VkImageMemoryBarrier> after;
    // Undoes the first barrier exactly, so the next dispatch finds the layouts it expects. The
    // normal G-buffer is skipped under the same test as before, which keeps the two lists matched.
    after.push_back(ColorImageBarrier(d.outputImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT));
    if (d.normalImage != VK_NULL_HANDLE) {
        after.push_back(ColorImageBarrier(d.normalImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT));
    }
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, kRasterStages, 0, 0, nullptr, 0, nullptr,
                         static_cast<std::uint32_t>(after.size()), after.data());
    // 5.
    ++frameCounter;
    return true;
}

}  // namespace kavo::rhi
