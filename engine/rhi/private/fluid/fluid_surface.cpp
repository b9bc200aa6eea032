/*
 * Owns the descriptor set layouts of the fluid compute passes and drives the pipeline state built
 * over them. Initialize makes the layouts first, because the pipelines are created against them,
 * and Destroy goes the other way. A failure on the way is logged as a warning and not returned, so
 * callers learn the outcome from the state.
 */
#include "engine/rhi/private/fluid/fluid_surface.h"

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"

namespace kavo::rhi {

FluidSurface::FluidSurface() = default;
FluidSurface::~FluidSurface() = default;

void FluidSurface::Initialize(vulkan::VulkanDevice* device, const std::string& shaderDirectory) {
    bool ready = false;
    if (device != nullptr) {
        m_storageSetLayout = CreateSameTypeSetLayout(device->GetDevice(), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 5,
                                                     VK_SHADER_STAGE_COMPUTE_BIT);
        m_uniformSetLayout = CreateSameTypeSetLayout(device->GetDevice(), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                                     VK_SHADER_STAGE_COMPUTE_BIT);
        const std::array<VkDescriptorSetLayout, 2> layouts = {m_storageSetLayout, m_uniformSetLayout};
        // A layout that could not be made would give pipelines a null set.
        const bool layoutsMade = layouts[0] != VK_NULL_HANDLE && layouts[1] != VK_NULL_HANDLE;
        // The short-circuit keeps the state from loading shaders when a layout is missing.
        ready = layoutsMade && m_state.Initialize(device, shaderDirectory, layouts);
    }
    if (ready) {
        core::Log(core::LogLevel::Info, vulkan::kLogCategory,
                  "Renderer: fluid surface state initialized (NF4 GPU port available)");
    } else {
        core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                  "Renderer: fluid surface state not initialized (NF4 GPU port disabled - ExtractSurface will no-op)");
    }
}

void FluidSurface::Destroy(vulkan::VulkanDevice* device) {
    // Comes before the device check, so the pipelines are dropped even when no device is passed,
    // and before the layouts they were built with.
    m_state.Reset();
    if (device == nullptr) {
        return;
    }
    for (VkDescriptorSetLayout* layout : {&m_storageSetLayout, &m_uniformSetLayout}) {
        // Null handles are skipped and destroyed ones are cleared below, so a second call finds
        // nothing to release.
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device->GetDevice(), *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
}

void FluidSurface::BeginFrame() {
    if (m_state.HasExtraction()) {
        m_state.BeginFrame();
    }
}

}  // namespace kavo::rhi
