// Sun shadows: the shadow resource set (four cascade maps, the spot and point
// atlases, the shared sampler and the shadow set), the caster pipeline and the
// cascade pass.

#include <cstdio>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/meshes/mesh_vertex_input.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/shadows/cascade_shadow_math.h"
#include "engine/rhi/private/shadows/shadow_atlas_layout.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/shadow_sampler.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/render_graph.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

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
void RecordDepthReadLayouts(VkCommandBuffer commands, const std::vector<DepthClear>& images, VkImageLayout finalLayout) {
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

bool Renderer::CreateShadowPipeline() {
    if (!device) {
        return false;
    }
    const auto vertexCode = FindShaderCode("shadow_depth.vert");
    const auto fragmentCode = FindShaderCode("shadow_depth.frag");
    auto vertex = device->CreateShaderModule(ShaderStage::Vertex, vertexCode.data(), vertexCode.size_bytes());
    auto fragment = device->CreateShaderModule(ShaderStage::Fragment, fragmentCode.data(), fragmentCode.size_bytes());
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
    shadowPipeline = device->CreateGraphicsPipeline(desc);
    if (!shadowPipeline) {
        core::Log(core::LogLevel::Error, kLogCategory, "Shadow pipeline creation failed");
        return false;
    }
    core::Log(core::LogLevel::Info, kLogCategory, "Shadow pipeline created successfully");
    // The virtual shadow levels flip clip y like the camera, so the winding
    // is the scene's: culling back faces there keeps the sun-facing faces,
    // as the cascades do.
    desc.cullMode = 2;
    vsmPipeline = device->CreateGraphicsPipeline(desc);
    return true;
}

bool Renderer::CreateShadowMaps() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    const std::uint32_t resolution = settings.shadowMapResolution;

    for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "ShadowCascade%u", i);
        vk->shadowCascades[i] = CreateOwnedImage(*device, DepthMapDesc(resolution, 1, name));
    }

    // Vulkan allows a linear filter only where the format supports it.
    const VkFilter filter = QueryShadowSamplerFilter(device->GetPhysicalDevice());
    if (filter != VK_FILTER_LINEAR) {
        core::Log(core::LogLevel::Info, kLogCategory,
                  "D32_SFLOAT has no linear filtering on this device; shadow sampler uses nearest");
    }
    const VkSamplerCreateInfo samplerInfo = MakeShadowSamplerInfo(filter);
    if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &vk->shadowSampler)) != VK_SUCCESS) {
        vk->shadowSampler = VK_NULL_HANDLE;
    }

    vk->spotShadowAtlas = CreateOwnedImage(*device, DepthMapDesc(kSpotAtlasSize, 1, "SpotShadowAtlas"));

    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(device->GetPhysicalDevice(), &features);
    if (features.imageCubeArray == VK_TRUE) {
        OwnedImageDesc pointDesc = DepthMapDesc(kPointAtlasSize, kPointAtlasLayers, "PointShadowAtlas");
        pointDesc.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
        pointDesc.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
        vk->pointShadowAtlas = CreateOwnedImage(*device, pointDesc);
        if (vk->pointShadowAtlas.view != VK_NULL_HANDLE) {
            for (std::uint32_t layer = 0; layer < kPointAtlasLayers; ++layer) {
                VkImageViewCreateInfo faceInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
                faceInfo.image = vk->pointShadowAtlas.image;
                faceInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
                faceInfo.format = VK_FORMAT_D32_SFLOAT;
                faceInfo.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, layer, 1};
                if (CheckVk(vkCreateImageView(vkDevice, &faceInfo, nullptr, &vk->pointShadowFaceViews[layer])) !=
                    VK_SUCCESS) {
                    vk->pointShadowFaceViews[layer] = VK_NULL_HANDLE;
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
    // first spot pass clears the whole atlas (spotAtlasCleared stays false
    // until then), so 88 MB are neither cleared nor paged in at every start
    // while no spot or point light casts. One submission for all of it.
    std::vector<DepthClear> cascades;
    for (const OwnedImage& cascade : vk->shadowCascades) {
        if (cascade.image != VK_NULL_HANDLE && cascade.memory != VK_NULL_HANDLE) {
            cascades.push_back(DepthClear{cascade.image, 1});
        }
    }
    std::vector<DepthClear> atlases;
    if (vk->spotShadowAtlas.memory != VK_NULL_HANDLE) {
        atlases.push_back(DepthClear{vk->spotShadowAtlas.image, 1});
    }
    if (vk->pointShadowAtlas.memory != VK_NULL_HANDLE) {
        atlases.push_back(DepthClear{vk->pointShadowAtlas.image, kPointAtlasLayers});
    }
    reflectionProbes->SetCascadesHoldClear(false);
    if (!cascades.empty() || !atlases.empty()) {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            RecordDepthClears(oneShot.Get(), cascades, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
            RecordDepthReadLayouts(oneShot.Get(), atlases, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
            oneShot.SubmitAndWait();
            reflectionProbes->SetCascadesHoldClear(true);
        }
    }

    if (vk->shadowSetLayout == VK_NULL_HANDLE || !vk->allocateSets) {
        core::Log(core::LogLevel::Warning, kLogCategory, "Shadow set layout or descriptor pool missing; no shadow set");
    } else {
        VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocInfo.descriptorSetCount = 1;
        allocInfo.pSetLayouts = &vk->shadowSetLayout;
        if (CheckVk(vk->allocateSets(allocInfo, &vk->shadowSet)) != VK_SUCCESS) {
            vk->shadowSet = VK_NULL_HANDLE;
        }
    }
    if (vk->shadowSet != VK_NULL_HANDLE) {
        std::vector<VkDescriptorImageInfo> infos;
        std::vector<std::uint32_t> bindings;
        infos.reserve(7);
        for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
            if (vk->shadowCascades[i].view != VK_NULL_HANDLE) {
                infos.push_back(
                    ImageInfo(vk->shadowSampler, vk->shadowCascades[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
                bindings.push_back(i);
            }
        }
        if (vk->spotShadowAtlas.view != VK_NULL_HANDLE) {
            // Binding 4 belongs to the virtual shadow map, which rewrites it when
            // its atlas exists; until then it holds the cleared spot atlas so the
            // set never carries an unwritten descriptor.
            for (std::uint32_t binding : {4u, 5u}) {
                infos.push_back(ImageInfo(vk->shadowSampler, vk->spotShadowAtlas.view,
                                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));
                bindings.push_back(binding);
            }
        }
        if (vk->pointShadowAtlas.view != VK_NULL_HANDLE) {
            infos.push_back(ImageInfo(vk->shadowSampler, vk->pointShadowAtlas.view,
                                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL));
            bindings.push_back(6);
        }
        std::vector<VkWriteDescriptorSet> writes(infos.size());
        for (std::size_t w = 0; w < infos.size(); ++w) {
            writes[w] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[w].dstSet = vk->shadowSet;
            writes[w].dstBinding = bindings[w];
            writes[w].descriptorCount = 1;
            writes[w].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            writes[w].pImageInfo = &infos[w];
        }
        if (vk->shadowSampler != VK_NULL_HANDLE && !writes.empty()) {
            vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        }
    }

    core::Log(core::LogLevel::Info, kLogCategory, "Shadow maps created ({} cascades, {}x{} each)", kShadowCascadeSlots,
              resolution, resolution);
    return true;
}

void Renderer::DestroyShadowMaps() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    if (vk->shadowSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, vk->shadowSampler, nullptr);
        vk->shadowSampler = VK_NULL_HANDLE;
    }
    if (vk->shadowSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, vk->shadowSetLayout, nullptr);
        vk->shadowSetLayout = VK_NULL_HANDLE;
    }
    vk->shadowSet = VK_NULL_HANDLE;  // the pool takes it back
    for (OwnedImage& cascade : vk->shadowCascades) {
        DestroyOwnedImage(vkDevice, cascade);
    }
    reflectionProbes->SetCascadesHoldClear(false);
    DestroyOwnedImage(vkDevice, vk->spotShadowAtlas);
    spotAtlasCleared = false;
    spotSlotHashes.fill(0);
    for (VkImageView& face : vk->pointShadowFaceViews) {
        if (face != VK_NULL_HANDLE) {
            vkDestroyImageView(vkDevice, face, nullptr);
            face = VK_NULL_HANDLE;
        }
    }
    DestroyOwnedImage(vkDevice, vk->pointShadowAtlas);
    pointAtlasCleared = false;
}

void Renderer::ClearDepthAtlasOnce(VkImage_T* image, std::uint32_t layerCount, bool& cleared) {
    if (cleared || image == VK_NULL_HANDLE || !device) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(*device);
    if (!oneShot.IsRecording()) {
        return;
    }
    RecordDepthClears(oneShot.Get(), {DepthClear{image, layerCount}}, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    oneShot.SubmitAndWait();
    cleared = true;
}

void Renderer::FitShadowCascades(const glm::mat4& viewProj) {
    if (!shadowPipeline || vk->shadowCascades[0].image == VK_NULL_HANDLE || !sunCastsShadows) {
        return;
    }
    const ShadowCascadeFrame frame =
        ComputeShadowCascadeFrame(settings.shadowCascades, viewProj, displayWidth, displayHeight, sunDirection);
    cascadeMatrices = frame.matrices;
    cascadeSplits = frame.splits;
    // The scene uniforms read the cascades from the effect hand-over; without
    // this the shader would sample the maps with identity matrices.
    sceneEffects.cascadeMatrices = frame.matrices;
    sceneEffects.cascadeSplits = glm::vec4(frame.splits[0], frame.splits[1], frame.splits[2], frame.splits[3]);
}

void Renderer::RenderShadowPass(core::World& world) {
    if (!shadowPipeline || vk->shadowCascades[0].image == VK_NULL_HANDLE || !sunCastsShadows) {
        return;
    }
    vulkan::VulkanCommandBuffer* frameCommands = frameCommandBuffers[frameIndex].get();
    if (frameCommands == nullptr) {
        return;
    }
    const VkCommandBuffer commands = frameCommands->GetHandle();
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(shadowPipeline.get());

    // In a frame DrawScene has fitted these already, to the same camera and
    // sun, before the scene uniforms took them: the fit is the same again.
    FitShadowCascades(lastViewProj);

    // One walk of the world per frame; every active cascade draws the same list.
    CollectFrameShadowCasters(world);
    // From here on the maps hold this pass's depths: a probe capture clears them again.
    reflectionProbes->SetCascadesHoldClear(false);

    const std::uint32_t resolution = settings.shadowMapResolution;
    for (std::uint32_t i = 0; i < kShadowCascadeSlots; ++i) {
        const OwnedImage& cascade = vk->shadowCascades[i];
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

        VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth.imageView = cascade.view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {1.0f, 0};
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        rendering.renderArea = {{0, 0}, {resolution, resolution}};
        rendering.layerCount = 1;
        rendering.pDepthAttachment = &depth;
        vkCmdBeginRendering(commands, &rendering);
        vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(resolution), static_cast<float>(resolution),
                                  0.0f, 1.0f};
        const VkRect2D scissor{{0, 0}, {resolution, resolution}};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        vkCmdSetScissor(commands, 0, 1, &scissor);
        // Slots past the active count are cleared but get no casters.
        if (i < ClampCascadeCount(settings.shadowCascades)) {
            RecordShadowCasters(commands, pipeline->GetLayout(), cascadeMatrices[i], vk->shadowCasterList);
        }
        vkCmdEndRendering(commands);

        vulkan::RenderGraph graph;
        const std::uint32_t id =
            graph.ImportImage("shadow.cascade", cascade.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, vulkan::RGAccess::DepthAttachmentWrite);
        graph.AddPass("shadow.transitionToSampled", {{id, vulkan::RGAccess::FragmentSampled}}, {});
        graph.Execute(commands);
    }
}

}  // namespace kavo::rhi
