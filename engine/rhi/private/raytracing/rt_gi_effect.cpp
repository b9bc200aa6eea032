// What ray-traced GI keeps besides the renderer's steps: its binding-table
// size, the choice of the image the scene samples, and its teardown.

#include "engine/rhi/private/raytracing/rt_gi_effect.h"

#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {

std::uint64_t RTGIBindingTableBytes(const vulkan::DeviceCaps& caps) {
    return ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                           caps.shaderGroupBaseAlignment, RTGIEffect::kMissCount,
                                           RTGIEffect::kHitGroupCount)
        .totalSize;
}

RTGICompositeSource ChooseRTGICompositeSource(bool denoiserReady, bool denoiseOn, bool pingAExists, bool ddgiOn) {
    return denoiserReady && denoiseOn && pingAExists && !ddgiOn ? RTGICompositeSource::Denoised
                                                                : RTGICompositeSource::GIImage;
}

void DestroyRTGIEffect(VkDevice device, RTGIEffect& effect) {
    DestroyRTEffectObjects(device, effect.image, effect.pipeline, effect.pipelineLayout, effect.setLayout,
                           effect.sampler);
    effect = RTGIEffect{};
}

}  // namespace kavo::rhi
