// The renderer's UI overlay: the font loads, the frame's submissions and
// EndFrame's UI step, forwarded to the overlay with the device, the bindless
// registry and the swap chain they need.

#include <functional>

#include "engine/rhi/font.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/frame/scoped_gpu_zone.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/text_ui/renderer_ui_inputs.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// Bakes a fresh font with `bake` and hands it to the overlay. The previous
// font is dropped first, so a failed load leaves no font; without a device
// nothing can hold the atlas, so the load fails after the bake.
bool LoadOverlayFont(Renderer& renderer, const std::function<bool(Font&)>& bake) {
    renderer.ui->DropFont();
    auto font = std::make_unique<Font>();
    if (!bake(*font) || !renderer.device) {
        return false;
    }
    return renderer.ui->Create(MakeFramePassSetup(renderer), std::move(font), renderer.textureTable->Bindless(),
                               UIOverlayTargetFormat(renderer));
}

}  // namespace

Format UIOverlayTargetFormat(const Renderer& renderer) {
    return renderer.swapchain ? renderer.swapchain->GetFormat() : Format::BGRA8Unorm;
}

bool Renderer::LoadFont(const std::string& path, float pixelHeight, int atlasSize) {
    return LoadOverlayFont(*this, [&](Font& font) { return font.LoadFromFile(path, pixelHeight, atlasSize); });
}

bool Renderer::LoadFontFromMemory(const std::uint8_t* data, std::size_t size, float pixelHeight, int atlasSize) {
    return LoadOverlayFont(*this, [&](Font& font) { return font.LoadFromMemory(data, size, pixelHeight, atlasSize); });
}

const Font* Renderer::GetFont() const {
    return ui->GetFont();
}

void Renderer::SubmitUI(const UIDrawSubmission& submission) {
    ui->Submit(submission);
}

void Renderer::DrawUISubmissions() {
    // A full-screen debug view shows one quantity in every pixel: the
    // game's screens on the virtual canvas (HUD bars, compass, menus)
    // would paint over it. The window-pixel lists (the developer's own
    // panels and console, where the view is switched off) still draw.
    const bool debugView = FullScreenDebugViewShown(settings, rtVisibility->AO().ready);
    const UIOverlay::Output output{displayWidth, displayHeight, swapchain ? swapchain->GetTransform() : 0};
    const VkDescriptorSet bindlessSet = textureTable->BindlessSet();
    ui->Record(CurrentFramePass(*this), output, bindlessSet, debugView, [this](const std::function<void()>& draw) {
        ScopedGPUZone zone(*this, "UI");
        draw();
    });
}

}  // namespace kavo::rhi
