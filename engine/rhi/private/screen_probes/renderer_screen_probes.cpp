// The renderer's screen probes and their upsample: made after the global
// volume and the sky view and again on every resize, published to the
// environment and sky sets, and recorded before the scene pass for the
// scene's diffuse indirect light.

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/renderer_screen_probe_inputs.h"
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Collects raw handles without owning them, so the result holds only while the cache and the
// distance fields keep these objects. A slot whose entity buffer does not exist is left as it was
// constructed.
ScreenProbeCacheSources ProbeCacheSources(const SurfaceCache& cache, const DistanceFields& sdf) {
    ScreenProbeCacheSources sources;
    sources.cacheView = cache.Cache().view;
    sources.cacheSampler = cache.Sampler();
    // Two limits apply because the array's size and the distance fields' frame count are declared
    // separately: neither the array nor EntityBuffer is indexed past its own end.
    for (std::uint32_t slot = 0; slot < sources.entityBuffers.size() && slot < DistanceFields::kFramesInFlight;
         ++slot) {
        if (const vulkan::VulkanBuffer* records = sdf.EntityBuffer(slot)) {
            sources.entityBuffers[slot] = records->GetHandle();
        }
    }
    return sources;
}

// Gathers the views the probe pass samples, has ScreenProbes build its objects from them, then
// publishes the result. The distance fields, atmosphere and surface cache must exist by now, since
// all three are dereferenced here. CreateAuroraProbeUpsample has to come later, as it samples the
// image made here.
bool Renderer::CreateAuroraScreenProbes() {
    if (!device) {
        return false;
    }
    const DistanceFields& sdf = *distanceFields;
    ScreenProbeSources sources;
    sources.globalVolume = sdf.GlobalVolume().view;
    sources.volumeSampler = sdf.Sampler();
    sources.skyViewLut = atmosphere->SkyViewLut().view;
    sources.cache = ProbeCacheSources(*surfaceCache, sdf);
    if (!screenProbes->CreateProbes(MakeFramePassSetup(*this), sources, renderWidth, renderHeight,
                                    vk->environmentPlaceholders)) {
        return false;
    }
    vk->environmentImages.screenProbe = SampledImage{screenProbes->Probe().view, screenProbes->ProbeSampler()};
    WriteScreenProbeDescriptor();
    // At 1920 x 1080 the grid is 120 x 68, which is 65280 bytes and is logged as 63 KB, the
    // division rounding down.
    core::Log(core::LogLevel::Info, vulkan::kLogCategory,
              "Aurora screen probes ready ({}x{} RGBA16F, {} KB, tile {} px)", screenProbes->GridWidth(),
              screenProbes->GridHeight(), screenProbes->ProbeBytes() / 1024, kScreenProbeTile);
    return true;
}

void Renderer::DestroyAuroraScreenProbes() {
    if (!device) {
        return;
    }
    screenProbes->DestroyProbes(device->GetDevice());
    // The published record is emptied along with the image, so that it does not go on naming a
    // destroyed view.
    vk->environmentImages.screenProbe = SampledImage{};
}

void Renderer::DispatchAuroraScreenProbes() {
    const std::uint32_t slot = frameIndex;
    // A frame stopped here records no dispatch, so the probe image keeps its last contents and the
    // accumulation counter does not move.
    if (!settings.auroraProbes || slot >= DistanceFields::kFramesInFlight || !distanceFields->EntityBuffer(slot)) {
        return;
    }
    // The grid and the frame counter stay at their defaults here: RecordProbes fills them in from
    // its own state.
    ScreenProbeInputs inputs;
    inputs.cameraPos = lastCameraPosition;
    inputs.viewProj = currentViewProj;
    inputs.renderWidth = renderWidth;
    inputs.renderHeight = renderHeight;
    inputs.temporal = settings.auroraProbeTemporal;
    inputs.alpha = settings.auroraProbeAlpha;
    inputs.surfaceCache = settings.auroraSurfaceCache;
    screenProbes->RecordProbes(CurrentFramePass(*this), inputs);
}

// Runs after CreateAuroraScreenProbes, because CreateUpsample refuses to start without the probe
// image and its sampler. The new view is then written to two descriptor sets, the environment's
// and the sky's, and DestroyAuroraProbeUpsample has to undo the second.
bool Renderer::CreateAuroraProbeUpsample() {
    if (!device) {
        return false;
    }
    if (!screenProbes->CreateUpsample(MakeFramePassSetup(*this), renderWidth, renderHeight, DepthFrameTarget(*this),
                                      vk->environmentPlaceholders)) {
        return false;
    }
    vk->environmentImages.probeUpsample = SampledImage{screenProbes->Upsample().view, screenProbes->UpsampleSampler()};
    WriteProbeUpsampleDescriptor();
    WriteProbeUpsampleSkyDescriptor();
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "Aurora probe upsample ready ({}x{} RGBA16F, {} KB)",
              renderWidth, renderHeight, screenProbes->UpsampleBytes() / 1024);
    return true;
}

void Renderer::DestroyAuroraProbeUpsample() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    // The scene shader's binding must not keep a destroyed view: the sky
    // view stands in, as it did before the upsample existed.
    if (screenProbes->Upsample().view != VK_NULL_HANDLE && vk->skySet != VK_NULL_HANDLE &&
        atmosphere->SkyViewLut().view != VK_NULL_HANDLE && atmosphere->Sampler() != VK_NULL_HANDLE) {
        WriteImageBinding(vkDevice, vk->skySet, 3, atmosphere->SkyViewLut().view, atmosphere->Sampler(),
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    // The placeholders go along because the probe sets may outlive the upsample, and their depth
    // binding has to be pointed at something else.
    screenProbes->DestroyUpsample(vkDevice, vk->environmentPlaceholders);
    vk->environmentImages.probeUpsample = SampledImage{};
}

// Recorded after the probes in the same command buffer, so that it spreads this frame's values. It
// does not depend on the probe dispatch having happened: when that was skipped, it filters
// whatever the probe image still holds.
void Renderer::DispatchAuroraProbeUpsample() {
    if (!settings.auroraUpsample) {
        return;
    }
    screenProbes->RecordUpsample(CurrentFramePass(*this), settings.auroraUpsampleSigma);
}

}  // namespace kavo::rhi
