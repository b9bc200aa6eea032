// The path tracer's environment importance sampling: a 64 x 32 luminance CDF
// of the sky-view table read as a latitude-longitude map, rebuilt by one
// compute invocation on every traced frame with r.pt.envis on.

#include "engine/rhi/private/pathtracer/path_tracer_environment_cdf.h"

#include "engine/core/log.h"
#include "engine/rhi/private/pathtracer/path_tracer_barriers.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Defaulted here because deleting the shader and pipeline held by unique_ptr needs their full
// types, which this file includes.
PTEnvironmentCDF::PTEnvironmentCDF() = default;
PTEnvironmentCDF::~PTEnvironmentCDF() = default;

// A true result does not mean that the pass exists: m_ready is set only after the last step, so
// callers test Ready() before Record, as Trace does. It also feeds the environment flag in the
// push block.
bool PTEnvironmentCDF::Create(const FramePassSetup& setup, VkImageView skyViewLut, VkSampler sampler) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    OwnedImageDesc desc;
    desc.format = kFormat;
    desc.extent = {kWidth, kHeight, 1};
    // Transfer destination is for the clear below, storage for the compute shader's writes.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerEnvCDF";
    // A repeated Create would otherwise overwrite the old handles and leak the image, so the GPU
    // must be done with it by then.
    DestroyOwnedImage(vkDevice, m_image);
    m_image = CreateOwnedImage(device, desc);
    // A half-made image counts as a failure, and whichever handles exist are released at once.
    if (m_image.image == VK_NULL_HANDLE || m_image.memory == VK_NULL_HANDLE || m_image.view == VK_NULL_HANDLE) {
        DestroyOwnedImage(vkDevice, m_image);
        return false;
    }
    {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const ImageLayoutTransition transition(m_image.image, oneShot.Get());
            const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
            // UNDEFINED as the old layout lets the driver drop the old contents, which the clear
            // replaces anyway. GENERAL matches the layout named in binding 1 below, and the stages
            // are those that touch the image later.
            transition.RecordClear(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, zero,
                                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
            oneShot.SubmitAndWait();
        }
    }
    // From here on a failure leaves environment sampling off; the path
    // tracer still comes up.
    const std::span<const std::uint32_t> code = setup.shaderCode("pt_env_cdf.comp");
    // The span counts 32-bit words but the module takes bytes: 100 words pass as 400. Empty code
    // gives null and so shares the failure path of a module that could not be made.
    m_shader = code.empty() ? nullptr : device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!m_shader) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF shader load failed");
        return true;
    }
    // The order here has to agree with the two writes below: binding 0 is the sampled sky, binding
    // 1 the storage image.
    m_setLayout =
        CreateEffectSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
                              VK_SHADER_STAGE_COMPUTE_BIT);
    if (m_setLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF set layout failed");
        return true;
    }
    m_pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!m_pipeline->Initialize(&device, m_shader.get(), {m_setLayout})) {
        m_pipeline.reset();
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF pipeline init failed");
        return true;
    }
    // The set goes back with its pool, never on its own.
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!setup.allocateSet(m_setLayout, m_set, pool)) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF descriptor set alloc failed");
        return true;
    }
    // The set is written only here, so a new sky view needs another Create. The sky table must be
    // in the shader read-only layout whenever the dispatch runs.
    WriteEffectImage(vkDevice, m_set, 0, skyViewLut, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(vkDevice, m_set, 1, m_image.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
    m_ready = true;
    Log(LogLevel::Info, kLogCategory, "Path-tracer env-IS ready ({}x{} luminance CDF)", kWidth, kHeight);
    return true;
}

// Precondition: Ready() is true, since the pipeline is dereferenced without a test. It is recorded
// outside a render pass and before the trace that samples the result.
void PTEnvironmentCDF::Record(VkCommandBuffer cmd) const {
    // One image serves all frames, so an earlier trace may still be reading it. A memory barrier
    // is enough because the layout stays GENERAL.
    RecordPTMemoryBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetLayout(), 0, 1, &m_set, 0, nullptr);
    // A single group fills all 64 * 32 = 2048 texels, so the group count does not follow kWidth
    // and kHeight.
    vkCmdDispatch(cmd, 1, 1, 1);
    // Without this the trace recorded next could read a partly written or stale table.
    RecordPTMemoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT);
}

// The GPU must have finished every command buffer that uses these objects. Clearing m_ready stops
// further recording until a new Create succeeds.
void PTEnvironmentCDF::Destroy(VkDevice device) {
    m_pipeline.reset();
    m_shader.reset();
    DestroySetLayout(device, m_setLayout);
    DestroyOwnedImage(device, m_image);
    m_set = VK_NULL_HANDLE;
    m_ready = false;
}

}  // namespace kavo::rhi
