#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <vulkan/vulkan.h>
#include <glm/vec2.hpp>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// The push block of one denoise pass (28 bytes).
struct PTDenoisePush {
    glm::ivec2 size{0};         // path-tracer width and height
    std::int32_t stepSize = 1;  // tap stride: 1, 2, 4
    float blend = 0.0f;         // share of the raw average, third pass only
    std::int32_t varianceMode = 0;
    float fireflyK = 0.0f;
    std::int32_t lastPass = 0;
};
static_assert(sizeof(PTDenoisePush) == 28);
static_assert(std::is_trivially_copyable_v<PTDenoisePush>);

/// What the denoise sets name besides the pings.
struct PTDenoiseViews {
    VkImageView accumulation = VK_NULL_HANDLE;  // the running average, GENERAL: the first input and the raw
    VkImageView sceneNormal = VK_NULL_HANDLE;   // the guide, shader read-only during the passes
    VkSampler sampler = VK_NULL_HANDLE;         // the path tracer's, for the normals
    VkImageView sceneDepth = VK_NULL_HANDLE;    // the second guide, depth read-only during the passes
    VkSampler depthSampler = VK_NULL_HANDLE;
};

/// The path tracer's three-pass a-trous denoiser: accumulation -> A, A -> B,
/// B -> A, guided by the normal G-buffer; the copy then takes ping A. Owns
/// the compute pass, its three sets and the two pings (path-tracer size,
/// GENERAL); made after the path tracer is ready and released with it.
class PTDenoiser {
public:
    static constexpr std::uint32_t kPasses = 3;
    static constexpr std::uint32_t kGroupSize = 8;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    PTDenoiser();
    ~PTDenoiser();
    PTDenoiser(const PTDenoiser&) = delete;
    PTDenoiser& operator=(const PTDenoiser&) = delete;

    /// The three-pass a-trous denoiser: shader, set layout, pipeline (28-byte
    /// push range), ping images at `extent` and three sets; logs "Path-tracer
    /// denoiser ready (3 a-trous passes)". False when a step fails (the path
    /// tracer then copies the raw average; what was made stays for Destroy).
    bool Create(const FramePassSetup& setup, VkExtent2D extent, const PTDenoiseViews& views);
    /// (Re)creates ping images A and B at `extent` (the path-tracer size),
    /// cleared and in GENERAL, and rewrites the sets. False when an image
    /// cannot be made.
    bool CreateImages(vulkan::VulkanDevice& device, VkExtent2D extent, const PTDenoiseViews& views);
    /// Writes the three sets once the accumulation, both pings, the normal
    /// G-buffer, the sampler and the sets exist.
    void WriteDescriptors(VkDevice device, const PTDenoiseViews& views) const;
    /// Records the three passes into cmd: the normal G-buffer from colour-attachment
    /// to shader-read-only layout, the passes with compute barriers between them,
    /// the normals back. The trace's writes and the last frame's copy of the pings
    /// come before the first pass. The images must be in GENERAL.
    void Record(VkCommandBuffer cmd, VkImage normalImage, VkImage depthImage,
                const std::array<PTDenoisePush, kPasses>& passes) const;
    /// Releases the pipeline, shader, set layout and images; the sets return
    /// with their pool.
    void Destroy(VkDevice device);

    [[nodiscard]] bool Ready() const { return m_ready; }
    /// The result of the last pass.
    [[nodiscard]] const OwnedImage& PingA() const { return m_pingA; }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_shader;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // ptIn, ptOut, sceneNormal, ptRaw
    std::unique_ptr<vulkan::VulkanComputePipeline> m_pipeline;
    std::array<VkDescriptorSet, kPasses> m_sets{};  // return with their pool
    OwnedImage m_pingA;                             // path-tracer size, GENERAL; the result
    OwnedImage m_pingB;
    bool m_ready = false;
};

/// The three passes' push blocks: strides 1, 2 and 4; the third blends
/// min((counter + 1) / 256, 1) of the raw average back in and is the last.
[[nodiscard]] std::array<PTDenoisePush, PTDenoiser::kPasses> MakePTDenoisePasses(const RendererSettings& settings,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height);

}  // namespace kavo::rhi
