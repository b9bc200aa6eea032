#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// Number of fluid-surface compute pipelines.
inline constexpr std::size_t kFluidPipelineCount = 7;

/// The SPIR-V file of each fluid-surface pipeline, by pipeline index: classify,
/// count, the three scan passes, emit, compact.
inline constexpr std::array<const char*, kFluidPipelineCount> kFluidPipelineFiles = {
    "fluid_surface_classify.comp.spv",  "fluid_surface_count.comp.spv", "fluid_surface_scan_block.comp.spv",
    "fluid_surface_scan.comp.spv",      "fluid_surface_scan_fixup.comp.spv", "fluid_surface_emit.comp.spv",
    "fluid_surface_compact.comp.spv"};

/// Seven shader modules and their compute pipelines, by pipeline index.
struct FluidPipelineSet {
    std::array<std::unique_ptr<vulkan::VulkanShaderModule>, kFluidPipelineCount> modules;
    std::array<std::unique_ptr<vulkan::VulkanComputePipeline>, kFluidPipelineCount> pipelines;
    bool loaded = false;  // all seven pipelines exist

    FluidPipelineSet();
    ~FluidPipelineSet();
    FluidPipelineSet(FluidPipelineSet&&) noexcept;
    FluidPipelineSet& operator=(FluidPipelineSet&&) noexcept;
    /// Releases the modules, then the pipelines, each group in index order.
    void Release();
};

/// GPU objects an extraction pass would keep per surface; none are made yet.
struct FluidSurfaceResourceCache;

/// An extraction pass over the fluid pipelines; none exists yet.
class FluidSurfaceExtraction {
public:
    virtual ~FluidSurfaceExtraction() = default;
};

/// The GPU side of fluid-surface extraction: the seven compute pipelines,
/// loaded from SPIR-V files, and the bookkeeping an extraction pass would use.
/// Main thread only; destroyed before the device it was initialised with.
class FluidSurfaceState {
public:
    FluidSurfaceState();
    ~FluidSurfaceState();
    FluidSurfaceState(const FluidSurfaceState&) = delete;
    FluidSurfaceState& operator=(const FluidSurfaceState&) = delete;

    /// Resets, then loads the seven files of shaderDirectory (all read before
    /// any pipeline is made) into pipelines over the given set layouts. The
    /// state takes them only when all seven exist; false leaves it reset.
    [[nodiscard]] bool Initialize(vulkan::VulkanDevice* device, const std::string& shaderDirectory,
                                  std::span<const VkDescriptorSetLayout> layouts);
    /// Back to not initialised: bookkeeping restored, cache and pipelines released.
    void Reset();

    /// The file's path in the directory: the name alone for an empty
    /// directory, no separator added after a trailing '/' or '\\'.
    [[nodiscard]] static std::string JoinShaderPath(const std::string& directory, const std::string& fileName);
    /// Reads the seven files, then makes their pipelines into set; false on
    /// the first missing, empty or unreadable file or failed pipeline.
    [[nodiscard]] static bool LoadFluidPipelinesFromFiles(vulkan::VulkanDevice* device, const std::string& directory,
                                                          FluidPipelineSet& set,
                                                          std::span<const VkDescriptorSetLayout> layouts);
    /// Makes the seven pipelines from SPIR-V blobs (bytes) into set, which is
    /// only changed when all seven exist.
    [[nodiscard]] static bool LoadFluidPipelinesFromMemory(
        vulkan::VulkanDevice* device, const std::array<std::vector<std::uint8_t>, kFluidPipelineCount>& blobs,
        FluidPipelineSet& set, std::span<const VkDescriptorSetLayout> layouts);
    /// One compute module and pipeline from a SPIR-V blob; the outputs are
    /// replaced only on success.
    [[nodiscard]] static bool LoadFluidComputePipeline(vulkan::VulkanDevice* device, std::span<const std::uint8_t> blob,
                                                       std::span<const VkDescriptorSetLayout> layouts,
                                                       std::unique_ptr<vulkan::VulkanShaderModule>& module,
                                                       std::unique_ptr<vulkan::VulkanComputePipeline>& pipeline);

    [[nodiscard]] bool IsInitialized() const { return m_initialized; }
    [[nodiscard]] bool ArePipelinesLoaded() const { return m_pipelines.loaded; }
    [[nodiscard]] vulkan::VulkanDevice* GetDevice() const { return m_device; }
    [[nodiscard]] const std::string& GetShaderDirectory() const { return m_shaderDirectory; }
    /// The pipeline of that index (0..6), or null.
    [[nodiscard]] vulkan::VulkanComputePipeline* GetPipeline(std::size_t index) const;
    /// The module of that index (0..6), or null.
    [[nodiscard]] vulkan::VulkanShaderModule* GetModule(std::size_t index) const;
    /// Whether the resource cache exists (made by a successful Initialize).
    [[nodiscard]] bool HasResourceCache() const { return m_resourceCache != nullptr; }
    /// Whether an extraction pass exists (nothing creates one yet).
    [[nodiscard]] bool HasExtraction() const { return m_extraction != nullptr; }
    /// Zeroes the per-frame counter (frame begin, while an extraction exists).
    void BeginFrame() { m_frameDispatches = 0; }

private:
    vulkan::VulkanDevice* m_device = nullptr;  // not owned; null when not initialised
    std::string m_shaderDirectory;
    FluidPipelineSet m_pipelines;
    std::unique_ptr<FluidSurfaceResourceCache> m_resourceCache;
    bool m_initialized = false;
    std::unique_ptr<FluidSurfaceExtraction> m_extraction;
    std::uint32_t m_surfaceCount = 0;
    std::uint32_t m_frameDispatches = 0;  // zeroed every frame while an extraction exists
    std::uint64_t m_maxVerticesPerCell = 256;
    std::uint32_t m_lastVertexCount = 0;
    std::function<void()> m_onExtracted;
};

}  // namespace kavo::rhi
