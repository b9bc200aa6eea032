// The environment-set writers: each binds one effect image into every
// post-process set that exists.

#include <vector>

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/textures/environment_bindings.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// Binding of the probe-upsample image in the sky set.
constexpr std::uint32_t kSkyProbeUpsampleBinding = 3;

// Writes the images at the binding of every environment set that exists.
void WriteEnvironmentSets(const vulkan::VulkanDevice& device, const RendererVulkanObjects& vk, std::uint32_t binding,
                          const std::vector<VkDescriptorImageInfo>& images) {
    // Null entries are sets that have not been allocated, and are passed over. A set allocated
    // later does not get the image by itself, so the writer has to be called again after the sets
    // are created.
    for (const VkDescriptorSet set : vk.environmentSets) {
        if (set != VK_NULL_HANDLE) {
            WriteImageArrayBinding(device.GetDevice(), set, binding, images);
        }
    }
}

void WriteOne(const vulkan::VulkanDevice* device, const RendererVulkanObjects& vk, std::uint32_t binding,
              VkImageView view, VkSampler sampler, VkImageLayout layout) {
    // An effect that is off or not yet created has a null view or sampler. The binding then keeps
    // what it had, since writing a null handle here would be invalid.
    if (device == nullptr || view == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
        return;
    }
    // The braces make a one-element list, so single images and the mesh SDF array share the same
    // path.
    WriteEnvironmentSets(*device, vk, binding, {VkDescriptorImageInfo{sampler, view, layout}});
}

}  // namespace

// Must be called again whenever the view or sampler is recreated, as the sets keep the old handles
// until they are rewritten; the same holds for the writers below.
void Renderer::WriteSkyViewLUTDescriptor() {
    const EnvironmentImages& images = vk->environmentImages;
    WriteOne(device.get(), *vk, kSkyViewBinding, images.skyViewLut, images.compositeSampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void Renderer::WriteAerialLUTDescriptor() {
    const EnvironmentImages& images = vk->environmentImages;
    WriteOne(device.get(), *vk, kAerialBinding, images.aerialLut, images.compositeSampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// The atlas is named in the depth read-only layout, unlike the colour images here. The image must
// really be in that layout when a shader samples it, or the access is invalid.
void Renderer::WriteVSMAtlasDescriptor() {
    const SampledImage& atlas = vk->environmentImages.vsmAtlas;
    WriteOne(device.get(), *vk, kVsmBinding, atlas.view, atlas.sampler,
             VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
}

// Gathers all views first and writes them in one go, in the order of meshSdfViews, with one
// sampler shared by all.
void Renderer::WriteMeshSDFDescriptors() {
    const EnvironmentImages& images = vk->environmentImages;
    // Checked here because this method does not go through WriteOne, which does the same test for
    // the others.
    if (!device || images.sdfSampler == VK_NULL_HANDLE) {
        return;
    }
    // All or nothing: a partly filled array would bind null views.
    std::vector<VkDescriptorImageInfo> infos;
    infos.reserve(kMeshSdfCount);
    for (const VkImageView view : images.meshSdfViews) {
        if (view == VK_NULL_HANDLE) {
            return;
        }
        infos.push_back({images.sdfSampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    }
    WriteEnvironmentSets(*device, *vk, kMeshSdfBinding, infos);
}

// Shares sdfSampler with the mesh SDFs, so replacing that sampler means rewriting both bindings.
void Renderer::WriteGlobalSDFDescriptor() {
    const EnvironmentImages& images = vk->environmentImages;
    WriteOne(device.get(), *vk, kGlobalSdfBinding, images.globalSdf, images.sdfSampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void Renderer::WriteScreenProbeDescriptor() {
    const SampledImage& image = vk->environmentImages.screenProbe;
    WriteOne(device.get(), *vk, kScreenProbeBinding, image.view, image.sampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void Renderer::WriteProbeUpsampleDescriptor() {
    const SampledImage& image = vk->environmentImages.probeUpsample;
    WriteOne(device.get(), *vk, kProbeUpsampleBinding, image.view, image.sampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void Renderer::WriteSurfaceCacheDescriptor() {
    const SampledImage& image = vk->environmentImages.surfaceCache;
    WriteOne(device.get(), *vk, kSurfaceCacheBinding, image.view, image.sampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// The composite's reflections read the scene's own normals and roughness.
void Renderer::WriteSceneNormalDescriptor() {
    // Takes the view and sampler from the renderer's normal target and not from environmentImages,
    // so it has to follow any rebuild of that target.
    WriteOne(device.get(), *vk, kSceneNormalBinding, vk->normal.view, vk->normalSampler,
             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

// Puts the same image as WriteProbeUpsampleDescriptor into the sky set, at that set's own binding
// number. When the image is recreated, both methods have to run.
void Renderer::WriteProbeUpsampleSkyDescriptor() {
    const SampledImage& image = vk->environmentImages.probeUpsample;
    // There is a single sky set, so its null check stands here in place of the loop over the
    // environment sets.
    if (!device || image.view == VK_NULL_HANDLE || image.sampler == VK_NULL_HANDLE || vk->skySet == VK_NULL_HANDLE) {
        return;
    }
    WriteImageArrayBinding(
        device->GetDevice(), vk->skySet, kSkyProbeUpsampleBinding,
        {VkDescriptorImageInfo{image.sampler, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}});
}

}  // namespace kavo::rhi
