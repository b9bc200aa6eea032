#pragma once

#include <string>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/fluid/fluid_surface_state.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// The fluid-surface compute family: the two set layouts the fluid passes
/// bind (five compute storage buffers; one compute uniform buffer) and the
/// fluid pipelines loaded over them. Loaded once at start-up, where a missing
/// or damaged shader file only leaves it unavailable, and released at
/// shutdown.
class FluidSurface {
public:
    /// Folder the fluid pipelines' SPIR-V files are read from, beside the
    /// executable: the build writes every compute kernel there.
    static constexpr const char* kShaderFolder = "shaders";

    FluidSurface();
    ~FluidSurface();
    FluidSurface(const FluidSurface&) = delete;
    FluidSurface& operator=(const FluidSurface&) = delete;

    /// Makes the two set layouts and loads the pipelines from the folder,
    /// logging whether the state is available. Never fails start-up: without
    /// a device, a layout or a pipeline it logs that extraction will no-op.
    void Initialize(vulkan::VulkanDevice* device, const std::string& shaderDirectory);
    /// Resets the state, then releases the two set layouts.
    void Destroy(vulkan::VulkanDevice* device);
    /// Zeroes the per-frame dispatch count while an extraction exists.
    void BeginFrame();

    [[nodiscard]] const FluidSurfaceState& State() const { return m_state; }
    /// bindings 0..4: storage buffers
    [[nodiscard]] VkDescriptorSetLayout StorageSetLayout() const { return m_storageSetLayout; }
    /// binding 0: uniform buffer
    [[nodiscard]] VkDescriptorSetLayout UniformSetLayout() const { return m_uniformSetLayout; }

private:
    FluidSurfaceState m_state;
    VkDescriptorSetLayout m_storageSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_uniformSetLayout = VK_NULL_HANDLE;
};

}  // namespace kavo::rhi
