// The renderer's screenshots: the app and the tests ask before EndFrame,
// EndFrame copies the image (SwapchainCapture), and the PNG is written after.

#include "engine/rhi/private/frame/swapchain_capture.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::RequestSwapchainCapture() {
    capture->Request();
}

bool Renderer::CaptureSwapchainToPNG(const std::string& path) {
    if (!device || !swapchain) {
        return false;
    }
    return capture->WritePNG(*device, path);
}

}  // namespace kavo::rhi
