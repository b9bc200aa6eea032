// The renderer's BRDF integration table: made at start-up and bound at
// sky-set binding 2 for the scene shader and the probe capture.

#include "engine/rhi/private/brdf/brdf_lut.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// Where the scene shader reads the table in the sky set.
constexpr std::uint32_t kBRDFSkySetBinding = 2;

}  // namespace

void Renderer::StartBRDFLUT() {
    if (!device) {
        return;
    }
    (void)brdfLut->Start(*device, FindShaderCode("brdf_integration.comp"),
                         [this](VkDescriptorSetLayout layout) { return AllocateEffectDescriptorSet(*vk, layout); });
}

bool Renderer::CreateBRDFLUT() {
    if (!device) {
        return false;
    }
    if (!brdfLut->Started()) {
        StartBRDFLUT();
    }
    const bool made = brdfLut->Finish();
    if (brdfLut->Computed() && vk->skySet != VK_NULL_HANDLE && brdfLut->Sampler() != VK_NULL_HANDLE) {
        WriteEffectImage(device->GetDevice(), vk->skySet, kBRDFSkySetBinding, brdfLut->Image().view, brdfLut->Sampler(),
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vk->skySetEffectBindings |= 1u << kBRDFSkySetBinding;
    }
    return made;
}

void Renderer::DestroyBRDFLUT() {
    if (!device) {
        return;
    }
    brdfLut->Destroy(device->GetDevice());
    vk->skySetEffectBindings &= ~(1u << kBRDFSkySetBinding);
}

}  // namespace kavo::rhi
