// The renderer's runtime virtual texture: the feedback target follows the
// render size, and tests feed the page cache words of their own.

#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateRVTFeedback() {
    if (!device) {
        return false;
    }
    return rvt->CreateFeedback(*device, {renderWidth, renderHeight});
}

void Renderer::DestroyRVTFeedback() {
    if (!device) {
        return;
    }
    rvt->DestroyFeedback(device->GetDevice());
}

void Renderer::ProcessRVTFeedback(const std::uint32_t* words, int count, std::uint64_t stamp) {
    rvt->ProcessFeedback(words, count, stamp);
}

}  // namespace kavo::rhi
