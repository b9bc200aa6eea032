/*
 * Checks three groups of functions with hand-made input, so no Vulkan device is created: deriving
 * capabilities from a probe, translating formats and layouts, and picking a memory type. The
 * capability tests start from a probe with everything switched on, take one thing away and look at
 * what falls with it. Data runs from the probe through DeriveDeviceCaps to DeviceExtensionsFor, so
 * an extension may be requested only for a capability that survived. ClearCapsWithoutEntryPoints
 * is a later step that withdraws capabilities whose functions did not load.
 */
#include "engine/rhi/private/vulkan/device/device_caps.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/rhi/private/vulkan/resources/vulkan_format.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using namespace rhi::vulkan;

// A device offering everything the engine can use.
DeviceProbe FullProbe() {
    DeviceProbe probe;
    probe.core.fillModeNonSolid = VK_TRUE;
    probe.core.largePoints = VK_TRUE;
    probe.core.samplerAnisotropy = VK_TRUE;
    probe.core.multiDrawIndirect = VK_TRUE;
    probe.core.textureCompressionBC = VK_TRUE;
    probe.core.sparseBinding = VK_TRUE;
    probe.core.sparseResidencyImage2D = VK_TRUE;
    // A plain bool about the queue family, not a feature bit. Sparse images need it as well as the
    // two core sparse bits.
    probe.graphicsFamilySparseBinding = true;
    probe.vulkan12.descriptorIndexing = VK_TRUE;
    probe.vulkan12.bufferDeviceAddress = VK_TRUE;
    probe.vulkan12.drawIndirectCount = VK_TRUE;
    probe.vulkan12.separateDepthStencilLayouts = VK_TRUE;
    probe.meshShader.meshShader = VK_TRUE;
    probe.meshShader.taskShader = VK_TRUE;
    probe.accelerationStructure.accelerationStructure = VK_TRUE;
    probe.rayTracingPipeline.rayTracingPipeline = VK_TRUE;
    probe.rayTracingProperties.shaderGroupHandleSize = 32;
    probe.rayTracingProperties.shaderGroupBaseAlignment = 64;
    probe.rayTracingProperties.shaderGroupHandleAlignment = 32;
    probe.rayTracingProperties.maxRayRecursionDepth = 31;
    // Fragment is listed beside compute so that a test can take compute away and still leave a
    // stage that supports voting.
    probe.subgroup.supportedStages = VK_SHADER_STAGE_COMPUTE_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    probe.subgroup.supportedOperations = VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_VOTE_BIT;
    probe.limits.maxSamplerAnisotropy = 16.0f;
    probe.limits.maxPerStageDescriptorSampledImages = 500000;
    // Deferred host operations comes last here but third in the list DeviceExtensionsFor returns,
    // so the expected order cannot come from copying this one.
    probe.extensions = {"VK_KHR_swapchain", "VK_EXT_mesh_shader", "VK_KHR_acceleration_structure",
                        "VK_KHR_ray_tracing_pipeline", "VK_KHR_deferred_host_operations"};
    return probe;
}

// Copies the names into strings so that EXPECT_EQ compares characters. Two vectors of const char*
// would compare addresses.
std::vector<std::string> Names(const std::vector<const char*>& names) {
    return {names.begin(), names.end()};
}

TEST(DeviceCaps, FullDeviceEnablesEverything) {
    const DeviceCaps caps = DeriveDeviceCaps(FullProbe());
    EXPECT_TRUE(caps.bindless && caps.meshShader && caps.taskShader && caps.accelStruct && caps.rayTracing);
    EXPECT_TRUE(caps.sparseImages && caps.separateDepthStencilLayouts && caps.computeSubgroupVote);
    EXPECT_TRUE(caps.largePoints);
    // The slot count is capped: the probe offers 500000 sampled images, yet only 4096 slots are
    // used. The next check shows that maxSampledImages keeps the uncapped figure.
    EXPECT_EQ(caps.bindlessSlots, 4096u);
    EXPECT_EQ(caps.maxSampledImages, 500000u);
    EXPECT_FLOAT_EQ(caps.maxSamplerAnisotropy, 16.0f);
    EXPECT_EQ(caps.shaderGroupHandleSize, 32u);
    EXPECT_EQ(caps.maxRayRecursionDepth, 31u);
    // True asks for presentation support and puts the swapchain extension first. Deferred host
    // operations stands ahead of the acceleration structure extension, which depends on it.
    EXPECT_EQ(Names(DeviceExtensionsFor(caps, true)),
              (std::vector<std::string>{"VK_KHR_swapchain", "VK_EXT_mesh_shader", "VK_KHR_deferred_host_operations",
                                        "VK_KHR_acceleration_structure", "VK_KHR_ray_tracing_pipeline"}));
    // Without presentation the swapchain extension drops out and the mesh shader one moves to the
    // front.
    EXPECT_EQ(Names(DeviceExtensionsFor(caps, false)).front(), "VK_EXT_mesh_shader");
}

TEST(DeviceCaps, OnlyACpuDeviceCountsAsSoftware) {
    const std::pair<VkPhysicalDeviceType, bool> cases[] = {
        {VK_PHYSICAL_DEVICE_TYPE_CPU, true},
        {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false},
        {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false},
        {VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU, false},
        {VK_PHYSICAL_DEVICE_TYPE_OTHER, false},
    };
    for (const auto& [type, software] : cases) {
        // Only the device type differs between cases, so no other probe field can explain a change
        // in softwareDevice.
        DeviceProbe probe = FullProbe();
        probe.deviceType = type;
        EXPECT_EQ(DeriveDeviceCaps(probe).softwareDevice, software) << type;
    }
}

// Each block starts from a fresh full probe, so a capability that is off can be traced to the one
// change made in that block.
TEST(DeviceCaps, MissingPiecesTurnCapabilitiesOff) {
    {
        SCOPED_TRACE("ray tracing without buffer device addresses");
        DeviceProbe probe = FullProbe();
        // Vulkan's acceleration structures are built from and referred to by buffer addresses, so
        // losing this feature takes both ray tracing capabilities down although their own bits
        // stay set.
        probe.vulkan12.bufferDeviceAddress = VK_FALSE;
        const DeviceCaps caps = DeriveDeviceCaps(probe);
        EXPECT_FALSE(caps.accelStruct);
        EXPECT_FALSE(caps.rayTracing);
        // The probe still reports a handle size of 32. The derived value becomes 0 so that it
        // agrees with rayTracing being off.
        EXPECT_EQ(caps.shaderGroupHandleSize, 0u);
        // Substrings cover the whole family of extensions. "deferred" is included because that
        // extension is requested only to support acceleration structures.
        for (const std::string& name : Names(DeviceExtensionsFor(caps, true))) {
            EXPECT_EQ(name.find("ray_tracing"), std::string::npos);
            EXPECT_EQ(name.find("acceleration"), std::string::npos);
            EXPECT_EQ(name.find("deferred"), std::string::npos);
        }
    }
    {
        SCOPED_TRACE("acceleration structures without the pipeline are not enabled, so not offered");
        DeviceProbe probe = FullProbe();
        probe.rayTracingPipeline.rayTracingPipeline = VK_FALSE;
        const DeviceCaps caps = DeriveDeviceCaps(probe);
        EXPECT_FALSE(caps.accelStruct);
        EXPECT_FALSE(caps.rayTracing);
    }
    {
        SCOPED_TRACE("mesh feature without the extension");
        DeviceProbe probe = FullProbe();
        // This replaces the whole list, so the ray tracing extensions vanish too. That is why only
        // the swapchain extension is left below, even with all feature bits still set.
        probe.extensions = {"VK_KHR_swapchain"};
        const DeviceCaps caps = DeriveDeviceCaps(probe);
        EXPECT_FALSE(caps.meshShader);
        EXPECT_FALSE(caps.taskShader);
        EXPECT_EQ(Names(DeviceExtensionsFor(caps, true)), std::vector<std::string>{"VK_KHR_swapchain"});
    }
    {
        SCOPED_TRACE("sparse residency needs the family flag");
        DeviceProbe probe = FullProbe();
        probe.graphicsFamilySparseBinding = false;
        EXPECT_FALSE(DeriveDeviceCaps(probe).sparseImages);
    }
    {
        SCOPED_TRACE("no anisotropy, zero sampled images");
        DeviceProbe probe = FullProbe();
        probe.core.samplerAnisotropy = VK_FALSE;
        probe.limits.maxPerStageDescriptorSampledImages = 0;
        const DeviceCaps caps = DeriveDeviceCaps(probe);
        // The probe's limit is still 16, but with the feature off the result is 1, which means no
        // anisotropic filtering.
        EXPECT_FLOAT_EQ(caps.maxSamplerAnisotropy, 1.0f);
        // The cap of 4096 is an upper bound only; a device limit of 0 gives 0 slots.
        EXPECT_EQ(caps.bindlessSlots, 0u);
    }
    {
        SCOPED_TRACE("subgroup votes count only in compute shaders");
        DeviceProbe probe = FullProbe();
        probe.subgroup.supportedOperations = VK_SUBGROUP_FEATURE_BASIC_BIT;
        EXPECT_FALSE(DeriveDeviceCaps(probe).computeSubgroupVote);
        // Restores the vote operation, so the second half tests the missing compute stage alone.
        probe = FullProbe();
        probe.subgroup.supportedStages = VK_SHADER_STAGE_FRAGMENT_BIT;
        EXPECT_FALSE(DeriveDeviceCaps(probe).computeSubgroupVote);
    }
}

TEST(DeviceCaps, UnresolvedEntryPointsClearTheirCapabilities) {
    LogCapture log;
    DeviceCaps caps = DeriveDeviceCaps(FullProbe());
    // With everything resolved the call must leave the capabilities alone and stay silent.
    ClearCapsWithoutEntryPoints(caps, true, true);
    EXPECT_TRUE(caps.meshShader && caps.rayTracing);
    EXPECT_TRUE(log.Lines().empty());

    // Capabilities fall in pairs: the task shader goes with the mesh shader, and acceleration
    // structures go with ray tracing.
    ClearCapsWithoutEntryPoints(caps, false, false);
    EXPECT_FALSE(caps.meshShader || caps.taskShader || caps.rayTracing || caps.accelStruct);
    EXPECT_TRUE(log.Has("vkCmdDrawMeshTasksEXT unavailable despite meshShader cap; disabling."));
    EXPECT_TRUE(log.Has("RT entry points missing despite rayTracingPipeline cap; disabling."));
    // The log was empty before the second call, so entry 0 is the first warning from it.
    EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Warning);
}

TEST(VulkanFormat, TranslationTables) {
    using rhi::Format;
    EXPECT_EQ(ToVkFormat(Format::Undefined), VK_FORMAT_UNDEFINED);
    // 25 is one past the last format in the table below and must give the undefined format.
    EXPECT_EQ(ToVkFormat(static_cast<Format>(25)), VK_FORMAT_UNDEFINED);
    // Both sides are written as raw numbers, so reordering the engine's enum breaks the test.
    // Format 1, for example, must give Vulkan format 37, and 37 must give 1 again.
    const std::pair<std::uint32_t, int> table[] = {{1, 37},   {2, 43},   {3, 44},   {4, 50},   {5, 100},  {6, 103},
                                                   {7, 106},  {8, 83},   {9, 97},   {10, 109}, {11, 98},  {12, 107},
                                                   {13, 126}, {14, 129}, {15, 145}, {16, 146}, {17, 157}, {18, 158},
                                                   {19, 165}, {20, 166}, {21, 171}, {22, 172}, {23, 151}, {24, 152}};
    for (const auto& [format, vk] : table) {
        EXPECT_EQ(ToVkFormat(static_cast<Format>(format)), static_cast<VkFormat>(vk)) << format;
        // Formats 8 and 11 translate one way only: they become 83 and 98, but those two come back
        // as Undefined.
        const bool mappedBack = format != 8 && format != 11;
        EXPECT_EQ(FromVkFormat(static_cast<VkFormat>(vk)), mappedBack ? static_cast<Format>(format) : Format::Undefined)
            << format;
    }
    // A valid Vulkan format with no engine counterpart comes back as Undefined too.
    EXPECT_EQ(FromVkFormat(VK_FORMAT_R8_UNORM), Format::Undefined);

    using rhi::ImageLayout;
    EXPECT_EQ(ToVkImageLayout(ImageLayout::Undefined), VK_IMAGE_LAYOUT_UNDEFINED);
    EXPECT_EQ(ToVkImageLayout(ImageLayout::DepthStencilAttachment), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(ToVkImageLayout(ImageLayout::PresentSrc), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    EXPECT_EQ(ToVkImageLayout(ImageLayout::General), VK_IMAGE_LAYOUT_GENERAL);
    // A value without a translation falls back to the undefined layout.
    EXPECT_EQ(ToVkImageLayout(static_cast<ImageLayout>(8)), VK_IMAGE_LAYOUT_UNDEFINED);
}

TEST(VulkanMemory, FindMemoryTypeRules) {
    VkPhysicalDeviceMemoryProperties properties{};
    properties.memoryTypeCount = 3;
    properties.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    properties.memoryTypes[1].propertyFlags =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    properties.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // The second argument is a bit mask in which bit i allows type i, and the third holds the
    // flags the type must have. An empty mask allows nothing, even when no flags are required.
    EXPECT_EQ(FindMemoryType(properties, 0, 0), kNoMemoryType);
    EXPECT_EQ(FindMemoryType(properties, 0b110, 0), 1u);
    // Types 1 and 2 both have the host flags, and the lowest index wins.
    EXPECT_EQ(FindMemoryType(properties, 0b111, host), 1u);
    // Bit 1 is clear, which rules out type 1. Type 2 qualifies because flags beyond the required
    // ones, here device-local, do no harm.
    EXPECT_EQ(FindMemoryType(properties, 0b101, host), 2u);
    // Type 0 is allowed but lacks the host flags, so there is no fallback to a type that only
    // partly fits.
    EXPECT_EQ(FindMemoryType(properties, 0b001, host), kNoMemoryType);
    EXPECT_EQ(FindMemoryType(properties, 0b1000, 0), kNoMemoryType);  // beyond memoryTypeCount
}

}  // namespace
}  // namespace kavo::test
