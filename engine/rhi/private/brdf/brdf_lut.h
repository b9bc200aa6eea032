#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// Edge of the BRDF integration table in texels (NoV across, roughness down).
inline constexpr std::uint32_t kBRDFLutSize = 512;

/// The split-sum BRDF integration table the scene shader and the probe
/// capture read at sky-set binding 2: a 512 x 512 RG16F image computed once
/// by a compute dispatch, or copied from the table an earlier renderer of the
/// process computed for the same device and shader. Made once at start-up,
/// where the dispatch runs while the renderer makes its pipelines.
class BrdfLut {
public:
    BrdfLut();
    ~BrdfLut();
    BrdfLut(const BrdfLut&) = delete;
    BrdfLut& operator=(const BrdfLut&) = delete;

    /// The image, its sampler and, unless a table computed before for this
    /// device and `words` (brdf_integration.comp) is copied in, the shader,
    /// set layout, pipeline and set (from `allocateSet`, the renderer's main
    /// pool) with one dispatch, waited for. False when the shader or
    /// pipeline cannot be made (the image then exists, undefined). Start
    /// and Finish in one.
    bool Create(vulkan::VulkanDevice& device, std::span<const std::uint32_t> words,
                const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet);
    /// What Create makes, with the dispatch submitted but not waited for:
    /// the renderer's start-up does other work while the device computes the
    /// table. Finish ends it. False when the shader or pipeline cannot be made.
    bool Start(vulkan::VulkanDevice& device, std::span<const std::uint32_t> words,
               const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet);
    /// Waits for the started dispatch, keeps its table for the process and
    /// logs that the table is ready; what Create returns. False without a
    /// Start before it.
    bool Finish();
    /// Started and not finished yet.
    [[nodiscard]] bool Started() const { return m_started; }
    /// Releases what Create made (its set goes with the pool), after a
    /// dispatch never finished has run.
    void Destroy(VkDevice device);
    /// Whether the image holds the table (computed or copied): only then may
    /// it replace the sky set's white placeholder, as an undefined image
    /// there would be sampled by every lit pixel.
    [[nodiscard]] bool Computed() const { return m_computed; }

    [[nodiscard]] const OwnedImage& Image() const { return m_image; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// Null when the table was copied in rather than computed.
    [[nodiscard]] const vulkan::VulkanShaderModule* Shader() const { return m_shader.get(); }
    [[nodiscard]] const vulkan::VulkanComputePipeline* Pipeline() const { return m_pipeline.get(); }

private:
    struct PendingDispatch;
    /// Waits for a submitted dispatch and frees its commands, keeping nothing.
    void WaitForDispatch();

    OwnedImage m_image;                                  // "BRDFIntegrationLUT", RG16F, 512 x 512
    VkSampler m_sampler = VK_NULL_HANDLE;                // linear, clamp, LOD 0..0
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // binding 0: storage image
    std::unique_ptr<vulkan::VulkanShaderModule> m_shader;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_pipeline;
    VkDescriptorSet m_set = VK_NULL_HANDLE;  // from the main pool
    bool m_computed = false;
    bool m_started = false;  // Start ran, Finish did not yet
    bool m_made = false;     // Start's result: the table is (or will be) there
    std::unique_ptr<PendingDispatch> m_pending;  // the dispatch in flight
};

/// Forgets the tables this process computed, so the next BrdfLut::Create
/// computes its table on the GPU again (the first one computed for a device
/// and shader is otherwise copied into every later renderer's image). For
/// tests.
void ForgetComputedBRDFTables();

}  // namespace kavo::rhi
