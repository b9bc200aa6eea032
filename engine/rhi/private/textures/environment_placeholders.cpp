/*
 * Makes small cleared images and two samplers, and points the environment sets' bindings 4 to 12
 * at them until real effect images take their place. Creation skips whatever is already complete,
 * so it can be called again after a partial failure and makes only what is missing. Writing a set
 * does nothing until every image and sampler exists, so creation has to succeed first. Destruction
 * must wait until no pending GPU work uses a set that still refers to these images.
 */
#include "engine/rhi/private/textures/environment_placeholders.h"

#include <array>
#include <vector>

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/textures/environment_bindings.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_clear.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {
namespace {

// An image counts only when image, memory and view all exist; one that failed halfway is treated
// as missing.
bool Complete(const OwnedImage& image) {
    return image.image != VK_NULL_HANDLE && image.memory != VK_NULL_HANDLE && image.view != VK_NULL_HANDLE;
}

// Makes the image when it does not exist yet.
void MakeCleared(vulkan::VulkanDevice& device, OwnedImage& image, const OwnedImageDesc& desc,
                 const VkClearColorValue& value) {
    if (Complete(image)) {
        return;
    }
    // A half-made image may still own some handles, which would leak if the assignment below
    // overwrote them.
    DestroyOwnedImage(device.GetDevice(), image);
    image = CreateClearedImage(device, desc, value);
}

}  // namespace

// The caller owns the result and has to check it: when creation fails, the incomplete image comes
// back uncleared, with whatever handles it got.
OwnedImage CreateClearedImage(vulkan::VulkanDevice& device, const OwnedImageDesc& desc, const VkClearColorValue& value) {
    OwnedImage image = CreateOwnedImage(device, desc);
    if (!Complete(image)) {
        return image;
    }
    const VkImage handle = image.image;
    SubmitOneShot(device, [handle, value](VkCommandBuffer cmd) {
        // Covers the single mip level and every array layer, so the same range serves flat,
        // layered and 3D images.
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, VK_REMAINING_ARRAY_LAYERS};
        RecordClearForSampling(cmd, handle, range, value);
    });
    return image;
}

// One desc is reused and edited between images, so fields set for one carry over to the next and
// the order of the blocks matters. A failure does not stop the later images from being tried; the
// return value judges the whole set at the end.
bool CreateEnvironmentPlaceholders(vulkan::VulkanDevice& device, EnvironmentPlaceholders& placeholders) {
    const VkDevice vkDevice = device.GetDevice();
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};

    desc.debugName = "EnvironmentPlaceholder2D";
    MakeCleared(device, placeholders.flat, desc, black);

    desc.debugName = "EnvironmentPlaceholder2DArray";
    desc.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    MakeCleared(device, placeholders.layered, desc, black);

    desc.debugName = "EnvironmentPlaceholder3D";
    desc.type = VK_IMAGE_TYPE_3D;
    desc.viewType = VK_IMAGE_VIEW_TYPE_3D;
    const float far = kEmptyFieldDistance;
    MakeCleared(device, placeholders.volume, desc, VkClearColorValue{{far, far, far, far}});

    desc.debugName = "EnvironmentPlaceholderIds";
    // The volume step left the type and view type at 3D, so both go back to 2D here.
    desc.type = VK_IMAGE_TYPE_2D;
    desc.viewType = VK_IMAGE_VIEW_TYPE_2D;
    desc.format = VK_FORMAT_R32_UINT;
    VkClearColorValue none{};
    // An integer format takes its clear value from the union's uint32 member, and R32 reads only
    // the first component.
    none.uint32[0] = 0;
    MakeCleared(device, placeholders.ids, desc, none);

    // Samplers are made only when null, so a repeated call does not leak the earlier ones.
    if (placeholders.linear == VK_NULL_HANDLE) {
        placeholders.linear = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                 VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    }
    if (placeholders.nearest == VK_NULL_HANDLE) {
        placeholders.nearest = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                                  VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    }
    return Complete(placeholders.flat) && Complete(placeholders.layered) && Complete(placeholders.volume) &&
           Complete(placeholders.ids) && placeholders.linear != VK_NULL_HANDLE &&
           placeholders.nearest != VK_NULL_HANDLE;
}

void DestroyEnvironmentPlaceholders(VkDevice device, EnvironmentPlaceholders& placeholders) {
    DestroyOwnedImage(device, placeholders.flat);
    DestroyOwnedImage(device, placeholders.volume);
    DestroyOwnedImage(device, placeholders.layered);
    DestroyOwnedImage(device, placeholders.ids);
    // Loops over pointers to the members so that the null is stored in the struct itself, which
    // lets a second call pass over them and a later create make them anew.
    for (VkSampler* sampler : {&placeholders.linear, &placeholders.nearest}) {
        if (*sampler != VK_NULL_HANDLE) {
            vkDestroySampler(device, *sampler, nullptr);
            *sampler = VK_NULL_HANDLE;
        }
    }
}

// All or nothing: if any placeholder is missing, the set is left untouched and nothing is
// reported.
void WriteEnvironmentPlaceholders(VkDevice device, const EnvironmentPlaceholders& placeholders, VkDescriptorSet set) {
    if (set == VK_NULL_HANDLE || !Complete(placeholders.flat) || !Complete(placeholders.layered) ||
        !Complete(placeholders.volume) || !Complete(placeholders.ids) || placeholders.linear == VK_NULL_HANDLE ||
        placeholders.nearest == VK_NULL_HANDLE) {
        return;
    }
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const VkDescriptorImageInfo flat{placeholders.linear, placeholders.flat.view, kRead};
    const VkDescriptorImageInfo volume{placeholders.linear, placeholders.volume.view, kRead};
    // These bindings all take a plain 2D float image, so one descriptor serves them, including the
    // scene normal at 12.
    for (const std::uint32_t binding :
         {kVsmBinding, kScreenProbeBinding, kProbeUpsampleBinding, kRtAoBinding, kSceneNormalBinding}) {
        WriteImageArrayBinding(device, set, binding, {flat});
    }
    // This binding is an array, and each of its kMeshSdfCount elements gets the same volume, so no
    // element stays unwritten.
    WriteImageArrayBinding(device, set, kMeshSdfBinding, std::vector<VkDescriptorImageInfo>(kMeshSdfCount, volume));
    WriteImageArrayBinding(device, set, kGlobalSdfBinding, {volume});
    WriteImageArrayBinding(device, set, kSurfaceCacheBinding,
                           {{placeholders.linear, placeholders.layered.view, kRead}});
    WriteImageArrayBinding(device, set, kVisibilityBinding, {{placeholders.nearest, placeholders.ids.view, kRead}});
}

}  // namespace kavo::rhi
