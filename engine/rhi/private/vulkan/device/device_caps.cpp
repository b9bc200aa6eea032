/*
 * Turns the raw features, limits and extension names of one probe into DeviceCaps flags, and those
 * flags into the extension list for device creation. DeriveDeviceCaps combines each optional
 * feature with whatever else it depends on, so that DeviceExtensionsFor can go by the flags alone.
 * ClearCapsWithoutEntryPoints then lowers flags whose functions did not resolve. It changes only
 * the flags, not an extension list built from them earlier.
 */
#include "engine/rhi/private/vulkan/device/device_caps.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi::vulkan {

bool HasExtension(const std::vector<std::string>& extensions, const char* name) {
    return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
}

DeviceCaps DeriveDeviceCaps(const DeviceProbe& probe) {
    DeviceCaps caps;
    caps.softwareDevice = probe.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    // Both tests are needed: a device may offer votes only in other stages, or compute subgroups
    // without the vote operations.
    caps.computeSubgroupVote = (probe.subgroup.supportedStages & VK_SHADER_STAGE_COMPUTE_BIT) != 0 &&
                               (probe.subgroup.supportedOperations & VK_SUBGROUP_FEATURE_VOTE_BIT) != 0;
    const VkPhysicalDeviceVulkan12Features& v12 = probe.vulkan12;
    caps.bindless = v12.descriptorIndexing == VK_TRUE;
    caps.descriptorBindingPartiallyBound = v12.descriptorBindingPartiallyBound == VK_TRUE;
    caps.descriptorBindingSampledImageUpdateAfterBind = v12.descriptorBindingSampledImageUpdateAfterBind == VK_TRUE;
    caps.descriptorBindingStorageBufferUpdateAfterBind = v12.descriptorBindingStorageBufferUpdateAfterBind == VK_TRUE;
    caps.runtimeDescriptorArray = v12.runtimeDescriptorArray == VK_TRUE;
    caps.shaderSampledImageArrayNonUniformIndexing = v12.shaderSampledImageArrayNonUniformIndexing == VK_TRUE;
    caps.shaderStorageBufferArrayNonUniformIndexing = v12.shaderStorageBufferArrayNonUniformIndexing == VK_TRUE;
    caps.separateDepthStencilLayouts = v12.separateDepthStencilLayouts == VK_TRUE;

    // The feature bits alone do not suffice. DeviceExtensionsFor requests the extension by name
    // for these flags, and device creation fails when a requested extension is not supported.
    const bool meshExtension = HasExtension(probe.extensions, VK_EXT_MESH_SHADER_EXTENSION_NAME);
    caps.meshShader = meshExtension && probe.meshShader.meshShader == VK_TRUE;
    caps.taskShader = meshExtension && probe.meshShader.taskShader == VK_TRUE;

    caps.bufferDeviceAddress = v12.bufferDeviceAddress == VK_TRUE;
    caps.fillModeNonSolid = probe.core.fillModeNonSolid == VK_TRUE;
    caps.largePoints = probe.core.largePoints == VK_TRUE;
    caps.samplerAnisotropy = probe.core.samplerAnisotropy == VK_TRUE;
    // Without the feature the limit stays at 1.0, which means no anisotropic filtering, whatever
    // the device reports as its maximum.
    caps.maxSamplerAnisotropy = caps.samplerAnisotropy ? probe.limits.maxSamplerAnisotropy : 1.0f;
    caps.multiDrawIndirect = probe.core.multiDrawIndirect == VK_TRUE;
    caps.textureCompressionBC = probe.core.textureCompressionBC == VK_TRUE;
    caps.textureCompressionASTC = probe.core.textureCompressionASTC_LDR == VK_TRUE;
    caps.textureCompressionETC2 = probe.core.textureCompressionETC2 == VK_TRUE;
    caps.drawIndirectCount = v12.drawIndirectCount == VK_TRUE;
    // The device features say nothing about queues, so the graphics family must also accept sparse
    // binds.
    caps.sparseImages = probe.core.sparseBinding == VK_TRUE && probe.core.sparseResidencyImage2D == VK_TRUE &&
                        probe.graphicsFamilySparseBinding;

    // Deferred host operations count too, because the acceleration-structure extension depends on
    // them.
    const bool rayTracingExtensions = HasExtension(probe.extensions, VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME) &&
                                      HasExtension(probe.extensions, VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME) &&
                                      HasExtension(probe.extensions, VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
    // Reads caps.bufferDeviceAddress, so this must stay below the line that sets it. Acceleration
    // structure builds take their input by device address.
    caps.accelStruct = rayTracingExtensions && caps.bufferDeviceAddress &&
                       probe.accelerationStructure.accelerationStructure == VK_TRUE;
    caps.rayTracing = caps.accelStruct && probe.rayTracingPipeline.rayTracingPipeline == VK_TRUE;
    // The acceleration-structure feature and extensions are enabled together with
    // the ray-tracing pipeline only, so one without the other is not usable.
    caps.accelStruct = caps.rayTracing;

    caps.maxSampledImages = probe.limits.maxPerStageDescriptorSampledImages;
    // A reported limit of 1000000 gives 4096 slots, while a limit of 128 gives 128.
    caps.bindlessSlots = std::min<std::uint32_t>(caps.maxSampledImages, 4096);
    // Without ray tracing these values stay 0, so code that aligns to or divides by them must test
    // caps.rayTracing first.
    if (caps.rayTracing) {
        caps.shaderGroupHandleSize = probe.rayTracingProperties.shaderGroupHandleSize;
        caps.shaderGroupBaseAlignment = probe.rayTracingProperties.shaderGroupBaseAlignment;
        caps.shaderGroupHandleAlignment = probe.rayTracingProperties.shaderGroupHandleAlignment;
        caps.maxRayRecursionDepth = probe.rayTracingProperties.maxRayRecursionDepth;
    }
    return caps;
}

std::vector<const char*> DeviceExtensionsFor(const DeviceCaps& caps, bool withSwapchain) {
    std::vector<const char*> extensions;
    if (withSwapchain) {
        extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
    }
    if (caps.meshShader || caps.taskShader) {
        extensions.push_back(VK_EXT_MESH_SHADER_EXTENSION_NAME);
    }
    if (caps.rayTracing) {
        extensions.push_back(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
        extensions.push_back(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
        extensions.push_back(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
    }
    // DeriveDeviceCaps leaves this flag false, so the extension is listed only if the caller sets
    // the flag before asking for the list.
    if (caps.attachmentShadingRate) {
        extensions.push_back(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME);
    }
    return extensions;
}

void ClearCapsWithoutEntryPoints(DeviceCaps& caps, bool meshEntryResolved, bool rayTracingEntriesResolved) {
    if (caps.meshShader && !meshEntryResolved) {
        core::Log(core::LogLevel::Warning, kLogCategory,
                  "vkCmdDrawMeshTasksEXT unavailable despite meshShader cap; disabling.");
        // Task shaders go as well, since their only output is work for mesh shaders.
        caps.meshShader = false;
        caps.taskShader = false;
    }
    if (caps.rayTracing && !rayTracingEntriesResolved) {
        core::Log(core::LogLevel::Warning, kLogCategory,
                  "RT entry points missing despite rayTracingPipeline cap; disabling.");
        // Both flags fall together, keeping the rule from DeriveDeviceCaps that accelStruct equals
        // rayTracing. The shader group sizes keep their values, so a nonzero size does not prove
        // that ray tracing is usable.
        caps.rayTracing = false;
        caps.accelStruct = false;
    }
}

}  // namespace kavo::rhi::vulkan
