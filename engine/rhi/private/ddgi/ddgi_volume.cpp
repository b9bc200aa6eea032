// The probe volume's objects: their creation from the device and the
// renderer's shader code and effect pools, the writes of their sets, the
// reset of the atlases and the release of it all.

#include "engine/rhi/private/ddgi/ddgi_volume.h"

#include <array>
#include <initializer_list>

#include "engine/core/log.h"
#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Missing shader code gives null without calling the device, which callers treat like a failed
// creation.
std::unique_ptr<vulkan::VulkanShaderModule> MakeDDGIComputeModule(vulkan::VulkanDevice& device,
                                                                  std::span<const std::uint32_t> code) {
    if (code.empty()) {
        return nullptr;
    }
    return device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
}

// Builds one compute pass in the order its parts depend on each other: module, set layout,
// pipeline. The results go straight into the caller's members, so after a failure the module and
// layout made so far stay there until Destroy releases them. A type's position in the bindings
// list is the binding number the set writers use.
bool MakeDDGIComputePass(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
                         std::initializer_list<VkDescriptorType> bindings,
                         std::unique_ptr<vulkan::VulkanShaderModule>& shader, VkDescriptorSetLayout& layout,
                         std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline) {
    shader = MakeDDGIComputeModule(device, code);
    if (!shader) {
        return false;
    }
    layout = CreateEffectSetLayout(device.GetDevice(), bindings, VK_SHADER_STAGE_COMPUTE_BIT);
    if (layout == VK_NULL_HANDLE) {
        return false;
    }
    pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(&device, shader.get(), {layout})) {
        // Drops the object that failed to initialize, so a pipeline pointer that isn't null means
        // a usable pipeline.
        pipeline.reset();
        return false;
    }
    return true;
}

// One set of the layout from the renderer's effect pools; null on failure.
// The sets are never freed one by one: they go back with their pool.
VkDescriptorSet AllocateDDGISet(const FramePassSetup& setup, VkDescriptorSetLayout layout) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // The null test lets a layout that was never made come out as a null set, which the callers
    // already check for. The pool reported back isn't kept, since nothing here frees a single set.
    if (layout == VK_NULL_HANDLE || !setup.allocateSet(layout, set, pool)) {
        return VK_NULL_HANDLE;
    }
    return set;
}

// Storage images are written without a sampler, combined image samplers with one; the set writers
// below pass VK_NULL_HANDLE or m_sampler to match.
constexpr VkDescriptorType kDDGIStorage = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
constexpr VkDescriptorType kDDGISampled = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

}  // namespace

DDGIVolume::DDGIVolume() = default;
DDGIVolume::~DDGIVolume() = default;

// Checks everything it borrows before making anything, then builds images, trace pipeline, sets
// and compute passes in turn. A false return from a later step leaves the finished parts in the
// members, so Destroy has to follow. m_ready is set only when every object exists.
bool DDGIVolume::Create(const FramePassSetup& setup, const DDGIDiffuseGI& gi, const DDGISceneViews& views) {
    vulkan::VulkanDevice& device = setup.device;
    // Tests the loaded entry point as well as the capability, because the trace pipeline can't be
    // created without that function.
    if (!device.GetCaps().rayTracing || device.GetEntryPoints().createRayTracingPipelines == nullptr) {
        return false;
    }
    if (!gi.ready || gi.pipelineLayout == VK_NULL_HANDLE || gi.setLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: RT GI not ready — skipping");
        return false;
    }
    if (views.sceneDepth == VK_NULL_HANDLE || views.sceneNormal == VK_NULL_HANDLE ||
        views.skyViewLut == VK_NULL_HANDLE || gi.image.view == VK_NULL_HANDLE) {
        return false;
    }
    // The sampling shader votes across its subgroup; a pipeline using that
    // on a device without it is invalid, not merely slow.
    if (!device.GetCaps().computeSubgroupVote) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: no subgroup vote in compute shaders — skipping");
        return false;
    }
    // Sampler and images, cleared to zero and left in GENERAL.
    if (!CreateImages(device)) {
        return false;
    }
    // New images start in the UNDEFINED layout, hence true. The descriptor writes name GENERAL for
    // them, so this transition has to come before any shader use.
    ClearImages(device, true);

    // The probe trace on the diffuse GI's layout: its miss and closest-hit
    // shaders shade the probe rays as they shade the per-pixel ones.
    const RTEffectShaders shaders = DiffuseGIRayShaders(setup.shaderCode, "ddgi_probe_trace.rgen");
    if (!CreateRTEffectPipeline(device, shaders, gi.pipelineLayout, kMaxRecursionDepth,
                                "DDGI: probe pipeline create failed", m_tracePipeline)) {
        return false;
    }
    // The set must come from the diffuse GI's set layout, because the trace pipeline was created
    // on that effect's pipeline layout and only a compatible set can be bound to it.
    m_traceSet = AllocateDDGISet(setup, gi.setLayout);
    if (m_traceSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: probe descriptor alloc failed");
        return false;
    }
    DDGIComputeShaders compute;
    compute.blend = setup.shaderCode("ddgi_blend.comp");
    compute.relocation = setup.shaderCode("ddgi_relocate.comp");
    compute.sampling = setup.shaderCode("ddgi_sample.comp");
    // Code that wasn't found arrives as an empty span and fails inside, in MakeDDGIComputeModule.
    if (!CreateComputePasses(device, compute)) {
        return false;
    }
    if (!AllocateComputeSets(setup)) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: compute descriptor alloc failed");
        return false;
    }
    m_ready = true;
    WriteDescriptors(device.GetDevice(), gi, views);
    Log(LogLevel::Info, kLogCategory, "DDGI ready ({} probes, {} rays/probe, {}x{} atlas)", DDGIGrid::kProbeCount,
        DDGIGrid::kRaysPerProbe, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight);
    return true;
}

// Points all four sets at the current views. The trace and sampling writers return false and leave
// their set as it was when a view they need is null; that is accepted here, and a later call with
// complete views fills them in. Unless the layouts permit it, Vulkan forbids updating a set that
// pending GPU work still uses.
void DDGIVolume::WriteDescriptors(VkDevice device, const DDGIDiffuseGI& gi, const DDGISceneViews& views) const {
    WriteVolumeSets(device);
    DDGITraceInputs trace;
    trace.tlas = views.tlas;
    trace.sceneNormal = views.sceneNormal;
    trace.skyViewLut = views.skyViewLut;
    (void)WriteTraceSet(device, trace);
    DDGISamplingTargets targets;
    targets.giImage = gi.image.view;
    targets.sceneDepth = views.sceneDepth;
    targets.sceneNormal = views.sceneNormal;
    targets.glossyImage = views.glossyImage;
    (void)WriteSamplingSet(device, targets);
}

void DDGIVolume::RewriteDescriptors(VkDevice device, const DDGIDiffuseGI& gi, const DDGISceneViews& views,
                                    SceneEffectState& effects) const {
    // Needs both the volume's irradiance atlas and the reflection image, so the flag turns false
    // when a resize or setting leaves the glossy image null, even though the sets are still
    // written.
    effects.ddgiResourcesPresent = m_irradiance.view != VK_NULL_HANDLE && views.glossyImage != VK_NULL_HANDLE;
    WriteDescriptors(device, gi, views);
}

// Resets the volume to its state after Create without remaking any object. The frame counter
// restarts in every case; the images are cleared only when there is a device and a ready volume.
void DDGIVolume::ClearHistory(vulkan::VulkanDevice* device) {
    m_frameCounter = 0;
    if (device == nullptr || !m_ready) {
        return;
    }
    // Frames in flight may still trace into or sample from the volume.
    device->WaitIdle();
    // The images have been in GENERAL since Create, so that is the old layout to name here.
    ClearImages(*device, false);
}

// True only when all five images have a view; a single missing one gives false.
bool DDGIVolume::HasImages() const {
    for (const OwnedImage* image : {&m_rayData, &m_irradiance, &m_depth, &m_probeOffsets, &m_radiance}) {
        if (image->view == VK_NULL_HANDLE) {
            return false;
        }
    }
    return true;
}

// Can run again on a volume that has images: the sampler is kept, while each image is destroyed
// and made anew. Views change with that, so the sets must be written afterwards, and the new
// images need ClearImages with fromUndefined.
bool DDGIVolume::CreateImages(vulkan::VulkanDevice& device) {
    const VkDevice vkDevice = device.GetDevice();
    if (m_sampler == VK_NULL_HANDLE) {
        m_sampler = CreateRTEffectSampler(vkDevice);
        if (m_sampler == VK_NULL_HANDLE) {
            return false;
        }
    }
    struct ImageSpec {
        OwnedImage* image;
        std::uint32_t width;
        std::uint32_t height;
        const char* name;
    };
    // Ray data has a column per ray and a row per probe, 64 x 256. Probe offsets take one texel
    // per probe, 256 x 1. Radiance uses the irradiance atlas's size, so the same tile arithmetic
    // serves both.
    const std::array<ImageSpec, 5> specs = {{
        {&m_rayData, DDGIGrid::kRaysPerProbe, DDGIGrid::kProbeCount, "DDGIRayData"},
        {&m_irradiance, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, "DDGIIrradiance"},
        {&m_depth, DDGIGrid::kDepthWidth, DDGIGrid::kDepthHeight, "DDGIDepth"},
        {&m_probeOffsets, DDGIGrid::kProbeCount, 1, "DDGIProbeOffsets"},
        {&m_radiance, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight, "DDGIRadiance"},
    }};
    for (const ImageSpec& spec : specs) {
        DestroyOwnedImage(vkDevice, *spec.image);
        OwnedImageDesc desc;
        desc.format = kFormat;
        desc.extent = {spec.width, spec.height, 1};
        // A copy source as well, so that the atlases can be read back.
        desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_STORAGE_BIT;
        desc.debugName = spec.name;
        *spec.image = CreateOwnedImage(device, desc);
        // A partly created image is already stored in its member at this point, so Destroy can
        // release whichever of its handles exist.
        if (spec.image->image == VK_NULL_HANDLE || spec.image->memory == VK_NULL_HANDLE ||
            spec.image->view == VK_NULL_HANDLE) {
            return false;
        }
    }
    return true;
}

// Zeroes the five images and leaves them in GENERAL. fromUndefined says which layout they are in
// now: true right after creation, false once they have been cleared before. Only image contents
// change, which is why the method can be const.
void DDGIVolume::ClearImages(vulkan::VulkanDevice& device, bool fromUndefined) const {
    const std::array<const OwnedImage*, 5> images = {&m_rayData, &m_irradiance, &m_depth, &m_probeOffsets,
                                                     &m_radiance};
    // All five are checked before recording starts, so the clear covers either the whole volume or
    // nothing.
    for (const OwnedImage* image : images) {
        if (image->image == VK_NULL_HANDLE) {
            return;
        }
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    // These are the stages that use the images after the clear. The ray-tracing stage bit is valid
    // only on a device with that feature, so it is added conditionally.
    VkPipelineStageFlags users = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    if (device.GetCaps().rayTracing) {
        users |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    }
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const OwnedImage* image : images) {
        ImageLayoutTransition(image->image, oneShot.Get())
            .RecordClear(fromUndefined ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                         zero, users);
    }
    // Blocks until the GPU has finished, so on return the images can be used without further
    // synchronization by the caller.
    oneShot.SubmitAndWait();
}

// The && chain stops at the first pass that fails and keeps the earlier ones for Destroy. Each
// type list must match its set writer: blend and relocation in WriteVolumeSets, sampling's eight
// bindings in WriteSamplingSet, where 1, 5 and 7 are storage images.
bool DDGIVolume::CreateComputePasses(vulkan::VulkanDevice& device, const DDGIComputeShaders& shaders) {
    return MakeDDGIComputePass(device, shaders.blend, {kDDGIStorage, kDDGIStorage, kDDGIStorage, kDDGIStorage},
                               m_blendShader, m_blendSetLayout, m_blendPipeline) &&
           MakeDDGIComputePass(device, shaders.relocation, {kDDGIStorage, kDDGIStorage}, m_relocationShader,
                               m_relocationSetLayout, m_relocationPipeline) &&
           MakeDDGIComputePass(device, shaders.sampling,
                               {kDDGISampled, kDDGIStorage, kDDGISampled, kDDGISampled, kDDGISampled, kDDGIStorage,
                                kDDGISampled, kDDGIStorage},
                               m_samplingShader, m_samplingSetLayout, m_samplingPipeline);
}

// Tries all three allocations before judging them. If one fails, the others aren't handed back
// singly; they stay with their pool.
bool DDGIVolume::AllocateComputeSets(const FramePassSetup& setup) {
    m_blendSet = AllocateDDGISet(setup, m_blendSetLayout);
    m_relocationSet = AllocateDDGISet(setup, m_relocationSetLayout);
    m_samplingSet = AllocateDDGISet(setup, m_samplingSetLayout);
    return m_blendSet != VK_NULL_HANDLE && m_relocationSet != VK_NULL_HANDLE && m_samplingSet != VK_NULL_HANDLE;
}

// Writes the two sets that name only the volume's own images, so their contents change only when
// CreateImages has run again. The ray data is binding 0 in both.
void DDGIVolume::WriteVolumeSets(VkDevice device) const {
    const VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
    WriteEffectImage(device, m_blendSet, 0, m_rayData.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, m_blendSet, 1, m_irradiance.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, m_blendSet, 2, m_depth.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, m_blendSet, 3, m_radiance.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, m_relocationSet, 0, m_rayData.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, m_relocationSet, 1, m_probeOffsets.view, VK_NULL_HANDLE, general);
}

// Returns false before the first write if a required view is missing, so the set is never half
// updated. The irradiance view stands for the volume's other images too, because Create allocates
// this set only after CreateImages has made all five.
bool DDGIVolume::WriteSamplingSet(VkDevice device, const DDGISamplingTargets& targets) const {
    if (m_samplingSet == VK_NULL_HANDLE || m_sampler == VK_NULL_HANDLE || targets.giImage == VK_NULL_HANDLE ||
        targets.sceneDepth == VK_NULL_HANDLE || targets.sceneNormal == VK_NULL_HANDLE ||
        m_irradiance.view == VK_NULL_HANDLE) {
        return false;
    }
    const VkDescriptorSet set = m_samplingSet;
    const VkImageLayout general = VK_IMAGE_LAYOUT_GENERAL;
    // The atlases are sampled in GENERAL because the other passes bind the same images as storage;
    // the scene's depth and normal are named in read-only layouts and must be in them when the
    // pass runs.
    WriteEffectImage(device, set, 0, m_irradiance.view, m_sampler, general);
    WriteEffectImage(device, set, 1, targets.giImage, VK_NULL_HANDLE, general);
    WriteEffectImage(device, set, 2, targets.sceneDepth, m_sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 3, targets.sceneNormal, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 4, m_depth.view, m_sampler, general);
    WriteEffectImage(device, set, 5, m_probeOffsets.view, VK_NULL_HANDLE, general);
    WriteEffectImage(device, set, 6, m_radiance.view, m_sampler, general);
    // Binding 7 needs a valid view even without a reflection image, so the radiance atlas fills it
    // and is then bound twice, at 6 and 7. RewriteDescriptors reports ddgiResourcesPresent as
    // false in that case.
    const VkImageView glossy = targets.glossyImage != VK_NULL_HANDLE ? targets.glossyImage : m_radiance.view;
    WriteEffectImage(device, set, 7, glossy, VK_NULL_HANDLE, general);
    return true;
}

// Fills a set whose layout belongs to the diffuse GI, so the binding numbers and types are
// dictated by that effect. That is why the probe offsets come with a sampler here but as a plain
// storage image in the relocation and sampling sets.
bool DDGIVolume::WriteTraceSet(VkDevice device, const DDGITraceInputs& inputs) const {
    if (m_traceSet == VK_NULL_HANDLE || inputs.tlas == VK_NULL_HANDLE || inputs.sceneNormal == VK_NULL_HANDLE ||
        inputs.skyViewLut == VK_NULL_HANDLE || m_sampler == VK_NULL_HANDLE) {
        return false;
    }
    const VkDescriptorSet set = m_traceSet;
    WriteAccelerationStructureBinding(device, set, 0, inputs.tlas);
    WriteEffectImage(device, set, 1, m_rayData.view, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
    WriteEffectImage(device, set, 2, m_probeOffsets.view, m_sampler, VK_IMAGE_LAYOUT_GENERAL);
    WriteEffectImage(device, set, 3, inputs.sceneNormal, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    WriteEffectImage(device, set, 4, inputs.skyViewLut, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return true;
}

// Releases what the volume owns and nothing borrowed: the trace pipeline's layout and set layout
// stay with the diffuse GI. Unlike ClearHistory it doesn't wait for the device, so the GPU must
// have finished with these objects.
void DDGIVolume::Destroy(VkDevice device) {
    DestroyRTEffectPipeline(device, m_tracePipeline);
    m_blendPipeline.reset();
    m_relocationPipeline.reset();
    m_samplingPipeline.reset();
    m_blendShader.reset();
    m_relocationShader.reset();
    m_samplingShader.reset();
    for (VkDescriptorSetLayout* layout : {&m_blendSetLayout, &m_relocationSetLayout, &m_samplingSetLayout}) {
        DestroySetLayout(device, *layout);
    }
    for (OwnedImage* image : {&m_rayData, &m_irradiance, &m_depth, &m_probeOffsets, &m_radiance}) {
        DestroyOwnedImage(device, *image);
    }
    DestroySampler(device, m_sampler);
    // The sets return with their pool, so forgetting them is enough; with null handles
    // WriteTraceSet and WriteSamplingSet refuse to write.
    m_traceSet = VK_NULL_HANDLE;
    m_blendSet = VK_NULL_HANDLE;
    m_relocationSet = VK_NULL_HANDLE;
    m_samplingSet = VK_NULL_HANDLE;
    // From here ClearHistory resets only the counter, until Create succeeds again.
    m_ready = false;
    m_frameCounter = 0;
}

}  // namespace kavo::rhi
