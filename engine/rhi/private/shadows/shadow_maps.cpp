// Sun shadows: the shadow resource set (four cascade maps, the spot and point
// atlases, the shared sampler and the shadow set), the caster pipelines, the
// frame's caster walk and the cascade pass.

#include "engine/rhi/private/shadows/shadow_maps.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/meshes/mesh_vertex_input.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "engine/rhi/private/shadows/shadow_sampler.h"
#include "engine/rhi/private/vulkan/commands/depth_only_rendering.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr VkImageUsageFlags kDepthMapUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;

// One depth image to clear: handle and layer count.
struct DepthClear {
    VkImage image = VK_NULL_HANDLE;
    std::uint32_t layers = 1;
};

// Records, for each image: undefined -> transfer destination, a clear of every
// layer to depth 1.0, transfer destination -> finalLayout readable by fragment
// shaders.
void RecordDepthClears(VkCommandBuffer commands, const std::vector<DepthClear>& images, VkImageLayout finalLayout) {
    for (const DepthClear& target : images) {
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, target.layers};
        RecordImageTransition(commands, target.image, range, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        const VkClearDepthStencilValue clear{1.0f, 0};
        vkCmdClearDepthStencilImage(commands, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
        RecordImageTransition(commands, target.image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, finalLayout,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
}

// Records, for each image: undefined -> finalLayout readable by fragment
// shaders, every layer, its contents left as they are (never written, so
// never paged in by a software device).
void RecordDepthReadLayouts(VkCommandBuffer commands, const std::vector<DepthClear>& images,
                            VkImageLayout finalLayout) {
    for (const DepthClear& target : images) {
        RecordImageTransition(commands, target.image, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, target.layers},
                              VK_IMAGE_LAYOUT_UNDEFINED, finalLayout, 0, VK_ACCESS_SHADER_READ_BIT,
                              VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
}

OwnedImageDesc DepthMapDesc(std::uint32_t size, std::uint32_t layers, const char* name) {
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_D32_SFLOAT;
    desc.extent = {size, size, 1};
    desc.layers = layers;
    desc.usage = kDepthMapUsage;
    desc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    desc.debugName = name;
    return desc;
}

VkDescriptorImageInfo ImageInfo(VkSampler sampler, VkImageView view, VkImageLayout layout) {
    return VkDescriptorImageInfo{sampler, view, layout};
}

}  // namespace

ShadowMaps::ShadowMaps() = default;
ShadowMaps::~ShadowMaps() = default;

bool ShadowMaps::CreatePipelines(const FramePassSetup& setup) {
    // New code may draw other depths.
    m_cascadesHeld = false;
    vulkan::VulkanDevice& device = setup.device;
    const auto vertexCode = setup.shaderCode("shadow_depth.vert");
    const auto fragmentCode = setup.shaderCode("shadow_depth.frag");
    auto vertex = device.CreateShaderModule(ShaderStage::Vertex, vertexCode.data(), vertexCode.size_bytes());
    auto fragment = device.CreateShaderModule(ShaderStage::Fragment, fragmentCode.data(), fragmentCode.size_bytes());
    if (!vertex || !fragment) {
        core::Log(core::LogLevel::Error, kLogCategory, "Shadow pipeline: shader modules unavailable");
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = vertex.get();
    desc.fragmentShader = fragment.get();
    // The scene's 100-byte vertex with its six attributes (the shader reads
    // only the position).
    desc.vertexBindings = {MeshVertexBinding()};
    desc.vertexAttributes = MeshVertexAttributes();
    desc.topology = 3;
    // Vulkan's front bit. The cascades keep y up where the camera flips it,
    // so their winding comes out reversed: this culls the faces turned away
    // from the sun and keeps the sun-facing ones.
    desc.cullMode = 1;
    desc.frontFace = 0;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;  // less-or-equal
    desc.colorFormats = {Format::Undefined, Format::Undefined, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    m_pipeline = device.CreateGraphicsPipeline(desc);
    if (!m_pipeline) {
        core::Log(core::LogLevel::Error, kLogCategory, "Shadow pipeline creation failed");
        return false;
    }
    core::Log(core::LogLevel::Info, kLogCategory, "Shadow pipeline created successfully");
    // The virtual shadow levels flip clip y like the camera, so the winding
    // is the scene's: culling back faces there keeps the sun-facing faces,
    // as the cascades do.
    desc.cullMode = 2;
    m_virtualLevelPipeline = device.CreateGraphicsPipeline(desc);
    return true;
}

void ShadowMaps::DestroyPipelines() {
    m_cascadesHeld = false;
    m_virtualLevelPipeline.reset();
    m_pipeline.reset();
}

bool ShadowMaps::Create(const FramePassSetup& setup, std::uint32_t resolution, VkDescriptorSetLayout setLayout,
                        const ShadowSetAllocator& allocateSets, bool& cascadesHoldClear) {
    m_cascadesHeld = false;
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();

    for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "ShadowCascade%u", i);
        m_cascades[i] = CreateOwnedImage(device, DepthMapDesc(resolution, 1, name));
    }

    // Vulkan allows a linear filter only where the format supports it.
    const VkFilter filter = QueryShadowSamplerFilter(device.GetPhysicalDevice());
    if (filter != VK_FILTER_LINEAR) {
        core::Log(core::LogLevel::Info, kLogCategory,
                  "D32_SFLOAT has no linear filtering on this device; shadow sampler uses nearest");
    }
    const VkSamplerCreateInfo samplerInfo = MakeShadowSamplerInfo(filter);
    if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &m_sampler)) != VK_SUCCESS) {
        m_sampler = VK_NULL_HANDLE;
    }

    m_spotAtlas = CreateOwnedImage(device, DepthMapDesc(kSpotAtlasSize, 1, "SpotShadowAtlas"));

    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(device.GetPhysicalDevice(), &features);
    if (features.imageCubeArray == VK_TRUE) {
        OwnedImageDesc pointDesc = DepthMapDesc(kPointAtlasSize, kPointAtlasLayers, "PointShadowAtlas");
        pointDesc.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        pointDesc.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        m_pointAtlas = CreateOwnedImage(device, pointDesc);
        if (m_pointAtlas.view != VK_NULL_HANDLE) {
            for (std::uint32_t layer = 0; layer < kPointAtlasLayers; ++layer) {
                VkImageViewCreateInfo faceInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
                faceInfo.image = m_pointAtlas.image;
                faceInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
                faceInfo.format = VK_FORMAT_D32_SFLOAT;
                faceInfo.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, layer, 1};
                if (CheckVk(vkCreateImageView(vkDevice, &faceInfo, nullptr, &m_pointFaceViews[layer])) != VK_SUCCESS) {
                    m_pointFaceViews[layer] = VK_NULL_HANDLE;
                }
            }
        }
    } else {
        core::Log(core::LogLevel::Warning, kLogCategory,
                  "Device lacks cube-array images; point-light shadows are unavailable");
    }

    // The cascades get defined contents (depth 1.0 reads as lit) and the layout
    // the shadow set names, so the scene shader may sample them before the
    // first cascade pass (the start-up probe capture does), or while the sun
    // casts no shadows. The atlases get the layout alone: the shader reads a
    // spot tile or a point cube only in a frame whose pass drew it, and the
    // first spot pass clears the whole atlas (m_spotAtlasCleared stays false
    // until then), so 88 MB are neither cleared nor paged in at every start
    // while no spot or point light casts. One submission for all of it.
    std::vector<DepthClear> cascades;
    for (const OwnedImage& cascade : m_cascades) {
        if (cascade.image != VK_NULL_HANDLE && cascade.memory != VK_NULL_HANDLE) {
            cascades.push_back(DepthClear{cascade.image, 1});
        }
    }
    std::vector<DepthClear> atlases;
    if (m_spotAtlas.memory != VK_NULL_HANDLE) {
        atlases.push_back(DepthClear{m_spotAtlas.image, 1});
    }
    if (m_pointAtlas.memory != VK_NULL_HANDLE) {
        atlases.push_back(DepthClear{m_pointAtlas.image, kPointAtlasLayers});
    }
    cascadesHoldClear = false;
    if (!cascades.empty() || !atlases.empty()) {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            RecordDepthClears(oneShot.Get(), cascades, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            RecordDepthReadLayouts(oneShot.Get(), atlases, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
            oneShot.SubmitAndWait();
            cascadesHoldClear = true;
        }
    }

    if (setLayout == VK_NULL_HANDLE || !allocateSets) {
        core::Log(core::LogLevel::Warning, kLogCategory, "Shadow set layout or descriptor pool missing; no shadow set");
    } else {
        VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocInfo.descriptorSetCount = 1;
        allocInfo.pSetLayouts = &setLayout;
        if (CheckVk(allocateSets(allocInfo, &m_set)) != VK_SUCCESS) {
            m_set = VK_NULL_HANDLE;
        }
    }
    if (m_set != VK_NULL_HANDLE) {
        std::vector<VkDescriptorImageInfo> infos;
        std::vector<std::uint32_t> bindings;
        infos.reserve(7);
        for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
            if (m_cascades[i].view != VK_NULL_HANDLE) {
                infos.push_back(ImageInfo(m_sampler, m_cascades[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
                bindings.push_back(i);
            }
        }
        if (m_spotAtlas.view != VK_NULL_HANDLE) {
            // Binding 4 belongs to the virtual shadow map, which rewrites it when
            // its atlas exists; until then it holds the cleared spot atlas so the
            // set never carries an unwritten descriptor.
            for (std::uint32_t binding : {4u, 5u}) {
                infos.push_back(
                    ImageInfo(m_sampler, m_spotAtlas.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));
                bindings.push_back(binding);
            }
        }
        if (m_pointAtlas.view != VK_NULL_HANDLE) {
            infos.push_back(ImageInfo(m_sampler, m_pointAtlas.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));
            bindings.push_back(6);
        }
        std::vector<VkWriteDescriptorSet> writes(infos.size());
        for (std::size_t w = 0; w < infos.size(); ++w) {
            writes[w] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[w].dstSet = m_set;
            writes[w].dstBinding = bindings[w];
            writes[w].descriptorCount = 1;
            writes[w].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[w].pImageInfo = &infos[w];
        }
        if (m_sampler != VK_NULL_HANDLE && !writes.empty()) {
            vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        }
    }

    core::Log(core::LogLevel::Info, kLogCategory, "Shadow maps created ({} cascades, {}x{} each)", kShadowCascadeSlots,
              resolution, resolution);
    return true;
}

void ShadowMaps::Destroy(VkDevice device) {
    m_cascadesHeld = false;
    Release(device, m_sampler, vkDestroySampler);
    m_set = VK_NULL_HANDLE;  // the pool takes it back
    for (OwnedImage& cascade : m_cascades) {
        DestroyOwnedImage(device, cascade);
    }
    DestroyOwnedImage(device, m_spotAtlas);
    m_spotAtlasCleared = false;
    m_spotTileKeys.fill(0);
    for (VkImageView& face : m_pointFaceViews) {
        Release(device, face, vkDestroyImageView);
    }
    DestroyOwnedImage(device, m_pointAtlas);
    m_pointAtlasCleared = false;
}

void ShadowMaps::ClearDepthAtlasOnce(vulkan::VulkanDevice& device, VkImage image, std::uint32_t layerCount,
                                     bool& cleared) {
    if (cleared || image == VK_NULL_HANDLE) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    RecordDepthClears(oneShot.Get(), {DepthClear{image, layerCount}}, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    oneShot.SubmitAndWait();
    cleared = true;
}

void ShadowMaps::CollectCasters(core::World& world, const CasterLodView& lod) {
    if (m_castersCollected) {
        return;
    }
    // Casters take the level of detail the scene draws them with.
    m_casterMeshes.lodCameraPosition = lod.cameraPosition;
    m_casterMeshes.lodViewportHeight = lod.viewportHeight;
    m_casterMeshes.lodFieldOfView = kLodFieldOfView;
    (void)CollectShadowCasters(world, m_casterMeshes, m_casters);
    m_castersCollected = true;
}

bool ShadowMaps::CascadesReady() const {
    return m_pipeline && m_cascades[0].image != VK_NULL_HANDLE;
}

bool ShadowMaps::FitCascades(const CascadeFitInputs& fit) {
    if (!CascadesReady()) {
        return false;
    }
    const ShadowCascadeFrame frame = ComputeShadowCascadeFrame(fit.cascadeCount, fit.viewProj, fit.display.width,
                                                               fit.display.height, fit.sunDirection);
    m_cascadeMatrices = frame.matrices;
    m_cascadeSplits = frame.splits;
    return true;
}

void ShadowMaps::HandOverCascades(SceneEffectState& effects) const {
    effects.cascadeMatrices = m_cascadeMatrices;
    effects.cascadeSplits = glm::vec4(m_cascadeSplits[0], m_cascadeSplits[1], m_cascadeSplits[2], m_cascadeSplits[3]);
}

bool ShadowMaps::RecordCascades(const FramePassContext& frame, core::World& world, const CascadeFitInputs& fit,
                                const CasterLodView& lod, std::uint32_t resolution, bool mapsUntouched,
                                std::uint64_t meshSlotChanges) {
    if (!CascadesReady() || frame.commands == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer commands = frame.commands;
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());

    // In a frame DrawScene has fitted these already, to the same camera and
    // sun, before the scene uniforms took them: the fit is the same again.
    (void)FitCascades(fit);

    // One walk of the world per frame; every active cascade draws the same list.
    CollectCasters(world, lod);

    // A still camera, sun and scene ask for the same depths every frame: the
    // maps keep them (they stay in the sampled layout between passes).
    const std::uint32_t activeCount = ClampCascadeCount(fit.cascadeCount);
    if (m_cascadesHeld && mapsUntouched && activeCount == m_drawnActiveCount && resolution == m_drawnResolution &&
        meshSlotChanges == m_drawnMeshSlotChanges &&
        std::memcmp(m_cascadeMatrices.data(), m_drawnMatrices.data(), sizeof(m_drawnMatrices)) == 0 &&
        SameShadowCasters(m_casters, m_drawnCasters)) {
        return true;
    }
    m_cascadesHeld = false;

    for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
        const OwnedImage& cascade = m_cascades[i];
        if (cascade.image == VK_NULL_HANDLE || cascade.view == VK_NULL_HANDLE) {
            continue;
        }
        {
            vulkan::RenderGraph graph;
            const std::uint32_t id = graph.ImportImage("shadow.cascade", cascade.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                                       VK_IMAGE_LAYOUT_UNDEFINED, vulkan::RGAccess::None);
            graph.AddPass("shadow.transitionToWrite", {{id, vulkan::RGAccess::DepthAttachmentWrite}}, {});
            graph.Execute(commands);
        }

        BeginDepthOnlyRendering(commands, cascade.view, {resolution, resolution});
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        SetViewportAndScissor(commands, {resolution, resolution});
        // Slots past the active count are cleared but get no casters.
        if (i < activeCount) {
            RecordShadowCasters(commands, pipeline->GetLayout(), m_cascadeMatrices[i], m_casters);
        }
        vkCmdEndRendering(commands);

        vulkan::RenderGraph graph;
        const std::uint32_t id =
            graph.ImportImage("shadow.cascade", cascade.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, vulkan::RGAccess::DepthAttachmentWrite);
        graph.AddPass("shadow.transitionToSampled", {{id, vulkan::RGAccess::FragmentSampled}}, {});
        graph.Execute(commands);
    }
    m_drawnMatrices = m_cascadeMatrices;
    m_drawnActiveCount = activeCount;
    m_drawnResolution = resolution;
    m_drawnMeshSlotChanges = meshSlotChanges;
    m_drawnCasters = m_casters;
    m_cascadesHeld = true;
    return true;
}

}  // namespace kavo::rhi
