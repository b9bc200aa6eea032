// Reflection probes: the cube array and its views, the capture and prefilter
// objects, their release, the sky set's placeholder, and the probe table's
// sync with the World.

#include "engine/rhi/private/probes/reflection_probes.h"

#include <array>
#include <string_view>

#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/probes/reflection_probe_sync.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_clear.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;

// The image and all views made by CreateProbeView share this format, four half floats or 8 bytes
// per texel.
constexpr VkFormat kProbeFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
// Four probes of six faces give 24 layers.
constexpr std::uint32_t kProbeLayers = kMaxReflectionProbes * 6;
constexpr std::uint32_t kSkySetBinding = 1;
// Where the scene shader reads the ambient occlusion in the sky set.
constexpr std::uint32_t kCaptureAOBinding = 4;

// A failed creation gives a null view, which Create stores without stopping, so entries of the
// view arrays can be null.
VkImageView CreateProbeView(VkDevice device, VkImage image, VkImageViewType type, std::uint32_t mip,
                            std::uint32_t mipCount, std::uint32_t layer, std::uint32_t layerCount) {
    VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    info.image = image;
    info.viewType = type;
    info.format = kProbeFormat;
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, mip, mipCount, layer, layerCount};
    VkImageView view = VK_NULL_HANDLE;
    if (CheckVk(vkCreateImageView(device, &info, nullptr, &view)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return view;
}

void DestroyView(VkDevice device, VkImageView& view) {
    Release(device, view, vkDestroyImageView);
}

}  // namespace

ReflectionProbes::ReflectionProbes() = default;
// Destroying the unique_ptr members needs the complete shader module and pipeline types, which
// this file includes. The raw Vulkan handles are not released here, so Destroy and
// DestroyPlaceholder have to run while the device still exists.
ReflectionProbes::~ReflectionProbes() = default;

// The steps build on each other: the image comes before its views, the sampler before the
// descriptor writes, and the layout before the pipeline and the sets. A false return from step 7
// or 8 keeps everything made up to then, so Destroy is still needed after it.
bool ReflectionProbes::Create(vulkan::VulkanDevice& device, std::span<const std::uint32_t> prefilterWords,
                              const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet,
                              const ProbeSkySetInputs& sky) {
    const VkDevice vkDevice = device.GetDevice();

    // 1. Emulated devices get no probes; nor do devices that cannot view a
    // cube array, which every probe lookup of the scene shader needs.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(device.GetPhysicalDevice(), &features);
    // The search is case-sensitive, and leaving out the first letter lets it match both
    // "Simulator" and "simulator". Returning true makes the skip a success for the caller; the
    // null cube image is what later tells DumpFace that there are no probes.
    if (std::string_view(properties.deviceName).find("imulator") != std::string_view::npos ||
        features.imageCubeArray != VK_TRUE) {
        core::Log(core::LogLevel::Warning, kLogCategory,
                  "Reflection probes skipped on '{}' (no HDR cube-array support)", properties.deviceName);
        return true;
    }

    // 2. The cube array and its views, the capture depth, the placeholder.
    OwnedImageDesc cubeDesc;
    cubeDesc.format = kProbeFormat;
    cubeDesc.extent = {kProbeFaceSize, kProbeFaceSize, 1};
    cubeDesc.layers = kProbeLayers;
    cubeDesc.mipLevels = kProbeMipCount;
    cubeDesc.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Faces are rendered as colour attachments, the prefilter writes mips through storage views,
    // the scene samples the result, and DumpFace copies out of it as a transfer source.
    cubeDesc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    cubeDesc.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    cubeDesc.debugName = "ReflectionProbes";
    m_cubeArray = CreateOwnedImage(device, cubeDesc);
    if (m_cubeArray.view == VK_NULL_HANDLE) {
        // Without memory or a view nothing can be captured; leave no half-made array behind.
        DestroyOwnedImage(vkDevice, m_cubeArray);
        return false;
    }
    const VkImage cube = m_cubeArray.image;
    m_prefilterSourceView = CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 0, 1, 0, kProbeLayers);
    // Each face gets a 2D view of one layer at mip 0, so that a capture can render into it as an
    // ordinary attachment.
    for (std::uint32_t layer = 0; layer < kProbeLayers; ++layer) {
        m_faceViews[layer] = CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_2D, 0, 1, layer, 1);
    }
    for (std::uint32_t p = 0; p < kMaxReflectionProbes; ++p) {
        for (std::uint32_t m = 0; m < kProbeMipCount; ++m) {
            // The index is flat: probe 2 mip 3 lands in element 17 and covers layers 12 to 17. The
            // 2D-array type presents the six faces as one layered storage image. m_prefilterSets
            // uses the same index, so the two must change together.
            m_prefilterViews[p * kProbeMipCount + m] =
                CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_2D_ARRAY, m, 1, p * 6, 6);
        }
    }
    OwnedImageDesc depthDesc;
    depthDesc.format = VK_FORMAT_D32_SFLOAT;
    // The extent equals that of a face, so the depth image can be attached beside any face view.
    depthDesc.extent = {kProbeFaceSize, kProbeFaceSize, 1};
    depthDesc.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    depthDesc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    depthDesc.debugName = "ReflectionProbeCaptureDepth";
    m_captureDepth = CreateOwnedImage(device, depthDesc);
    // 3. The placeholder is the sky set's own, made (black, shader-readable) once.
    CreatePlaceholder(device);

    // 4. Sampler, and the scene's view of the probes at sky-set binding 1.
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.minLod = 0.0f;
    // With seven mips the highest level is 6, so lookups can reach the last prefiltered mip.
    samplerInfo.maxLod = static_cast<float>(kProbeMipCount - 1);
    samplerInfo.maxAnisotropy = 1.0f;
    // A missing sampler does not end Create. The handle stays null, and the writes to the sky set
    // and the capture's own set below are skipped.
    if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &m_sampler)) != VK_SUCCESS) {
        m_sampler = VK_NULL_HANDLE;
    }
    if (sky.skySet != VK_NULL_HANDLE && m_sampler != VK_NULL_HANDLE) {
        // The image is still in its undefined layout here. The descriptor only states the layout
        // it will have when the set is used, and step 6 brings it there. Setting bit 1 of the
        // shared mask afterwards records that binding 1 is filled.
        WriteEffectImage(vkDevice, sky.skySet, kSkySetBinding, m_cubeArray.view, m_sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        *sky.effectBindings |= 1u << kSkySetBinding;
    }

    // 5. The capture's sky set: the probes being drawn are never sampled
    // (the placeholder sits at binding 1); the table is bound only once it
    // was computed.
    const bool lutReady = (*sky.effectBindings & (1u << 2)) != 0;
    // Bit 2 of the mask stands for binding 2, the table. If any of these inputs is missing, no set
    // is allocated and m_captureSkySet keeps its value, null on a first call.
    if (sky.skySetLayout != VK_NULL_HANDLE && sky.skyViewLut != VK_NULL_HANDLE &&
        m_placeholder.view != VK_NULL_HANDLE && lutReady && m_sampler != VK_NULL_HANDLE) {
        m_captureSkySet = allocateSet(sky.skySetLayout);
        constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // All eight bindings are written so that none is left undefined when the set is bound.
        // Bindings 0, 3, 5, 6 and 7 take the sky-view table, and binding 4 does so too until both
        // an occlusion view and its sampler exist.
        for (std::uint32_t binding = 0; binding < 8; ++binding) {
            if (binding == 1) {
                WriteEffectImage(vkDevice, m_captureSkySet, binding, m_placeholder.view, m_sampler, kRead);
            } else if (binding == 2) {
                WriteEffectImage(vkDevice, m_captureSkySet, binding, sky.brdfView, sky.brdfSampler, kRead);
            } else if (binding == kCaptureAOBinding && sky.aoView != VK_NULL_HANDLE &&
                       sky.aoSampler != VK_NULL_HANDLE) {
                // Made again after the occlusion image exists: keep reading
                // it, as the image's own writer set it up.
                WriteEffectImage(vkDevice, m_captureSkySet, binding, sky.aoView, sky.aoSampler, kRead);
            } else {
                WriteEffectImage(vkDevice, m_captureSkySet, binding, sky.skyViewLut, m_sampler, kRead);
            }
        }
    }

    // 6. Every layer shader-readable, and the atmosphere tables that were never
    // filled with them, so their next update starts from the read layout.
    {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            // UNDEFINED as the old layout accepts a fresh image but lets its contents be
            // discarded. That is fine here because nothing has been captured yet; using it on
            // filled probes could lose them.
            const auto toRead = [&](VkImage image, std::uint32_t mips, std::uint32_t layers) {
                RecordImageTransition(cmd, image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layers},
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            };
            toRead(cube, kProbeMipCount, kProbeLayers);
            // The callback records into the same command buffer, so its transitions are finished
            // as well when SubmitAndWait returns. An empty callback is skipped.
            if (sky.recordFirstUseTransitions) {
                sky.recordFirstUseTransitions(cmd);
            }
            oneShot.SubmitAndWait();
        }
    }

    // 7. Prefilter shader.
    m_prefilterShader = vulkan::MakeShaderModule(device, ShaderStage::Compute, prefilterWords);
    if (!m_prefilterShader) {
        core::Log(core::LogLevel::Error, kLogCategory, "Reflection prefilter shader compile failed");
        return false;
    }
    // 8. Its set layout and pipeline.
    m_prefilterSetLayout =
        CreateEffectSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                              VK_SHADER_STAGE_COMPUTE_BIT);
    m_prefilterPipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    // The pipeline object exists before Initialize runs, so it is reset on failure. A null pointer
    // is then the one sign that there is no pipeline.
    if (m_prefilterSetLayout == VK_NULL_HANDLE ||
        !m_prefilterPipeline->Initialize(&device, m_prefilterShader.get(), {m_prefilterSetLayout})) {
        m_prefilterPipeline.reset();
        return false;
    }
    // 9. One set per probe and mip; a set that cannot be had stays null and
    // its dispatch is skipped.
    for (std::uint32_t i = 0; i < m_prefilterSets.size(); ++i) {
        // Set i pairs the view of one probe and mip with the shared mip 0 source, so set 17 writes
        // mip 3 of probe 2. Both bindings declare GENERAL, which storage writes require, so source
        // and target mips must be in that layout when the dispatch runs.
        m_prefilterSets[i] = allocateSet(m_prefilterSetLayout);
        WriteEffectImage(vkDevice, m_prefilterSets[i], 0, m_prefilterViews[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(vkDevice, m_prefilterSets[i], 1, m_prefilterSourceView, m_sampler, VK_IMAGE_LAYOUT_GENERAL);
    }

    // 10.
    core::Log(core::LogLevel::Info, kLogCategory,
              "Reflection probes ready ({}x{} R16G16B16A16, {} probes × 6 faces × {} mips)", kProbeFaceSize,
              kProbeFaceSize, kMaxReflectionProbes, kProbeMipCount);
    return true;
}

// Nothing here waits for the GPU, so work using these objects must have finished. Views go before
// the images they look into. The placeholder, the World snapshot and the cascade flag are left as
// they are.
void ReflectionProbes::Destroy(VkDevice device) {
    DestroySampler(device, m_sampler);
    for (VkImageView& view : m_faceViews) {
        DestroyView(device, view);
    }
    for (VkImageView& view : m_prefilterViews) {
        DestroyView(device, view);
    }
    DestroyView(device, m_prefilterSourceView);
    m_prefilterSets = {};  // they go back with the pool
    m_prefilterPipeline.reset();
    DestroySetLayout(device, m_prefilterSetLayout);
    m_prefilterShader.reset();
    DestroyOwnedImage(device, m_cubeArray);
    DestroyOwnedImage(device, m_captureDepth);
    // This set also came from allocateSet, so only the handle is dropped.
    m_captureSkySet = VK_NULL_HANDLE;
    // With the image gone no captured probe is left to filter, and a count carried over would
    // describe probes that no longer exist.
    m_unfilteredCount = 0;
}

// Each probe is packed into one vec4, position in xyz and influence radius in w, the form
// SyncProbeTable compares and stores.
bool ReflectionProbes::SyncWithWorld(core::World& world, RendererSettings& settings) {
    std::array<glm::vec4, kMaxReflectionProbes> gathered{};
    std::size_t count = 0;
    world.ForEach<Transform, core::ReflectionProbe>([&](EntityID, Transform& transform, core::ReflectionProbe& probe) {
        // Disabled probes take no slot, and once four are gathered the rest are ignored: with six
        // enabled, the first four in iteration order are used.
        if (probe.enabled && count < gathered.size()) {
            gathered[count++] = glm::vec4(transform.position, probe.influenceRadius);
        }
    });
    // The span ends at count, so the zeroed rest of the array is not taken for probes at the
    // origin. With no enabled probes it is empty, which SyncProbeTable handles as its own case.
    return SyncProbeTable(std::span<const glm::vec4>(gathered.data(), count), settings, m_snapshot);
}

// Image and sampler are each tested for null, so repeated calls, including the one from Create,
// make only what is still absent.
void ReflectionProbes::CreatePlaceholder(vulkan::VulkanDevice& device) {
    const VkDevice vkDevice = device.GetDevice();
    // One black cube (six layers) as the reflection-probe array.
    if (m_placeholder.image == VK_NULL_HANDLE) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R8G8B8A8_UNORM;
        desc.layers = 6;
        desc.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        desc.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        desc.debugName = "ReflectionProbePlaceholder";
        VkPhysicalDeviceFeatures features{};
        vkGetPhysicalDeviceFeatures(device.GetPhysicalDevice(), &features);
        // Create turns such devices away, but this method can also be called on its own, so it
        // falls back to a plain cube view, which the same six layers satisfy.
        if (features.imageCubeArray != VK_TRUE) {
            desc.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
        }
        m_placeholder = CreateOwnedImage(device, desc);
        // The clear needs an image backed by memory. It covers all six layers, and waiting for it
        // means the placeholder is black before anyone samples it.
        if (m_placeholder.memory != VK_NULL_HANDLE) {
            vulkan::OneTimeSubmit oneShot(device);
            if (oneShot.IsRecording()) {
                const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
                const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
                RecordClearForSampling(oneShot.Get(), m_placeholder.image, range, black);
                oneShot.SubmitAndWait();
            }
        }
    }
    if (m_placeholderSampler == VK_NULL_HANDLE) {
        m_placeholderSampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    }
}

// Kept apart from Destroy because the sky set may still refer to the placeholder after the probes
// are gone; call it once no pending work uses that set.
void ReflectionProbes::DestroyPlaceholder(VkDevice device) {
    DestroyOwnedImage(device, m_placeholder);
    DestroySampler(device, m_placeholderSampler);
}

}  // namespace kavo::rhi
