// The renderer's distance fields: made at start-up before the screen probes
// and the surface cache, published to the environment sets, composed before
// the scene pass while a pass reads the global volume, and given the fitted
// volume of every mesh uploaded past the primitives.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateAuroraMeshSDFs() {
    if (!device) {
        return false;
    }
    const bool made = distanceFields->CreateMeshVolumes(*device);
    EnvironmentImages& images = vk->environmentImages;
    images.sdfSampler = distanceFields->Sampler();
    if (distanceFields->MeshVolumesUploaded()) {
        for (std::uint32_t slot = 0; slot < DistanceFields::kMeshSlots; ++slot) {
            const VkImageView view = distanceFields->MeshVolume(slot).view;
            if (view != VK_NULL_HANDLE) {
                images.meshSdfViews[slot] = view;
            }
        }
    }
    WriteMeshSDFDescriptors();
    return made;
}

bool Renderer::CreateAuroraGlobalSDF() {
    if (!device) {
        return false;
    }
    if (!distanceFields->CreateGlobalVolume(MakeFramePassSetup(*this))) {
        return false;
    }
    vk->environmentImages.globalSdf = distanceFields->GlobalVolume().view;
    WriteGlobalSDFDescriptor();
    return true;
}

void Renderer::DispatchAuroraGlobalSDF(core::World& world) {
    if (!settings.auroraGlobal || !device) {
        return;
    }
    GlobalVolumeComposeInputs inputs;
    inputs.read = settings.auroraProbes || settings.auroraSdfViz != 0;
    inputs.groundPlane = settings.groundPlane;
    distanceFields->Compose(*device, CurrentFramePass(*this), world, inputs);
}

void Renderer::DestroyAuroraSDFs() {
    if (!device) {
        return;
    }
    distanceFields->Destroy(device->GetDevice());
    EnvironmentImages& images = vk->environmentImages;
    images.meshSdfViews.fill(VK_NULL_HANDLE);
    images.sdfSampler = VK_NULL_HANDLE;
    images.globalSdf = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi
