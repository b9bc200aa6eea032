// The renderer's fluid-surface step: the two set layouts the fluid passes
// bind and the fluid pipelines loaded over them. A missing or damaged shader
// file only leaves the fluid state unavailable.

#include <array>

#include "engine/core/log.h"
#include "engine/core/platform/platform_path.h"
#include "engine/rhi/private/fluid/fluid_surface_state.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

VkDescriptorSetLayout MakeComputeLayout(VkDevice device, VkDescriptorType type, std::uint32_t bindingCount) {
    std::array<VkDescriptorSetLayoutBinding, 5> bindings{};
    for (std::uint32_t i = 0; i < bindingCount; ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = type;
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = bindingCount;
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vulkan::CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

}  // namespace

void Renderer::InitializeFluidSurface() {
    if (!fluidSurface) {
        fluidSurface = std::make_unique<FluidSurfaceState>();
    }
    bool ready = false;
    if (device) {
        vk->fluidStorageSetLayout = MakeComputeLayout(device->GetDevice(), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5);
        vk->fluidUniformSetLayout = MakeComputeLayout(device->GetDevice(), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
        const std::array<VkDescriptorSetLayout, 2> layouts = {vk->fluidStorageSetLayout, vk->fluidUniformSetLayout};
        // A layout that could not be made would give pipelines a null set.
        const bool layoutsMade = layouts[0] != VK_NULL_HANDLE && layouts[1] != VK_NULL_HANDLE;
        ready = layoutsMade && fluidSurface->Initialize(
                                   device.get(), pal::GetExecutableDir() + "/" + kFluidShaderFolder, layouts);
    }
    if (ready) {
        core::Log(core::LogLevel::Info, vulkan::kLogCategory,
                  "Renderer: fluid surface state initialized (NF4 GPU port available)");
    } else {
        core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                  "Renderer: fluid surface state not initialized (NF4 GPU port disabled - ExtractSurface will no-op)");
    }
}

void Renderer::DestroyFluidSurface() {
    if (fluidSurface) {
        fluidSurface->Reset();
    }
    if (!device) {
        return;
    }
    for (VkDescriptorSetLayout* layout : {&vk->fluidStorageSetLayout, &vk->fluidUniformSetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device->GetDevice(), *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
}

}  // namespace kavo::rhi
