// The renderer's atmosphere: the tables are made at start-up, after the
// descriptor infrastructure (the sky set is allocated here, holding the sky
// view until the effects owning its other bindings write them), and brought
// up to date each frame before the scene pass (each table is dispatched only
// when its inputs changed).

#include "engine/core/log.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateAtmosphereLUT() {
    if (!device) {
        return false;
    }
    if (!atmosphere->Create(MakeFramePassSetup(*this), [this](VkDescriptorSetLayout layout) {
            return AllocateEffectDescriptorSet(*vk, layout);
        })) {
        return false;
    }
    // 0 is the scene shaders' sky view; 3..7 hold it as a valid placeholder
    // until the effects owning them write their images. 1 and 2 belong to the
    // reflection probes and the BRDF table.
    vk->skySet = AllocateEffectDescriptorSet(*vk, vk->skySetLayout);
    atmosphere->WriteSkyView(device->GetDevice(), vk->skySet, {0u, 3u, 4u, 5u, 6u, 7u});
    if (vk->writeSkyViewLUTDescriptor) {
        vk->writeSkyViewLUTDescriptor();
    }
    if (vk->writeAerialLUTDescriptor) {
        vk->writeAerialLUTDescriptor();
    }
    core::Log(core::LogLevel::Info, vulkan::kLogCategory,
              "Atmosphere LUTs ready (T 256x64 + MS 32x32 + sky-view 192x108 + aerial 32x32x32 R16G16B16A16)");
    return true;
}

void Renderer::DispatchSkyView() {
    atmosphere->RecordSkyView(CurrentFramePass(*this).commands, sunDirection, sunIntensity,
                              device && device->GetCaps().rayTracing);
}

void Renderer::DispatchAerial() {
    aerialLutViewProj = lastViewProj;
    aerialLutCameraPosition = lastCameraPosition;
    atmosphere->RecordAerial(CurrentFramePass(*this).commands, lastViewProj, lastCameraPosition, sunDirection,
                             sunIntensity, settings.aerialMaxDistance, settings.aerialDensity);
}

void Renderer::DestroyAtmosphereLUT() {
    if (!device) {
        return;
    }
    atmosphere->Destroy(device->GetDevice());
    vk->skySet = VK_NULL_HANDLE;  // returned with the pool
}

}  // namespace kavo::rhi
