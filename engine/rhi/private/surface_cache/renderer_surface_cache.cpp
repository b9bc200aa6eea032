// The renderer's surface cache: made at start-up after the mesh volumes and
// the sky view, published to the environment set and the screen probes, and
// baked when a bake is queued (at creation, by r.surfacecache.refresh and by
// the temporal reset).

#include "engine/core/log.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/renderer_screen_probe_inputs.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateAuroraSurfaceCache() {
    if (!device) {
        return false;
    }
    const bool made = surfaceCache->Create(*device);
    settings.surfaceCacheRefresh = true;
    vk->environmentImages.surfaceCache = SampledImage{surfaceCache->Cache().view, surfaceCache->Sampler()};
    WriteSurfaceCacheDescriptor();
    // The probe pass read a stand-in until now.
    if (surfaceCache->Cache().view != VK_NULL_HANDLE && surfaceCache->Sampler() != VK_NULL_HANDLE) {
        screenProbes->WriteCacheBindings(device->GetDevice(), ProbeCacheSources(*surfaceCache, *distanceFields));
    }
    core::Log(core::LogLevel::Info, vulkan::kLogCategory,
              "Aurora surface cache ready ({}x{} x {} layers RGBA16F, {} KB)", kSurfaceCacheCardSize,
              kSurfaceCacheCardSize, kSurfaceCacheLayers, kSurfaceCacheBytes / 1024);
    return made;
}

bool Renderer::CreateSurfaceCacheBakePipeline() {
    if (!device) {
        return false;
    }
    SurfaceCacheBakeInputs inputs;
    inputs.meshSdfSampler = distanceFields->Sampler();
    inputs.meshSdfViews = vk->environmentImages.meshSdfViews;
    inputs.skyViewLut = atmosphere->SkyViewLut().view;
    return surfaceCache->CreateBakePass(MakeFramePassSetup(*this), inputs);
}

void Renderer::BakeSurfaceCache() {
    if (!settings.surfaceCacheRefresh) {
        return;
    }
    if (surfaceCache->RecordBake(CurrentFramePass(*this), SurfaceCacheSun{sunDirection, sunIntensity, sunColor})) {
        settings.surfaceCacheRefresh = false;
    }
}

void Renderer::DestroySurfaceCache() {
    if (!device) {
        return;
    }
    surfaceCache->Destroy(device->GetDevice());
    vk->environmentImages.surfaceCache = SampledImage{};
}

}  // namespace kavo::rhi
