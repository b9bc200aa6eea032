#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"

#include <algorithm>

#include "engine/rhi/private/raytracing/image_layout_transition.h"

namespace kavo::rhi {

std::array<PTDenoisePush, PTDenoiser::kPasses> MakePTDenoisePasses(const RendererSettings& settings,
                                                                    std::uint32_t width, std::uint32_t height) {
    std::array<PTDenoisePush, PTDenoiser::kPasses> passes{};
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        PTDenoisePush& pass = passes[i];
        pass.size = glm::ivec2(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        pass.stepSize = 1 << i;
        pass.varianceMode = static_cast<std::int32_t>(std::min<std::uint32_t>(settings.ptDenoiseVariance, 2));
        pass.fireflyK = settings.ptDenoiseFirefly;
    }
    // The filter fades out over the first 256 samples: a converged average
    // needs no filtering and keeps its detail.
    const double counter = static_cast<double>(settings.ptAccumulatedFrames);
    passes[PTDenoiser::kPasses - 1].blend = static_cast<float>(std::min((counter + 1.0) / 256.0, 1.0));
    passes[PTDenoiser::kPasses - 1].lastPass = 1;
    return passes;
}

void RecordPTDenoisePasses(VkCommandBuffer cmd, const PTDenoiser& denoiser, VkImage normalImage,
                           const std::array<PTDenoisePush, PTDenoiser::kPasses>& passes) {
    // 1. The normals become readable; the trace's writes, and the previous
    // frame's passes and copy of the pings, come before the first pass.
    const VkImageMemoryBarrier toRead =
        ColorImageBarrier(normalImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
    VkMemoryBarrier written{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    written.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    written.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &written, 0, nullptr, 1, &toRead);
    // 2. Three passes with growing strides.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, denoiser.pipeline->GetPipeline());
    const auto groups = [](std::int32_t extent) {
        return (static_cast<std::uint32_t>(extent) + PTDenoiser::kGroupSize - 1) / PTDenoiser::kGroupSize;
    };
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        if (i > 0) {
            VkMemoryBarrier pass{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            pass.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            pass.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1,
                                 &pass, 0, nullptr, 0, nullptr);
        }
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, denoiser.pipeline->GetLayout(), 0, 1,
                                &denoiser.sets[i], 0, nullptr);
        vkCmdPushConstants(cmd, denoiser.pipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PTDenoisePush),
                           &passes[i]);
        vkCmdDispatch(cmd, groups(passes[i].size.x), groups(passes[i].size.y), 1);
    }
    // 3. The normals back to the scene pass's layout.
    const VkImageMemoryBarrier toAttachment =
        ColorImageBarrier(normalImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &toAttachment);
}

}  // namespace kavo::rhi
