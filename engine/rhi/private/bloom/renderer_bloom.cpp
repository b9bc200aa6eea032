// The renderer's bloom: the pyramid is made for the HDR target and recorded
// by EndFrame with the r.bloom settings.

#include "engine/rhi/private/bloom/bloom_pyramid.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateBloomPyramid() {
    if (!device) {
        return false;
    }
    return bloom->Create(MakeFramePassSetup(*this), HdrFrameTarget(*this));
}

void Renderer::DestroyBloomPyramid() {
    if (!device) {
        return;
    }
    bloom->Destroy(device->GetDevice());
}

void Renderer::RenderBloom() {
    if (!settings.bloom) {
        return;
    }
    bloom->Record(CurrentFramePass(*this), HdrFrameTarget(*this), settings.bloomThreshold, settings.bloomIntensity);
}

bool Renderer::BloomActive() const {
    return settings.bloom && bloom->Ready();
}

}  // namespace kavo::rhi
