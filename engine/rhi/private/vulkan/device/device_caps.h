#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// Which optional GPU features the device offers and enabled. Decided once at
/// device creation; every path with a fallback reads it.
struct DeviceCaps {
    bool bindless = false;  // descriptorIndexing
    bool descriptorBindingPartiallyBound = false;
    bool descriptorBindingSampledImageUpdateAfterBind = false;
    bool descriptorBindingStorageBufferUpdateAfterBind = false;
    bool runtimeDescriptorArray = false;
    bool shaderSampledImageArrayNonUniformIndexing = false;
    bool shaderStorageBufferArrayNonUniformIndexing = false;
    bool meshShader = false;
    bool taskShader = false;
    bool bufferDeviceAddress = false;
    bool fillModeNonSolid = false;  // wireframe pipelines
    /// Points wider than one pixel (the point-cloud pipeline's splats; a
    /// device without them may draw every point one pixel wide).
    bool largePoints = false;
    bool samplerAnisotropy = false;
    float maxSamplerAnisotropy = 1.0f;
    bool multiDrawIndirect = false;
    bool textureCompressionBC = false;
    bool textureCompressionASTC = false;
    bool textureCompressionETC2 = false;
    bool drawIndirectCount = false;
    bool sparseImages = false;  // sparse binding + 2D residency on the graphics family
    bool accelStruct = false;
    bool rayTracing = false;
    bool asyncCompute = false;
    bool attachmentShadingRate = false;
    std::uint32_t shadingRateTexelWidth = 0;
    std::uint32_t shadingRateTexelHeight = 0;
    std::uint32_t bindlessSlots = 0;     // min(sampled-image limit, 4096)
    std::uint32_t maxSampledImages = 0;  // maxPerStageDescriptorSampledImages as reported
    std::uint32_t shaderGroupHandleSize = 0;
    std::uint32_t shaderGroupBaseAlignment = 0;
    std::uint32_t shaderGroupHandleAlignment = 0;
    std::uint32_t maxRayRecursionDepth = 0;
    /// Depth-only and stencil-only image layouts may be used.
    bool separateDepthStencilLayouts = false;
    /// The device runs on the CPU (a software rasterizer such as lavapipe).
    bool softwareDevice = false;
    /// Compute shaders may use subgroup votes (optional in Vulkan; the DDGI
    /// sampling pass relies on them to skip work a whole subgroup agrees on).
    bool computeSubgroupVote = false;
};

/// What the device reports, gathered by one probe; the input of DeriveDeviceCaps.
struct DeviceProbe {
    VkPhysicalDeviceFeatures core{};
    VkPhysicalDeviceVulkan12Features vulkan12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
    VkPhysicalDeviceVulkan13Features vulkan13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipeline{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR};
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR};
    VkPhysicalDeviceMeshShaderFeaturesEXT meshShader{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT};
    VkPhysicalDeviceLimits limits{};
    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rayTracingProperties{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR};
    VkPhysicalDeviceSubgroupProperties subgroup{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES};
    std::vector<std::string> extensions;
    bool graphicsFamilySparseBinding = false;
    VkPhysicalDeviceType deviceType = VK_PHYSICAL_DEVICE_TYPE_OTHER;
};

/// The capability fields that follow from a probe (shading rate and async
/// compute are decided later, by their own queries).
[[nodiscard]] DeviceCaps DeriveDeviceCaps(const DeviceProbe& probe);

/// True when the list holds the full extension name.
[[nodiscard]] bool HasExtension(const std::vector<std::string>& extensions, const char* name);

/// The device extensions to enable for these capabilities, in enabling order.
/// withSwapchain is false for a device that never presents (no window system).
[[nodiscard]] std::vector<const char*> DeviceExtensionsFor(const DeviceCaps& caps, bool withSwapchain);

/// Clears mesh and ray-tracing capabilities whose entry points did not
/// resolve, with one warning each.
void ClearCapsWithoutEntryPoints(DeviceCaps& caps, bool meshEntryResolved, bool rayTracingEntriesResolved);

}  // namespace kavo::rhi::vulkan
