// Releasing GPU textures. A texture a frame may still sample is not freed
// when it is released: it is retired, and freed once every frame that was
// recorded before its release has finished on the GPU. Its id stays taken,
// so a stale id never names a newer texture.
#include <algorithm>

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_texture.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::ReleaseGPUTexture(std::uint32_t textureId) {
    // The white fallback stands in for every missing texture; it stays.
    if (textureId == whiteTextureId || textureId >= textures.size() || !textures[textureId].texture) {
        return;
    }
    const bool alreadyRetired = std::any_of(retiredTextures.begin(), retiredTextures.end(),
                                            [textureId](const RetiredTexture& r) { return r.id == textureId; });
    if (!alreadyRetired) {
        retiredTextures.push_back(RetiredTexture{textureId, completedFrameWaits});
    }
}

void Renderer::FreeRetiredTextures() {
    ++completedFrameWaits;
    // The frame recorded when a texture retired ends at the fence wait
    // kFramesInFlight waits later; the frame before it, sooner.
    const auto due = [this](const RetiredTexture& r) { return completedFrameWaits >= r.retiredAt + kFramesInFlight; };
    for (const RetiredTexture& retired : retiredTextures) {
        if (!due(retired) || retired.id >= textures.size()) {
            continue;  // (an id past the table went with a shut-down renderer)
        }
        TextureEntry& entry = textures[retired.id];
        if (entry.bindlessSlot >= 0 && bindlessRegistry) {
            bindlessRegistry->Release(static_cast<std::uint32_t>(entry.bindlessSlot));
        }
        if (entry.descriptorSet != nullptr) {
            ui->ForgetTextureSet(reinterpret_cast<std::uint64_t>(entry.descriptorSet));
            if (entry.descriptorPool != nullptr && device) {
                vkFreeDescriptorSets(device->GetDevice(), entry.descriptorPool, 1, &entry.descriptorSet);
            }
        }
        entry = TextureEntry{};
    }
    retiredTextures.erase(std::remove_if(retiredTextures.begin(), retiredTextures.end(), due), retiredTextures.end());
}

}  // namespace kavo::rhi
