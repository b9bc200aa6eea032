// The frame's render-size targets: camera depth, HDR colour with the
// composite's environment set and the normal G-buffer (the motion-vector
// target belongs to its pass, temporal/). Create methods log failing Vulkan calls and go on; destroy methods
// accept partly made or already destroyed state.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/textures/environment_bindings.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

/// Bindings of the environment set layout; binding 5 holds one 3D distance
/// field per mesh slot.
constexpr std::uint32_t kEnvironmentBindings = kSceneNormalBinding + 1;
// Length of the array at binding 5. CreateHDRTarget uses it for both the set layout and the pool
// size, so a change here keeps the two in step.
constexpr std::uint32_t kMeshSlotCount = 569;
// CreateHDRTarget takes one of these sets. Resize also hands the pool to the motion-vector pass,
// so the remaining sets are not spare.
constexpr std::uint32_t kFrameTargetPoolSets = 4;

}  // namespace

// Has to run before CreateHDRTarget, which puts this view in the environment set. The image is the
// scene's depth attachment first and is sampled after EndFrame moves it to the read-only layout.
bool Renderer::CreateDepthTarget() {
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_D32_SFLOAT;
    desc.extent.width = renderWidth;
    desc.extent.height = renderHeight;
    // Transfer source as well, so the depth a frame left can be copied out
    // and inspected.
    desc.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // D32 has no stencil part, so depth is the only aspect a view or barrier may name.
    desc.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    desc.debugName = "CameraDepth";
    // This overwrites the handles held in vk->depth, so DestroyDepthTarget has to come first, as
    // it does in Resize.
    vk->depth = CreateOwnedImage(*device, desc);
    Log(LogLevel::Info, kLogCategory, "Depth buffer created ({}x{}, D32_SFLOAT)", renderWidth, renderHeight);
    return true;
}

// The GPU must be done with the image, which Resize ensures by waiting for the device to go idle.
// The environment set still names the old view until CreateHDRTarget writes a new set.
void Renderer::DestroyDepthTarget() {
    if (device) {
        DestroyOwnedImage(device->GetDevice(), vk->depth);
    }
}

// Builds the colour image, its samplers, the aerial placeholder, the environment set layout and
// one set. The result is true even if a Vulkan object could not be made, so users test the
// handles: BeginFrame renders straight to the swap-chain image when the HDR view is null.
bool Renderer::CreateHDRTarget() {
    VkDevice vkDevice = device->GetDevice();
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.extent.width = renderWidth;
    desc.extent.height = renderHeight;
    // Transfer source: the frame can be read back (screenshots, render checks).
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    desc.debugName = "HDRTarget";
    vk->hdr = CreateOwnedImage(*device, desc);
    vk->hdrSampler =
        CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1.0f);

    // Depth is sampled with the HDR sampler, which filters linearly; a device
    // that cannot filter D32 that way gets a nearest sampler for it instead.
    VkFormatProperties depthProperties{};
    vkGetPhysicalDeviceFormatProperties(device->GetPhysicalDevice(), VK_FORMAT_D32_SFLOAT, &depthProperties);
    // The null check keeps a nearest sampler that already exists from being overwritten and lost.
    if ((depthProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) == 0 &&
        vk->depthSampler == VK_NULL_HANDLE) {
        vk->depthSampler = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                              VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    }

    // A neutral aerial-perspective volume (no in-scatter, full transmittance)
    // so the composite's aerial step changes nothing until the real table is bound.
    OwnedImageDesc aerial;
    aerial.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    aerial.type = VK_IMAGE_TYPE_3D;
    aerial.viewType = VK_IMAGE_VIEW_TYPE_3D;
    aerial.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    aerial.debugName = "AerialPlaceholder";
    vk->aerialPlaceholder = CreateOwnedImage(*device, aerial);
    // Commands may only touch an image that has memory bound, so both handles are checked before
    // the clear is recorded.
    if (vk->aerialPlaceholder.image != VK_NULL_HANDLE && vk->aerialPlaceholder.memory != VK_NULL_HANDLE) {
        const VkImage image = vk->aerialPlaceholder.image;
        SubmitOneShot(*device, [image](VkCommandBuffer commandBuffer) {
            // The old layout is undefined because a new image has no contents to keep. The clear
            // then needs the transfer layout.
            RecordColorImageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            const VkClearColorValue neutral{{0.0f, 0.0f, 0.0f, 1.0f}};
            // One mip and one layer cover the whole volume, since a 3D image has a single array
            // layer and its depth slices are not layers.
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &neutral, 1, &range);
            // Makes the clear visible to fragment shaders and leaves the image in the layout that
            // binding 3 declares below.
            RecordColorImageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                    VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        });
    }

    std::array<VkDescriptorSetLayoutBinding, kEnvironmentBindings> bindings{};
    for (std::uint32_t i = 0; i < kEnvironmentBindings; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        // Binding 5 takes 569 descriptors and each other index takes one, so the shader can pick a
        // distance field by mesh slot.
        bindings[i].descriptorCount = i == 5 ? kMeshSlotCount : 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    vk->environmentSetLayout = CreateDescriptorSetLayout(vkDevice, bindings);

    // The pool outlives the HDR target: DestroyHDRTarget frees the set but not the pool, so a
    // resize finds it here and reuses it.
    if (vk->frameTargetPool == VK_NULL_HANDLE) {
        // Room for four complete sets. Binding 5 alone needs 4 * 569 = 2276 descriptors, and each
        // other binding adds 4.
        const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                        kFrameTargetPoolSets * (kEnvironmentBindings - 1 + kMeshSlotCount)};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // Needed because DestroyHDRTarget gives its set back individually. Without the flag Vulkan
        // allows sets to be released only by resetting or destroying the pool.
        poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        poolInfo.maxSets = kFrameTargetPoolSets;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &size;
        if (CheckVk(vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &vk->frameTargetPool)) != VK_SUCCESS) {
            // A null handle skips the allocation below and lets the next CreateHDRTarget try to
            // make the pool again.
            vk->frameTargetPool = VK_NULL_HANDLE;
        }
    }
    if (vk->frameTargetPool != VK_NULL_HANDLE && vk->environmentSetLayout != VK_NULL_HANDLE) {
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = vk->frameTargetPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &vk->environmentSetLayout;
        if (CheckVk(vkAllocateDescriptorSets(vkDevice, &allocate, &vk->hdrEnvironmentSet)) != VK_SUCCESS) {
            // Null marks the set as absent, so the writes below are skipped.
            vk->hdrEnvironmentSet = VK_NULL_HANDLE;
        }
    }
    const VkDescriptorSet set = vk->hdrEnvironmentSet;
    // Only bindings 0 to 3 are written here. Resize calls WriteEnvironmentBindings later, once the
    // other targets exist again.
    if (set != VK_NULL_HANDLE && vk->hdr.view != VK_NULL_HANDLE) {
        const VkImageView hdrView = vk->hdr.view;
        WriteImageBinding(vkDevice, set, 0, hdrView, vk->hdrSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // Without a depth image the HDR view fills binding 1, so the descriptor is still valid.
        // The layout differs between the two cases because EndFrame leaves depth in the depth
        // read-only layout.
        if (vk->depth.view != VK_NULL_HANDLE) {
            const VkSampler sampler = vk->depthSampler != VK_NULL_HANDLE ? vk->depthSampler : vk->hdrSampler;
            WriteImageBinding(vkDevice, set, 1, vk->depth.view, sampler,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
        } else {
            WriteImageBinding(vkDevice, set, 1, hdrView, vk->hdrSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
        WriteImageBinding(vkDevice, set, 2, hdrView, vk->hdrSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // Binding 3 is a 3D image in the shader; a 2D view there would be invalid.
        if (vk->aerialPlaceholder.view != VK_NULL_HANDLE) {
            WriteImageBinding(vkDevice, set, 3, vk->aerialPlaceholder.view, vk->hdrSampler,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    }
    Log(LogLevel::Info, kLogCategory, "HDR render target created ({}x{}, R16G16B16A16_SFLOAT)", renderWidth,
        renderHeight);
    return true;
}

// Call with the GPU idle. The pool stays alive for the next CreateHDRTarget and for the
// motion-vector pass, which uses it too.
void Renderer::DestroyHDRTarget() {
    if (!device) {
        return;
    }
    VkDevice vkDevice = device->GetDevice();
    DestroySampler(vkDevice, vk->hdrSampler);
    DestroySampler(vkDevice, vk->depthSampler);
    // The set goes first, while the layout, view and samplers it was made from are only about to
    // be released.
    FreeDescriptorSet(vkDevice, vk->frameTargetPool, vk->hdrEnvironmentSet);
    DestroySetLayout(vkDevice, vk->environmentSetLayout);
    DestroyOwnedImage(vkDevice, vk->hdr);
    DestroyOwnedImage(vkDevice, vk->aerialPlaceholder);
}

// The second colour attachment of the scene pass. BeginFrame drops to a single colour attachment
// when this view is null.
bool Renderer::CreateNormalGBuffer() {
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R8G8B8A8_UNORM;
    desc.extent.width = renderWidth;
    desc.extent.height = renderHeight;
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    desc.debugName = "NormalGBuffer";
    vk->normal = CreateOwnedImage(*device, desc);
    // Unfiltered, so a lookup returns one stored normal and not a mix of two surfaces across an
    // edge.
    vk->normalSampler = CreateFrameSampler(device->GetDevice(), false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                           VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    if (vk->normal.image != VK_NULL_HANDLE && vk->normal.memory != VK_NULL_HANDLE) {
        const VkImage image = vk->normal.image;
        SubmitOneShot(*device, [image](VkCommandBuffer commandBuffer) {
            // BeginFrame's opening transitions cover the swap-chain image, HDR and depth, but not
            // this one. It attaches the normals as already being in the colour attachment layout,
            // so that layout has to be set here at creation.
            RecordColorImageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        });
    }
    Log(LogLevel::Info, kLogCategory, "Normal G-buffer ready ({}x{} R8G8B8A8_UNORM)", renderWidth, renderHeight);
    return true;
}

// Resize calls this and then CreateNormalGBuffer, which transitions the new image again.
void Renderer::DestroyNormalGBuffer() {
    if (!device) {
        return;
    }
    DestroySampler(device->GetDevice(), vk->normalSampler);
    DestroyOwnedImage(device->GetDevice(), vk->normal);
}

}  // namespace kavo::rhi
