// The path tracer's objects: creation in the recipe's order, the
// accumulation image that follows the render size, the writes of the
// per-frame sets and the release of it all.

#include "engine/rhi/private/pathtracer/path_tracer.h"

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/device_caps.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_layout.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Both counts feed only the table size that Create logs. The pipeline takes its groups from the
// shader lists there, so a miss or hit shader added to those lists needs its count raised here, or
// the logged size is off.
constexpr std::uint32_t kPTMissCount = 2;  // the path miss, then the shadow miss
constexpr std::uint32_t kPTHitCount = 1;

}  // namespace

PathTracer::PathTracer() = default;
// Defined here because the header only forward-declares VulkanBuffer, and the buffers' unique_ptr
// needs the complete type to delete it. Raw handles such as the sampler are not released here;
// Destroy has to run first, while the device still exists.
PathTracer::~PathTracer() = default;

// An early return keeps what the earlier steps made until Destroy releases it. The order follows
// the dependencies: the CDF needs the sampler, the pipeline layout needs set 0's layout, the sets
// need that layout too, and the descriptor writes need the image, the CDF, the buffers and the
// sets.
bool PathTracer::Create(const FramePassSetup& setup, const PathTracerScene& scene, VkExtent2D extent,
                        std::uint32_t& accumulatedFrames) {
    // 1.
    if (extent.width == 0 || extent.height == 0) {
        return false;
    }
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    // 2. Sampler and image stay even when a later step gives up, so Resize
    // keeps the image sized.
    if (m_sampler == VK_NULL_HANDLE) {
        m_sampler = CreateRTEffectSampler(vkDevice);
    }
    if (m_sampler == VK_NULL_HANDLE || !CreateAccumulation(device, extent, scene.views, accumulatedFrames)) {
        return false;
    }
    // 3.
    const vulkan::DeviceCaps& caps = device.GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "Path tracer: hardware not available — inert");
        return false;
    }
    // The sky view is both the input of the environment CDF and binding 2 of set 0, so the later
    // steps cannot do without it.
    if (scene.views.skyViewLut == VK_NULL_HANDLE) {
        return false;
    }
    if (scene.chitSetLayout == VK_NULL_HANDLE || scene.materialSetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path tracer: RT chit/material sets not ready — skipping");
        return false;
    }
    if (scene.bindlessSetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path tracer: bindless registry unavailable — skipping");
        return false;
    }
    // 4.
    if (!m_envCdf.Create(setup, scene.views.skyViewLut, m_sampler)) {
        return false;
    }
    // 5. Set 0, then the geometry, bindless and material sets.
    m_setLayout =
        CreateEffectSetLayout(vkDevice,
                              {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                               VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                               VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                              VK_SHADER_STAGE_RAYGEN_BIT_KHR);
    if (m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // The position in this array is the set number: 0 is the path tracer's own set, 1 the
    // geometry, 2 the bindless and 3 the material set. The order has to match the shader
    // declarations and the sets bound for tracing.
    const std::array<VkDescriptorSetLayout, 4> layouts = {m_setLayout, scene.chitSetLayout, scene.bindlessSetLayout,
                                                          scene.materialSetLayout};
    const VkPushConstantRange push{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(PTPushData)};
    m_pipelineLayout = CreatePipelineLayout(vkDevice, layouts, push);
    if (m_pipelineLayout == VK_NULL_HANDLE) {
        return false;
    }
    // 5-6. Pipeline and binding table: ray generation, the path miss (index
    // 0), the shadow miss (index 1), one hit group.
    RTEffectShaders shaders;
    shaders.rayGeneration = setup.shaderCode("pt_trace.rgen");
    // A ray picks its miss shader by index into this list, so swapping the two would send path
    // rays to the shadow miss and shadow rays to the path miss.
    shaders.misses = {setup.shaderCode("pt_path.rmiss"), setup.shaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {setup.shaderCode("pt_surface.rchit")};
    if (!CreateRTEffectPipeline(device, shaders, m_pipelineLayout, 1, "Failed to create path tracer pipeline",
                                m_pipeline)) {
        return false;
    }
    // 7. One light and one emissive-triangle buffer per frame in flight.
    const std::uint32_t hostStorage = BufferUsage::Storage;
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        m_lightBuffers[slot] = device.CreateBuffer(hostStorage, sizeof(PTLightBuffer), nullptr);
        if (!m_lightBuffers[slot]) {
            Log(LogLevel::Warning, kLogCategory, "Path tracer: light buffer create failed");
            return false;
        }
    }
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        m_emissiveBuffers[slot] = device.CreateBuffer(hostStorage, kPTEmissiveBufferBytes, nullptr);
        if (!m_emissiveBuffers[slot]) {
            Log(LogLevel::Warning, kLogCategory, "Path tracer: emissive-triangle buffer create failed");
            return false;
        }
    }
    // 8. The sets go back with their pool, never one by one.
    for (VkDescriptorSet& set : m_sets) {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        if (!setup.allocateSet(m_setLayout, set, pool)) {
            Log(LogLevel::Warning, kLogCategory, "Failed to allocate path tracer descriptor set");
            return false;
        }
    }
    // 9.
    WriteDescriptors(vkDevice, scene.views);
    m_ready = true;
    const ShaderBindingTableLayout table =
        ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                        caps.shaderGroupBaseAlignment, kPTMissCount, kPTHitCount);
    Log(LogLevel::Info, kLogCategory, "Path tracer ready ({}x{} RGBA16F; SBT {} B)", m_width, m_height,
        table.totalSize);
    // 10. Without the denoiser the raw average is copied.
    if (!m_denoiser.Create(setup, {m_width, m_height}, DenoiseViews(scene.views))) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer denoiser setup failed — copying raw accumulation");
    }
    return true;
}

bool PathTracer::Resize(vulkan::VulkanDevice& device, VkExtent2D extent, const PathTracerViews& views,
                        std::uint32_t& accumulatedFrames) {
    if (m_sampler == VK_NULL_HANDLE) {
        return false;
    }
    return CreateAccumulation(device, extent, views, accumulatedFrames);
}

// Replaces the image and all that depends on it: the stored size, the frame counter, the sets and
// the denoiser's images. The new image has a new view, so the sets and the denoiser are updated
// after the replacement; done earlier, they would name the destroyed one.
bool PathTracer::CreateAccumulation(vulkan::VulkanDevice& device, VkExtent2D extent, const PathTracerViews& views,
                                    std::uint32_t& accumulatedFrames) {
    // A zero extent returns before the old image is destroyed, so the previous image, its size and
    // the counter stay as they were.
    if (extent.width == 0 || extent.height == 0) {
        return false;
    }
    DestroyOwnedImage(device.GetDevice(), m_accumulation);
    OwnedImageDesc desc;
    desc.format = kFormat;
    desc.extent = {extent.width, extent.height, 1};
    desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerAccumulation";
    m_accumulation = CreateOwnedImage(device, desc);
    m_width = extent.width;
    m_height = extent.height;
    // The new image holds no samples, so the count restarts with it; otherwise the next frame
    // would be weighted as if earlier samples were still in the average.
    accumulatedFrames = 0;
    if (m_accumulation.image != VK_NULL_HANDLE) {
        // A new image starts in UNDEFINED, but the shaders use it as a storage image in GENERAL.
        // The clear therefore also makes the layout change, and it is submitted before the sets
        // name the image.
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const ImageLayoutTransition transition(m_accumulation.image, oneShot.Get());
            const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
            transition.RecordClear(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, zero,
                                   VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
            oneShot.SubmitAndWait();
        }
    }
    WriteDescriptors(device.GetDevice(), views);
    if (m_denoiser.Ready()) {
        (void)m_denoiser.CreateImages(device, {m_width, m_height}, DenoiseViews(views));
    }
    return true;
}

// The views shared by the slots are all or nothing: one null handle leaves every set untouched.
// The buffers are checked per slot. Vulkan forbids updating a set that a pending command buffer
// uses, unless its bindings were created for update after bind, so the frames in flight should be
// finished before a resize gets here.
void PathTracer::WriteDescriptors(VkDevice device, const PathTracerViews& views) const {
    const VkAccelerationStructureKHR tlas = views.tlas;
    if (tlas == VK_NULL_HANDLE || m_accumulation.view == VK_NULL_HANDLE || views.skyViewLut == VK_NULL_HANDLE ||
        m_sampler == VK_NULL_HANDLE || m_envCdf.Image().view == VK_NULL_HANDLE) {
        return;
    }
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        const VkDescriptorSet set = m_sets[slot];
        if (set == VK_NULL_HANDLE || !m_lightBuffers[slot] || !m_emissiveBuffers[slot]) {
            continue;
        }
        // Binding numbers and types follow the list given to CreateEffectSetLayout in Create and
        // change together with it. Bindings 0 to 3 are the same in both slots; 4 and 5 name the
        // slot's own buffers, so a frame must bind the set of its slot.
        WriteAccelerationStructureBinding(device, set, 0, tlas);
        WriteStorageImageBinding(device, set, 1, m_accumulation.view);
        WriteImageBinding(device, set, 2, views.skyViewLut, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        WriteStorageImageBinding(device, set, 3, m_envCdf.Image().view);
        WriteStorageBufferBinding(device, set, 4, m_lightBuffers[slot]->GetHandle());
        WriteStorageBufferBinding(device, set, 5, m_emissiveBuffers[slot]->GetHandle());
    }
}

PTDenoiseViews PathTracer::DenoiseViews(const PathTracerViews& views) const {
    return PTDenoiseViews{m_accumulation.view, views.sceneNormal, m_sampler, views.sceneDepth, views.depthSampler};
}

bool PathTracer::Available(const vulkan::DeviceCaps& caps, VkAccelerationStructureKHR tlas) const {
    return m_ready && CanTrace(caps, tlas);
}

bool PathTracer::CanTrace(const vulkan::DeviceCaps& caps, VkAccelerationStructureKHR tlas) {
    return tlas != VK_NULL_HANDLE && caps.accelStruct && caps.rayTracing;
}

// Vulkan requires that no submitted work still uses these objects, so the device has to be done
// with them before this call.
void PathTracer::Destroy(VkDevice device) {
    DestroyOwnedImage(device, m_accumulation);
    DestroySampler(device, m_sampler);
    DestroyRTEffectPipeline(device, m_pipeline);
    m_pipeline = RTEffectPipeline{};
    Release(device, m_pipelineLayout, vkDestroyPipelineLayout);
    DestroySetLayout(device, m_setLayout);
    m_denoiser.Destroy(device);
    m_envCdf.Destroy(device);
    // Everything else back to its initial state; the sets return with their
    // pool, the tables and the counter belong to the settings side.
    m_ready = false;
    m_width = 0;
    m_height = 0;
    for (auto& buffer : m_lightBuffers) {
        buffer.reset();
    }
    for (auto& buffer : m_emissiveBuffers) {
        buffer.reset();
    }
    // With the handles forgotten, WriteDescriptors skips both slots until Create allocates new
    // sets.
    m_sets = {};
    m_cachedViewProj = glm::mat4(1.0f);
    m_copiedThisFrame = false;
    m_lastDispatchCount = 0;
}

}  // namespace kavo::rhi
