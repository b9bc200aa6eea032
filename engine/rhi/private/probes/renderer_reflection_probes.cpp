// Reflection probes: the cube array and its views, the capture and prefilter
// objects, their release, and the probe table's sync with the World.

#include <array>
#include <string_view>

#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/probes/reflection_probe_sync.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr VkFormat kProbeFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr std::uint32_t kProbeLayers = kMaxReflectionProbes * 6;
constexpr std::uint32_t kSkySetBinding = 1;
// Where the scene shader reads the ambient occlusion in the sky set.
constexpr std::uint32_t kCaptureAOBinding = 4;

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
    if (view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, view, nullptr);
        view = VK_NULL_HANDLE;
    }
}

}  // namespace

bool Renderer::CreateReflectionProbes() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    ReflectionProbeObjects& probes = vk->probes;

    // 1. Emulated devices get no probes; nor do devices that cannot view a
    // cube array, which every probe lookup of the scene shader needs.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device->GetPhysicalDevice(), &properties);
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(device->GetPhysicalDevice(), &features);
    if (std::string_view(properties.deviceName).find("imulator") != std::string_view::npos ||
        features.imageCubeArray != VK_TRUE) {
        core::Log(core::LogLevel::Warning, kLogCategory, "Reflection probes skipped on '{}' (no HDR cube-array support)",
                  properties.deviceName);
        return true;
    }

    // 2. The cube array and its views, the capture depth, the placeholder.
    OwnedImageDesc cubeDesc;
    cubeDesc.format = kProbeFormat;
    cubeDesc.extent = {kProbeFaceSize, kProbeFaceSize, 1};
    cubeDesc.layers = kProbeLayers;
    cubeDesc.mipLevels = kProbeMipCount;
    cubeDesc.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    cubeDesc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                     VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    cubeDesc.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
    cubeDesc.debugName = "ReflectionProbes";
    probes.cubeArray = CreateOwnedImage(*device, cubeDesc);
    if (probes.cubeArray.view == VK_NULL_HANDLE) {
        // Without memory or a view nothing can be captured; leave no half-made array behind.
        DestroyOwnedImage(vkDevice, probes.cubeArray);
        return false;
    }
    const VkImage cube = probes.cubeArray.image;
    probes.prefilterSourceView =
        CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 0, 1, 0, kProbeLayers);
    for (std::uint32_t layer = 0; layer < kProbeLayers; ++layer) {
        probes.faceViews[layer] = CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_2D, 0, 1, layer, 1);
    }
    for (std::uint32_t p = 0; p < kMaxReflectionProbes; ++p) {
        for (std::uint32_t m = 0; m < kProbeMipCount; ++m) {
            probes.prefilterViews[p * kProbeMipCount + m] =
                CreateProbeView(vkDevice, cube, VK_IMAGE_VIEW_TYPE_2D_ARRAY, m, 1, p * 6, 6);
        }
    }
    OwnedImageDesc depthDesc;
    depthDesc.format = VK_FORMAT_D32_SFLOAT;
    depthDesc.extent = {kProbeFaceSize, kProbeFaceSize, 1};
    depthDesc.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    depthDesc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    depthDesc.debugName = "ReflectionProbeCaptureDepth";
    probes.captureDepth = CreateOwnedImage(*device, depthDesc);
    // 3. The placeholder is the sky set's own, made (black, shader-readable) once.
    CreateReflectionProbePlaceholder();

    // 4. Sampler, and the scene's view of the probes at sky-set binding 1.
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    samplerInfo.minLod = 0.0f;
    samplerInfo.maxLod = static_cast<float>(kProbeMipCount - 1);
    samplerInfo.maxAnisotropy = 1.0f;
    if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &probes.sampler)) != VK_SUCCESS) {
        probes.sampler = VK_NULL_HANDLE;
    }
    if (vk->skySet != VK_NULL_HANDLE && probes.sampler != VK_NULL_HANDLE) {
        WriteEffectImage(vkDevice, vk->skySet, kSkySetBinding, probes.cubeArray.view, probes.sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        vk->skySetEffectBindings |= 1u << kSkySetBinding;
    }

    // 5. The capture's sky set: the probes being drawn are never sampled
    // (the placeholder sits at binding 1); the table is bound only once it
    // was computed.
    const bool lutReady = (vk->skySetEffectBindings & (1u << 2)) != 0;
    if (vk->skySetLayout != VK_NULL_HANDLE && vk->skyViewLut.view != VK_NULL_HANDLE &&
        vk->probePlaceholder.view != VK_NULL_HANDLE && lutReady && probes.sampler != VK_NULL_HANDLE) {
        probes.captureSkySet = AllocateEffectDescriptorSet(*vk, vk->skySetLayout);
        constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        for (std::uint32_t binding = 0; binding < 8; ++binding) {
            if (binding == 1) {
                WriteEffectImage(vkDevice, probes.captureSkySet, binding, vk->probePlaceholder.view, probes.sampler,
                                 kRead);
            } else if (binding == 2) {
                WriteEffectImage(vkDevice, probes.captureSkySet, binding, vk->brdfLut.image.view, vk->brdfLut.sampler,
                                 kRead);
            } else if (binding == kCaptureAOBinding && rtVisibility->AO().image.image.view != VK_NULL_HANDLE &&
                       rtVisibility->AO().sampler != VK_NULL_HANDLE) {
                // Made again after the occlusion image exists: keep reading
                // it, as the image's own writer set it up.
                WriteEffectImage(vkDevice, probes.captureSkySet, binding, rtVisibility->AO().image.image.view,
                                 rtVisibility->AO().sampler, kRead);
            } else {
                WriteEffectImage(vkDevice, probes.captureSkySet, binding, vk->skyViewLut.view, probes.sampler, kRead);
            }
        }
    }

    // 6. Every layer shader-readable, and the atmosphere tables that were never
    // filled with them, so their next update starts from the read layout.
    {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            const auto toRead = [&](VkImage image, std::uint32_t mips, std::uint32_t layers) {
                RecordImageTransition(cmd, image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, mips, 0, layers},
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0,
                                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            };
            toRead(cube, kProbeMipCount, kProbeLayers);
            if (vk->skyViewLut.image != VK_NULL_HANDLE && skyViewFirstUse) {
                toRead(vk->skyViewLut.image, 1, 1);
                skyViewFirstUse = false;
            }
            if (vk->aerialLut.image != VK_NULL_HANDLE && aerialFirstUse) {
                toRead(vk->aerialLut.image, 1, 1);
                aerialFirstUse = false;
            }
            oneShot.SubmitAndWait();
        }
    }

    // 7. Prefilter shader.
    probes.prefilterShader =
        vulkan::MakeShaderModule(*device, ShaderStage::Compute, FindShaderCode("reflection_prefilter.comp"));
    if (!probes.prefilterShader) {
        core::Log(core::LogLevel::Error, kLogCategory, "Reflection prefilter shader compile failed");
        return false;
    }
    // 8. Its set layout and pipeline.
    probes.prefilterSetLayout = CreateEffectSetLayout(
        vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
        VK_SHADER_STAGE_COMPUTE_BIT);
    probes.prefilterPipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (probes.prefilterSetLayout == VK_NULL_HANDLE ||
        !probes.prefilterPipeline->Initialize(device.get(), probes.prefilterShader.get(),
                                              {probes.prefilterSetLayout})) {
        probes.prefilterPipeline.reset();
        return false;
    }
    // 9. One set per probe and mip; a set that cannot be had stays null and
    // its dispatch is skipped.
    for (std::uint32_t i = 0; i < probes.prefilterSets.size(); ++i) {
        probes.prefilterSets[i] = AllocateEffectDescriptorSet(*vk, probes.prefilterSetLayout);
        WriteEffectImage(vkDevice, probes.prefilterSets[i], 0, probes.prefilterViews[i], VK_NULL_HANDLE,
                         VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(vkDevice, probes.prefilterSets[i], 1, probes.prefilterSourceView, probes.sampler,
                         VK_IMAGE_LAYOUT_GENERAL);
    }

    // 10.
    core::Log(core::LogLevel::Info, kLogCategory, "Reflection probes ready ({}x{} R16G16B16A16, {} probes × 6 faces × {} mips)",
              kProbeFaceSize, kProbeFaceSize, kMaxReflectionProbes, kProbeMipCount);
    return true;
}

void Renderer::DestroyReflectionProbes() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    ReflectionProbeObjects& probes = vk->probes;
    if (probes.sampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, probes.sampler, nullptr);
        probes.sampler = VK_NULL_HANDLE;
    }
    for (VkImageView& view : probes.faceViews) {
        DestroyView(vkDevice, view);
    }
    for (VkImageView& view : probes.prefilterViews) {
        DestroyView(vkDevice, view);
    }
    DestroyView(vkDevice, probes.prefilterSourceView);
    probes.prefilterSets = {};  // they go back with the pool
    probes.prefilterPipeline.reset();
    if (probes.prefilterSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, probes.prefilterSetLayout, nullptr);
        probes.prefilterSetLayout = VK_NULL_HANDLE;
    }
    probes.prefilterShader.reset();
    DestroyOwnedImage(vkDevice, probes.cubeArray);
    DestroyOwnedImage(vkDevice, probes.captureDepth);
    probes.captureSkySet = VK_NULL_HANDLE;
    vk->skySetEffectBindings &= ~(1u << kSkySetBinding);
}

void Renderer::SyncReflectionProbes() {
    if (sceneWorld == nullptr) {
        return;
    }
    std::array<glm::vec4, kMaxReflectionProbes> gathered{};
    std::size_t count = 0;
    sceneWorld->ForEach<Transform, core::ReflectionProbe>(
        [&](EntityID, Transform& transform, core::ReflectionProbe& probe) {
            if (probe.enabled && count < gathered.size()) {
                gathered[count++] = glm::vec4(transform.position, probe.influenceRadius);
            }
        });
    if (SyncProbeTable(std::span<const glm::vec4>(gathered.data(), count), settings, reflectionProbeSnapshot)) {
        settings.reflectionProbeRefresh = true;
    }
}

}  // namespace kavo::rhi
