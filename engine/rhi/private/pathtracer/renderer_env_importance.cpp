// The path tracer's environment importance sampling: a 64 x 32 luminance CDF
// of the sky-view table read as a latitude-longitude map, rebuilt by one
// compute invocation on every traced frame with r.pt.envis on.

#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Builds what the path tracer needs to sample the sky by brightness: a cleared 64 x 32 image, a
// compute pipeline that fills it and the descriptor set joining the two to the sky-view table.
// CreatePathTracer calls it after making the sampler and checking the sky view, because the set
// names both. The image comes first, as the tracer's own sets bind it even when environment
// sampling is off. Hence only a missing device or image returns false; a later failure returns
// true and leaves the ready flag unset, which DispatchPathTracer tests before it records the
// rebuild.
bool Renderer::CreateEnvImportanceCDF() {
    if (!device) {
        return false;
    }
    PathTracerState& pt = vk->pathTracer;
    PTEnvironmentCDF& cdf = pt.envCdf;
    const VkDevice vkDevice = device->GetDevice();
    OwnedImageDesc desc;
    desc.format = PTEnvironmentCDF::kFormat;
    desc.extent = {PTEnvironmentCDF::kWidth, PTEnvironmentCDF::kHeight, 1};
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerEnvCDF";
    // An image from an earlier call has to go first, since the assignment below overwrites its
    // handles.
    DestroyOwnedImage(vkDevice, cdf.image);
    cdf.image = CreateOwnedImage(*device, desc);
    if (cdf.image.image == VK_NULL_HANDLE || cdf.image.memory == VK_NULL_HANDLE ||
        cdf.image.view == VK_NULL_HANDLE) {
        DestroyOwnedImage(vkDevice, cdf.image);
        return false;
    }
    {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            const ImageLayoutTransition transition(cdf.image.image, oneShot.Get());
            // UNDEFINED as the old layout lets the driver drop the contents, which is fine because
            // the clear rewrites every texel.
            transition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
            const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(oneShot.Get(), cdf.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                 &range);
            // The second half waits for both later users: the compute pass that writes the table
            // and the ray generation shader that has it bound at binding 3.
            transition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
            oneShot.SubmitAndWait();
        }
    }
    // From here on a failure leaves environment sampling off; the path
    // tracer still comes up.
    const std::span<const std::uint32_t> code = FindShaderCode("pt_env_cdf.comp");
    // The span counts 32-bit words, while the module wants bytes: 100 words are passed as 400.
    cdf.shader = code.empty() ? nullptr
                              : device->CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!cdf.shader) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF shader load failed");
        return true;
    }
    // The position in this list is the binding number, so it has to agree with the two
    // WriteEffectImage calls below.
    cdf.setLayout = CreateEffectSetLayout(
        vkDevice, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
        VK_SHADER_STAGE_COMPUTE_BIT);
    if (cdf.setLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF set layout failed");
        return true;
    }
    cdf.pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!cdf.pipeline->Initialize(device.get(), cdf.shader.get(), {cdf.setLayout})) {
        cdf.pipeline.reset();
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF pipeline init failed");
        return true;
    }
    cdf.set = AllocateEffectDescriptorSet(*vk, cdf.setLayout);
    if (cdf.set == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path-tracer env-IS: CDF descriptor set alloc failed");
        return true;
    }
    WriteEffectImage(vkDevice, cdf.set, 0, vk->skyViewLut.view, pt.sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(vkDevice, cdf.set, 1, cdf.image.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
    // Set last, so whoever sees it true can use the pipeline and the set without checking them for
    // null.
    cdf.ready = true;
    Log(LogLevel::Info, kLogCategory, "Path-tracer env-IS ready ({}x{} luminance CDF)", PTEnvironmentCDF::kWidth,
        PTEnvironmentCDF::kHeight);
    return true;
}

}  // namespace kavo::rhi
