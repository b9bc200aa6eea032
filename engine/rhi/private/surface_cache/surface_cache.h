#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <glm/vec3.hpp>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// What the bake reads besides the cache: the mesh distance volumes (one
/// view per mesh slot, all uploaded) with their sampler, and the sky view.
struct SurfaceCacheBakeInputs {
    VkSampler meshSdfSampler = VK_NULL_HANDLE;
    std::span<const VkImageView> meshSdfViews;
    VkImageView skyViewLut = VK_NULL_HANDLE;
};

/// The sun a bake lights the cards with.
struct SurfaceCacheSun {
    glm::vec3 direction{0.0f};  // towards the sun, not necessarily normalised
    float intensity = 0.0f;
    glm::vec3 color{0.0f};
};

/// The surface cache: six lit cards per built-in mesh in one 64 x 64 x 54
/// RGBA16F array, shader-read-only between bakes, and the compute pass that
/// bakes them from the mesh distance volumes, the sun and the sky view. Owns
/// the array, its sampler and the bake pass; made once, released as a whole.
class SurfaceCache {
public:
    SurfaceCache();
    ~SurfaceCache();
    SurfaceCache(const SurfaceCache&) = delete;
    SurfaceCache& operator=(const SurfaceCache&) = delete;

    /// The card array cleared to (0, 0, 0, 1) and left shader-read-only,
    /// and its sampler. False when the array could not be made (the sampler
    /// may still exist).
    bool Create(vulkan::VulkanDevice& device);
    /// The bake pass over the cache, the mesh volumes and the sky view, and
    /// its set; false (logged) without them or when the pipeline cannot be made.
    bool CreateBakePass(const FramePassSetup& setup, const SurfaceCacheBakeInputs& inputs);
    /// Records the bake of all 54 cards, leaving the array shader-read-only.
    /// False, recording nothing, without the bake pass, its set, the array or
    /// a command buffer.
    bool RecordBake(const FramePassContext& frame, const SurfaceCacheSun& sun);
    /// Releases the bake pass, the sampler and the array (the set goes back
    /// with its pool).
    void Destroy(VkDevice device);

    [[nodiscard]] const OwnedImage& Cache() const { return m_cache; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// The array's size once made, else 0.
    [[nodiscard]] std::uint64_t Bytes() const { return m_bytes; }
    /// Whether the bake pipeline exists.
    [[nodiscard]] bool HasBakePipeline() const { return m_bakePipeline != nullptr; }
    /// Bakes recorded since creation.
    [[nodiscard]] std::uint32_t BakeCount() const { return m_bakeCount; }

private:
    OwnedImage m_cache;                    // 64 x 64 x 54 layers RGBA16F
    VkSampler m_sampler = VK_NULL_HANDLE;  // linear, clamp
    std::uint64_t m_bytes = 0;
    VkDescriptorSetLayout m_bakeSetLayout = VK_NULL_HANDLE;  // cache, 569 mesh volumes, sky view
    std::unique_ptr<vulkan::VulkanShaderModule> m_bakeShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_bakePipeline;
    VkDescriptorSet m_bakeSet = VK_NULL_HANDLE;  // returned with the pool
    std::uint32_t m_bakeCount = 0;
};

}  // namespace kavo::rhi
