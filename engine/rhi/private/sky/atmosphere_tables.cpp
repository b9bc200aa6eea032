/*
 * Makes, fills and refreshes the four atmosphere look-up tables with compute passes. Create
 * computes the transmittance table and then the multi-scattering table, which samples it, in one
 * blocking submission; the sky-view and aerial tables are only allocated there and are filled
 * later by RecordSkyView and RecordAerial in the frame's command buffer. Those two skip the
 * dispatch while their inputs stay close enough to the remembered ones. First-use flags track
 * whether an image still has an undefined layout, and the remembered sun strength and the held
 * flag track whether its contents are current. Between dispatches the tables rest in the
 * shader-read-only layout.
 */
#include "engine/rhi/private/sky/atmosphere_tables.h"

#include <initializer_list>
#include <span>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/sky/atmosphere_params.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;
using vulkan::RGAccess;

// Half floats hold values above 1, and Vulkan requires this format to support both storage and
// sampled use.
constexpr VkFormat kLutFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
// Transfer source lets tools and tests read a table back.
constexpr VkImageUsageFlags kLutUsage =
    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

// The depth picks the image kind: a depth of 1 gives a 2D image and view, while the aerial table's
// 32 gives a 3D image and view.
OwnedImageDesc LutDesc(std::uint32_t width, std::uint32_t height, std::uint32_t depth, const char* name) {
    OwnedImageDesc desc;
    desc.type = depth > 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    desc.viewType = depth > 1 ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
    desc.format = kLutFormat;
    desc.extent = {width, height, depth};
    desc.usage = kLutUsage;
    desc.debugName = name;
    return desc;
}

// Writes a compute set: binding 0 the storage image (general layout), then
// each sampled table in order (shader-read-only) through the atmosphere sampler.
void WriteComputeSet(VkDevice device, VkDescriptorSet set, VkImageView storage, VkSampler sampler,
                     std::initializer_list<VkImageView> sampled) {
    // A set that could not be allocated is skipped here, so callers may pass the result of
    // allocateSet unchecked.
    if (set == VK_NULL_HANDLE) {
        return;
    }
    WriteStorageImageBinding(device, set, 0, storage);
    std::uint32_t binding = 1;
    for (VkImageView view : sampled) {
        // Sampled views take bindings 1, 2 and so on in list order. For the sky-view pass
        // {transmittance, multi-scatter} lands on bindings 1 and 2, so the list order must match
        // the shader and the layout.
        WriteImageBinding(device, set, binding++, view, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

// One compute table pass: shader, set layout, pipeline and set.
struct LutStep {
    // The step has no destructor for its raw layout: it must end in either DestroyLutStep or
    // KeepStep.
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> pipeline;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

// Makes a table pass's shader module and pipeline from code over its set
// layout; both outputs are left untouched unless both can be made.
bool BuildLutPipeline(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code, const char* shaderName,
                      VkDescriptorSetLayout layout, std::unique_ptr<vulkan::VulkanShaderModule>& shaderOut,
                      std::unique_ptr<vulkan::VulkanComputePipeline>& pipelineOut) {
    // Empty code never reaches the device; it takes the same error path as a module that fails to
    // build. The length is passed in bytes, although the code is a span of 32-bit words.
    auto shader =
        code.empty() ? nullptr : device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!shader) {
        core::Log(core::LogLevel::Error, kLogCategory, "Atmosphere shader {} unavailable", shaderName);
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    // A layout that failed to be created is caught here, so BuildLutStep need not test it
    // separately.
    if (layout == VK_NULL_HANDLE || !pipeline->Initialize(&device, shader.get(), {layout})) {
        return false;
    }
    // On a rebuild these moves destroy the previous shader and pipeline, so the GPU must have
    // finished with them before this is called.
    shaderOut = std::move(shader);
    pipelineOut = std::move(pipeline);
    return true;
}

// Makes the shader, layout and pipeline of a step. False when the shader or
// the pipeline cannot be made; a failed pipeline takes its layout with it.
bool BuildLutStep(vulkan::VulkanDevice& device,
                  const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet,
                  std::span<const std::uint32_t> code, const char* shaderName,
                  std::initializer_list<VkDescriptorType> bindings, LutStep& step) {
    // The types are listed in binding order, storage image first, to agree with the order in which
    // WriteComputeSet fills the set.
    step.layout = CreateEffectSetLayout(device.GetDevice(), bindings, VK_SHADER_STAGE_COMPUTE_BIT);
    if (!BuildLutPipeline(device, code, shaderName, step.layout, step.shader, step.pipeline)) {
        Release(device.GetDevice(), step.layout, vkDestroyDescriptorSetLayout);
        return false;
    }
    // The set is allocated last, so a step that fails takes nothing from the pool. A null set does
    // not fail the step; the code that writes or records with it checks for that.
    step.set = allocateSet(step.layout);
    return true;
}

// Frees a step that is not kept. Its dispatches must have finished executing, since the pipeline
// goes at once.
void DestroyLutStep(VkDevice device, LutStep& step) {
    step.pipeline.reset();
    Release(device, step.layout, vkDestroyDescriptorSetLayout);
    step.shader.reset();
    step.set = VK_NULL_HANDLE;  // returned with the pool
}

// A barrier recorder that widens the destination of the graph's barrier to
// extra shader stages, so a table's writes are visible to every later reader
// of the frame and not only to the fragment stage the access names.
vulkan::RGBarrierRecorder WidenReaders(VkPipelineStageFlags extraStages) {
    // Captured by value, because the graph calls the recorder during Execute, after WidenReaders
    // has returned.
    return [extraStages](VkCommandBuffer commands, const vulkan::RGBarrier& barrier) {
        // Only the destination stages grow; the access masks and layouts are the graph's own. The
        // extra stages therefore get the same kind of access as the fragment stage, which is a
        // sampled read.
        vkCmdPipelineBarrier(commands, barrier.srcStages, barrier.dstStages | extraStages, 0,
                             barrier.hasMemoryBarrier ? 1 : 0,
                             barrier.hasMemoryBarrier ? &barrier.memoryBarrier : nullptr, 0, nullptr,
                             static_cast<std::uint32_t>(barrier.imageBarriers.size()), barrier.imageBarriers.data());
    };
}

// Records: image -> storage (general), the dispatch, image -> shader-read-only
// readable by fragment shaders and extraReaders. importLayout/importAccess
// give the image's state before.
void RecordLutDispatch(VkCommandBuffer commands, const char* importName, const char* toStorage, const char* toSampled,
                       VkImage image, VkImageLayout importLayout, RGAccess importAccess,
                       VkPipelineStageFlags extraReaders, const vulkan::VulkanComputePipeline& pipeline,
                       VkDescriptorSet set, const void* push, std::uint32_t pushBytes, std::uint32_t groupsX,
                       std::uint32_t groupsY, std::uint32_t groupsZ, const char* sampledImportName) {
    {
        // The transitions use two separate graphs because the bind and dispatch between them are
        // recorded straight into the command buffer, outside any graph.
        vulkan::RenderGraph graph;
        const std::uint32_t id =
            graph.ImportImage(importName, image, VK_IMAGE_ASPECT_COLOR_BIT, importLayout, importAccess);
        graph.AddPass(toStorage, {{id, RGAccess::ComputeStorageImage}}, {});
        graph.Execute(commands);
    }
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
    // Vulkan does not allow a push of zero bytes. The transmittance and multi-scattering passes
    // have no push constants and pass nullptr and 0.
    if (pushBytes > 0) {
        vkCmdPushConstants(commands, pipeline.GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, pushBytes, push);
    }
    vkCmdDispatch(commands, groupsX, groupsY, groupsZ);
    // With no extra readers the graph records its barriers itself and only the fragment stage is
    // covered, as for the aerial volume.
    vulkan::RenderGraph graph =
        extraReaders != 0 ? vulkan::RenderGraph(WidenReaders(extraReaders)) : vulkan::RenderGraph();
    // The second import must state exactly what the first graph left behind, general layout with
    // compute storage access, so that the barrier waits for the dispatch's writes.
    const std::uint32_t id = graph.ImportImage(sampledImportName, image, VK_IMAGE_ASPECT_COLOR_BIT,
                                               VK_IMAGE_LAYOUT_GENERAL, RGAccess::ComputeStorageImage);
    graph.AddPass(toSampled, {{id, RGAccess::FragmentSampled}}, {});
    graph.Execute(commands);
}

// Work groups covering a texel count.
std::uint32_t Groups(std::uint32_t texels) {
    // Rounds up so that a partly filled group still covers the last texels: 108 texels give (108 +
    // 7) / 8 = 14 groups, which reach 112, while 256 divides evenly into 32.
    return (texels + kAtmosphereGroupSize - 1) / kAtmosphereGroupSize;
}

// Keeps a LutStep in the kept members after creation.
void KeepStep(LutStep& step, std::unique_ptr<vulkan::VulkanShaderModule>& shader, VkDescriptorSetLayout& layout,
              std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline, VkDescriptorSet& set) {
    // The layout is a raw handle and is simply overwritten, so the kept member must not own one
    // already; Destroy has to run before tables are created a second time.
    shader = std::move(step.shader);
    layout = step.layout;
    pipeline = std::move(step.pipeline);
    set = step.set;
    // Emptying the step leaves one owner. A later DestroyLutStep on it, as in the creation scope,
    // finds nothing to free.
    step = LutStep{};
}

}  // namespace

// Constructor and destructor are defined here, where the shader and pipeline types held by
// unique_ptr are complete.
AtmosphereTables::AtmosphereTables() = default;
// The set layouts are raw handles and this destructor has no device to free them with, so Destroy
// must be called first.
AtmosphereTables::~AtmosphereTables() = default;

// Builds everything in dependency order. When it returns false, whatever was already stored in the
// members stays there for Destroy to release, while the creation scope cleans up the steps it
// still holds.
bool AtmosphereTables::Create(const FramePassSetup& setup,
                              const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();

    // The two creation-only passes and the one-shot recording. Whatever return
    // path is taken, work already recorded is submitted and waited for before
    // their pipelines go, so nothing is left executing or leaked.
    struct CreationScope {
        // Set right after the declaration, because the destructor needs it on each return path.
        VkDevice device = VK_NULL_HANDLE;
        std::unique_ptr<vulkan::OneTimeSubmit> oneShot;
        LutStep transmittance;
        LutStep multiScatter;
        ~CreationScope() {
            // Null before recording starts and again after the normal submission below, so the
            // work is not submitted a second time.
            if (oneShot) {
                oneShot->SubmitAndWait();
            }
            DestroyLutStep(device, transmittance);
            DestroyLutStep(device, multiScatter);
        }
    } scope;
    scope.device = vkDevice;

    // 1. Transmittance table and the shared sampler.
    m_transmittanceLut = CreateOwnedImage(
        device, LutDesc(kTransmittanceLutWidth, kTransmittanceLutHeight, 1, "AtmosphereTransmittanceLUT"));
    m_sampler =
        CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, 0.0f);
    const VkSampler sampler = m_sampler;

    // 2. Transmittance pass.
    if (!BuildLutStep(device, allocateSet, setup.shaderCode("atmosphere_transmittance.comp"),
                      "atmosphere_transmittance.comp", {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, scope.transmittance)) {
        return false;
    }
    WriteComputeSet(vkDevice, scope.transmittance.set, m_transmittanceLut.view, sampler, {});

    // 3-4. One-shot recording of the transmittance dispatch.
    scope.oneShot = std::make_unique<vulkan::OneTimeSubmit>(device);
    const VkCommandBuffer oneShot = scope.oneShot->Get();
    // The transmittance view is part of the condition for both dispatches, since the
    // multi-scattering pass samples that table.
    const bool canRecord = scope.oneShot->IsRecording() && m_transmittanceLut.view != VK_NULL_HANDLE;
    if (canRecord && scope.transmittance.set != VK_NULL_HANDLE) {
        // Undefined is the right starting layout for a new image, whose contents need not be kept.
        // The compute stage is added as a reader because the multi-scattering dispatch samples
        // this table later in the same command buffer; without it that dispatch would not wait for
        // these writes. The size gives 32 x 8 groups.
        RecordLutDispatch(oneShot, "atmoLUT", "atmoLUT.toStorage", "atmoLUT.toSampled", m_transmittanceLut.image,
                          VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          *scope.transmittance.pipeline, scope.transmittance.set, nullptr, 0,
                          Groups(kTransmittanceLutWidth), Groups(kTransmittanceLutHeight), 1, "atmoLUT");
    }

    // 5. Multi-scattering table and pass.
    m_multiScatterLut =
        CreateOwnedImage(device, LutDesc(kMultiScatterLutSize, kMultiScatterLutSize, 1, "AtmosphereMultiScatterLUT"));
    if (!BuildLutStep(
            device, allocateSet, setup.shaderCode("atmosphere_multiscatter.comp"), "atmosphere_multiscatter.comp",
            {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, scope.multiScatter)) {
        return false;
    }
    WriteComputeSet(vkDevice, scope.multiScatter.set, m_multiScatterLut.view, sampler, {m_transmittanceLut.view});
    // Recorded after the transmittance dispatch into the same command buffer, so one submission
    // fills both tables in the order they depend on each other.
    if (canRecord && m_multiScatterLut.view != VK_NULL_HANDLE && scope.multiScatter.set != VK_NULL_HANDLE) {
        RecordLutDispatch(oneShot, "atmoMSLUT", "atmoMSLUT.toStorage", "atmoMSLUT.toSampled", m_multiScatterLut.image,
                          VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          *scope.multiScatter.pipeline, scope.multiScatter.set, nullptr, 0,
                          Groups(kMultiScatterLutSize), Groups(kMultiScatterLutSize), 1, "atmoMSLUT");
    }

    // 6. Both tables are complete before anything else uses them.
    scope.oneShot->SubmitAndWait();
    // Dropping the recorder tells the scope's destructor that the submission is already done.
    scope.oneShot.reset();

    // 7. Sky-view table and its kept pass.
    m_skyViewLut = CreateOwnedImage(device, LutDesc(kSkyViewLutWidth, kSkyViewLutHeight, 1, "AtmosphereSkyViewLUT"));
    {
        LutStep step;
        const bool built =
            BuildLutStep(device, allocateSet, setup.shaderCode("atmosphere_sky_view.comp"), "atmosphere_sky_view.comp",
                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                          VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                         step);
        // Kept before the result is checked, because the local step would not free its layout.
        // After a failed build the kept pipeline is null, and RecordSkyView then does nothing.
        KeepStep(step, m_skyViewShader, m_skyViewSetLayout, m_skyViewPipeline, m_skyViewSet);
        if (!built) {
            return false;
        }
        WriteComputeSet(vkDevice, m_skyViewSet, m_skyViewLut.view, sampler,
                        {m_transmittanceLut.view, m_multiScatterLut.view});
    }

    // 8. Aerial-perspective volume and its kept pass.
    m_aerialLut =
        CreateOwnedImage(device, LutDesc(kAerialLutSize, kAerialLutSize, kAerialLutSize, "AtmosphereAerialLUT"));
    {
        LutStep step;
        const bool built =
            BuildLutStep(device, allocateSet, setup.shaderCode("atmosphere_aerial.comp"), "atmosphere_aerial.comp",
                         {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, step);
        // Same order as for the sky view: the members take ownership first, then the result is
        // checked.
        KeepStep(step, m_aerialShader, m_aerialSetLayout, m_aerialPipeline, m_aerialSet);
        if (!built) {
            return false;
        }
        // The volume samples the transmittance table but not the multi-scattering one, so its
        // layout has a single sampled binding.
        WriteComputeSet(vkDevice, m_aerialSet, m_aerialLut.view, sampler, {m_transmittanceLut.view});
    }

    // 9. The two table passes are kept for a shader reload to run again.
    KeepStep(scope.transmittance, m_transmittanceShader, m_transmittanceSetLayout, m_transmittancePipeline,
             m_transmittanceSet);
    // The steps leave the scope only once both view passes exist. An earlier return lets the scope
    // destroy them; after this its destructor finds them empty.
    KeepStep(scope.multiScatter, m_multiScatterShader, m_multiScatterSetLayout, m_multiScatterPipeline,
             m_multiScatterSet);

    // 10. The sky-draw set.
    m_skyDrawSetLayout =
        CreateEffectSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER}, VK_SHADER_STAGE_FRAGMENT_BIT);
    // This set is for a fragment shader, unlike the compute sets above, and has the sky-view table
    // as its one binding.
    m_skyDrawSet = allocateSet(m_skyDrawSetLayout);
    WriteSkyView(vkDevice, m_skyDrawSet, {0u});
    return true;
}

// Points the given bindings of a set at the sky-view table, so other passes can read it through
// their own sets. It writes nothing while the set, sampler or table is missing. The descriptors
// name the read-only layout, which the image must have by the time the set is used.
void AtmosphereTables::WriteSkyView(VkDevice device, VkDescriptorSet set,
                                    std::initializer_list<std::uint32_t> bindings) const {
    if (set == VK_NULL_HANDLE || m_sampler == VK_NULL_HANDLE || m_skyViewLut.view == VK_NULL_HANDLE) {
        return;
    }
    for (std::uint32_t binding : bindings) {
        WriteImageBinding(device, set, binding, m_skyViewLut.view, m_sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

// Swaps in new sky-view and aerial pipelines over the existing set layouts, so the sets already
// written stay compatible and need no update. The old pipelines are destroyed on success, so the
// GPU must not be using them.
bool AtmosphereTables::RebuildViewPipelines(const FramePassSetup& setup) {
    // Both builds are tried even if the first fails. A failed one keeps its old pipeline and its
    // table's state, and only the return value reports it.
    const bool skyView =
        BuildLutPipeline(setup.device, setup.shaderCode("atmosphere_sky_view.comp"), "atmosphere_sky_view.comp",
                         m_skyViewSetLayout, m_skyViewShader, m_skyViewPipeline);
    const bool aerial = BuildLutPipeline(setup.device, setup.shaderCode("atmosphere_aerial.comp"),
                                         "atmosphere_aerial.comp", m_aerialSetLayout, m_aerialShader, m_aerialPipeline);
    // Before first use the table is computed whatever the last sun was, so there is nothing to
    // reset. Afterwards a last strength of -1 forces it: against a new strength of 60 the
    // difference is 61, and even against 0 it is 1, both far above the 0.01 tolerance.
    if (skyView && !m_skyViewFirstUse) {
        // The table is otherwise recomputed only when the sun moves: make the
        // next frame fill it with the new code.
        m_skyViewLastSunStrength = -1.0f;
    }
    if (aerial) {
        // Likewise the aerial table, kept while camera and sun stay.
        m_aerialHeld = false;
    }
    return skyView && aerial;
}

// Rebuilds the two creation-time passes and computes their tables again in the same images. Views
// and descriptor sets therefore stay valid for the passes that read them.
bool AtmosphereTables::RebuildTables(const FramePassSetup& setup) {
    // Both passes must have been kept by a completed Create; the dispatches below dereference
    // these pipelines.
    if (!m_transmittancePipeline || !m_multiScatterPipeline || m_transmittanceSet == VK_NULL_HANDLE ||
        m_multiScatterSet == VK_NULL_HANDLE) {
        return false;
    }
    // The second build is not tried when the first fails. Returning here records nothing, so both
    // tables keep their present contents.
    if (!BuildLutPipeline(setup.device, setup.shaderCode("atmosphere_transmittance.comp"),
                          "atmosphere_transmittance.comp", m_transmittanceSetLayout, m_transmittanceShader,
                          m_transmittancePipeline) ||
        !BuildLutPipeline(setup.device, setup.shaderCode("atmosphere_multiscatter.comp"),
                          "atmosphere_multiscatter.comp", m_multiScatterSetLayout, m_multiScatterShader,
                          m_multiScatterPipeline)) {
        return false;
    }
    // Both tables are read by every later pass; the caller has waited for the
    // device, so they are refilled in place with one submission.
    vulkan::OneTimeSubmit oneShot(setup.device);
    if (!oneShot.IsRecording()) {
        return false;
    }
    const VkCommandBuffer commands = oneShot.Get();
    // Unlike in Create, the image already rests in the read-only layout, so that is the state to
    // import. Transmittance goes first again, with compute as a reader, because the next dispatch
    // samples the new result.
    RecordLutDispatch(commands, "atmoLUT", "atmoLUT.toStorage", "atmoLUT.toSampled", m_transmittanceLut.image,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, RGAccess::FragmentSampled,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, *m_transmittancePipeline, m_transmittanceSet, nullptr, 0,
                      Groups(kTransmittanceLutWidth), Groups(kTransmittanceLutHeight), 1, "atmoLUT");
    RecordLutDispatch(commands, "atmoMSLUT", "atmoMSLUT.toStorage", "atmoMSLUT.toSampled", m_multiScatterLut.image,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, RGAccess::FragmentSampled,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, *m_multiScatterPipeline, m_multiScatterSet, nullptr, 0,
                      Groups(kMultiScatterLutSize), Groups(kMultiScatterLutSize), 1, "atmoMSLUT");
    // Blocks until both tables are refilled; only then are the tables derived from them marked
    // stale.
    oneShot.SubmitAndWait();
    if (!m_skyViewFirstUse) {
        // The sky-view table is read from both, the aerial volume from the
        // transmittance table: both are made again with the new tables.
        m_skyViewLastSunStrength = -1.0f;
    }
    m_aerialHeld = false;
    return true;
}

// Records the sky-view dispatch if the sun has changed enough, otherwise nothing. The remembered
// state changes at recording time, so the command buffer must really be submitted for it to match
// the image.
void AtmosphereTables::RecordSkyView(VkCommandBuffer commands, const glm::vec3& sunDirection, float sunIntensity,
                                     bool rayTracing) {
    if (!m_skyViewPipeline || m_skyViewLut.image == VK_NULL_HANDLE || m_skyViewSet == VK_NULL_HANDLE ||
        commands == VK_NULL_HANDLE) {
        return;
    }
    const SkyViewSun sun = MakeAtmosphereSun(sunDirection, sunIntensity);
    // The comparison is with the sun the table was last computed for, not last frame's, so a slow
    // drift adds up until it passes the limit. With a last strength of 60 the tolerance is 0.6:
    // 60.5 keeps the table and 60.7 computes it again.
    const SkyViewSun last{m_skyViewLastSunDirection, m_skyViewLastSunStrength};
    if (!ShouldRecomputeSkyView(m_skyViewFirstUse, sun, last)) {
        return;
    }
    m_skyViewLastSunDirection = sun.direction;
    m_skyViewLastSunStrength = sun.strength;

    const SkyViewPushData push{glm::vec4(sun.direction, sun.strength)};
    // Later readers in the frame: the sky draw and the composite (fragment),
    // probe and surface-cache passes (compute) and ray-traced passes.
    VkPipelineStageFlags readers = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    // The ray tracing stage may be named in a barrier only when the device has that feature
    // enabled, so the caller says whether it applies.
    if (rayTracing) {
        readers |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    }
    // The first use starts from undefined; later ones start from the read-only layout that the
    // previous dispatch or RecordFirstUseTransitions left. The 192 x 108 table takes 24 x 14
    // groups.
    RecordLutDispatch(commands, "skyView.toStorage", "skyView.toStorage", "skyView.toSampled", m_skyViewLut.image,
                      m_skyViewFirstUse ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      m_skyViewFirstUse ? RGAccess::None : RGAccess::FragmentSampled, readers, *m_skyViewPipeline,
                      m_skyViewSet, &push, sizeof(push), Groups(kSkyViewLutWidth), Groups(kSkyViewLutHeight), 1,
                      "skyView.toSampled");
    // Cleared only after recording, because the import state above is chosen from this flag.
    m_skyViewFirstUse = false;
}

// Records the aerial volume's dispatch unless the table already holds the result for exactly these
// inputs. There is no tolerance as for the sky view: any camera movement that changes the push
// constants computes it again.
void AtmosphereTables::RecordAerial(VkCommandBuffer commands, const glm::mat4& viewProj,
                                    const glm::vec3& cameraPosition, const glm::vec3& sunDirection, float sunIntensity,
                                    float aerialMaxDistance, float aerialDensity) {
    if (!m_aerialPipeline || m_aerialLut.image == VK_NULL_HANDLE || m_aerialSet == VK_NULL_HANDLE ||
        commands == VK_NULL_HANDLE) {
        return;
    }
    // Uses the same sun conversion as the sky view, so both tables are computed for the same
    // normalized direction and scaled strength.
    const SkyViewSun sun = MakeAtmosphereSun(sunDirection, sunIntensity);
    const AerialPushData push = MakeAerialPushData(viewProj, cameraPosition, sun, aerialMaxDistance, aerialDensity);
    // A still camera under a still sun asks for the same volume every frame;
    // the table keeps it (it is read-only until its next dispatch).
    if (!ShouldRecomputeAerial(m_aerialHeld, push, m_aerialLastPush)) {
        return;
    }
    // Width and height are divided into groups of 8, giving 4 x 4, but the depth is passed
    // undivided: one layer of groups for each of the 32 slices.
    RecordLutDispatch(commands, "aerial.toStorage", "aerial.toStorage", "aerial.toSampled", m_aerialLut.image,
                      m_aerialFirstUse ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                      m_aerialFirstUse ? RGAccess::None : RGAccess::FragmentSampled, 0, *m_aerialPipeline, m_aerialSet,
                      &push, sizeof(push), Groups(kAerialLutSize), Groups(kAerialLutSize), kAerialLutSize,
                      "aerial.toSampled");
    m_aerialFirstUse = false;
    // The push constants are stored together with the held flag; the flag is what makes the next
    // comparison against them meaningful.
    m_aerialLastPush = push;
    m_aerialHeld = true;
}

// Brings tables that no dispatch has touched into the read-only layout, since sets that name them
// expect it. The contents stay undefined; only the layout becomes valid.
void AtmosphereTables::RecordFirstUseTransitions(VkCommandBuffer commands) {
    // A new image has no earlier writes to wait for, hence the empty source access and the
    // top-of-pipe stage.
    const auto toRead = [&](VkImage image) {
        RecordColorImageBarrier(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                                VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    };
    if (m_skyViewLut.image != VK_NULL_HANDLE && m_skyViewFirstUse) {
        toRead(m_skyViewLut.image);
        // Only the layout state is marked. The last sun strength is left alone, so if it is still
        // -1 the next RecordSkyView computes the table, now starting from the read-only layout.
        m_skyViewFirstUse = false;
    }
    if (m_aerialLut.image != VK_NULL_HANDLE && m_aerialFirstUse) {
        toRead(m_aerialLut.image);
        // The held flag is not set, so the next RecordAerial still fills the volume.
        m_aerialFirstUse = false;
    }
}

// Releases everything Create made and returns the state to that of a new object, so Create can run
// again. The GPU must have finished with all of it, because nothing here waits.
void AtmosphereTables::Destroy(VkDevice device) {
    m_transmittancePipeline.reset();
    m_multiScatterPipeline.reset();
    m_skyViewPipeline.reset();
    m_aerialPipeline.reset();
    m_transmittanceShader.reset();
    m_multiScatterShader.reset();
    m_skyViewShader.reset();
    m_aerialShader.reset();
    // The list must name each kept set layout; one added to the class and left out here would
    // leak.
    for (VkDescriptorSetLayout* layout : {&m_transmittanceSetLayout, &m_multiScatterSetLayout, &m_skyViewSetLayout,
                                          &m_aerialSetLayout, &m_skyDrawSetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
    // Sets go back with the pool.
    m_transmittanceSet = VK_NULL_HANDLE;
    // Cleared so that the checks in the recording and rebuild methods see no set once the pool is
    // gone.
    m_multiScatterSet = VK_NULL_HANDLE;
    m_skyViewSet = VK_NULL_HANDLE;
    m_aerialSet = VK_NULL_HANDLE;
    m_skyDrawSet = VK_NULL_HANDLE;
    Release(device, m_sampler, vkDestroySampler);
    DestroyOwnedImage(device, m_transmittanceLut);
    DestroyOwnedImage(device, m_multiScatterLut);
    DestroyOwnedImage(device, m_skyViewLut);
    DestroyOwnedImage(device, m_aerialLut);
    // New tables made later start undefined and must be computed afresh.
    m_skyViewFirstUse = true;
    // If this stayed false, the first dispatch into a new image would claim a read-only layout the
    // image does not have.
    m_aerialFirstUse = true;
    m_skyViewLastSunDirection = glm::vec3(0.0f);
    // Back to the value no non-negative sun strength comes near, so a table made later cannot pass
    // for one already computed.
    m_skyViewLastSunStrength = -1.0f;
    m_aerialHeld = false;
}

}  // namespace kavo::rhi
