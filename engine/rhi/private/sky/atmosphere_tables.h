#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/sky/atmosphere_params.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The atmosphere look-up tables: transmittance and multi-scattering
/// (computed once at creation, and again when their shaders are reloaded),
/// sky view (recomputed when the sun changes) and aerial perspective
/// (recomputed when the camera, the sun or its settings change). Owns the four tables, their sampler, the four compute passes
/// (shader, set layout, pipeline, set) and the sky-draw set the sky pipeline
/// reads the sky view through. Made once at start-up; its sets come from the
/// renderer's main pool and go back with it.
class AtmosphereTables {
public:
    AtmosphereTables();
    ~AtmosphereTables();
    AtmosphereTables(const AtmosphereTables&) = delete;
    AtmosphereTables& operator=(const AtmosphereTables&) = delete;

    /// Creates the four tables, their sampler, pipelines and sets (from
    /// `allocateSet`, the main pool, not the setup's effect pools), computes
    /// the transmittance and multi-scattering tables (blocking), and allocates
    /// and writes the sky-draw set. False at the first shader or pipeline that
    /// cannot be made; what was made stays for Destroy.
    bool Create(const FramePassSetup& setup, const std::function<VkDescriptorSet(VkDescriptorSetLayout)>& allocateSet);
    /// Releases what Create kept (its sets go back with the pool); new tables
    /// made later start undefined and are computed afresh.
    void Destroy(VkDevice device);

    /// The kept sky-view and aerial-perspective table passes, each over its set
    /// layout; false when either cannot be built (the other is still replaced).
    /// A rebuilt sky-view pass refills its table at the next frame.
    [[nodiscard]] bool RebuildViewPipelines(const FramePassSetup& setup);
    /// Builds the transmittance and multi-scattering passes from the current
    /// code and fills both tables again (one submission, waited for); the
    /// sky-view table is refilled at the next frame. False when either cannot
    /// be built or the passes were never made. The caller has waited for the
    /// device.
    [[nodiscard]] bool RebuildTables(const FramePassSetup& setup);

    /// Records the sky-view table's recomputation into `commands` when the sun
    /// changed (or on first use). `rayTracing`: ray-traced passes read the
    /// table later in the frame.
    void RecordSkyView(VkCommandBuffer commands, const glm::vec3& sunDirection, float sunIntensity, bool rayTracing);
    /// Records the aerial-perspective table's recomputation for the camera and
    /// the sun, unless the table already holds the result for exactly these
    /// inputs (the same push constants, code and transmittance table).
    void RecordAerial(VkCommandBuffer commands, const glm::mat4& viewProj, const glm::vec3& cameraPosition,
                      const glm::vec3& sunDirection, float sunIntensity, float aerialMaxDistance, float aerialDensity);
    /// The tables that were never filled go to the read layout, so their next
    /// update starts from it (the probe capture reads them before the first
    /// frame).
    void RecordFirstUseTransitions(VkCommandBuffer commands);
    /// Points `binding` of `set` (a fragment combined image sampler) at the
    /// sky-view table. Nothing without the set, the table or the sampler.
    void WriteSkyView(VkDevice device, VkDescriptorSet set, std::initializer_list<std::uint32_t> bindings) const;

    [[nodiscard]] const OwnedImage& TransmittanceLut() const { return m_transmittanceLut; }
    [[nodiscard]] const OwnedImage& MultiScatterLut() const { return m_multiScatterLut; }
    [[nodiscard]] const OwnedImage& SkyViewLut() const { return m_skyViewLut; }
    [[nodiscard]] const OwnedImage& AerialLut() const { return m_aerialLut; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    [[nodiscard]] const vulkan::VulkanComputePipeline* TransmittancePipeline() const {
        return m_transmittancePipeline.get();
    }
    [[nodiscard]] const vulkan::VulkanComputePipeline* MultiScatterPipeline() const {
        return m_multiScatterPipeline.get();
    }
    [[nodiscard]] const vulkan::VulkanComputePipeline* SkyViewPipeline() const { return m_skyViewPipeline.get(); }
    [[nodiscard]] const vulkan::VulkanComputePipeline* AerialPipeline() const { return m_aerialPipeline.get(); }
    /// The sky pipeline's set 0 and its layout.
    [[nodiscard]] VkDescriptorSetLayout SkyDrawSetLayout() const { return m_skyDrawSetLayout; }
    [[nodiscard]] VkDescriptorSet SkyDrawSet() const { return m_skyDrawSet; }
    /// Whether the sky-view (aerial) table has never left the undefined layout.
    [[nodiscard]] bool SkyViewFirstUse() const { return m_skyViewFirstUse; }
    [[nodiscard]] bool AerialFirstUse() const { return m_aerialFirstUse; }
    /// Whether the aerial table holds a computed result that a call with the
    /// same inputs would reuse.
    [[nodiscard]] bool AerialHeld() const { return m_aerialHeld; }

private:
    OwnedImage m_transmittanceLut;  // 256 x 64
    OwnedImage m_multiScatterLut;   // 32 x 32
    OwnedImage m_skyViewLut;        // 192 x 108
    OwnedImage m_aerialLut;         // 32 x 32 x 32
    VkSampler m_sampler = VK_NULL_HANDLE;
    // The transmittance and multi-scattering passes run at start-up and again
    // when their shaders are reloaded; their sets are kept so a rerun takes
    // nothing more from the pool.
    std::unique_ptr<vulkan::VulkanShaderModule> m_transmittanceShader;
    VkDescriptorSetLayout m_transmittanceSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_transmittancePipeline;
    VkDescriptorSet m_transmittanceSet = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_multiScatterShader;
    VkDescriptorSetLayout m_multiScatterSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_multiScatterPipeline;
    VkDescriptorSet m_multiScatterSet = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_skyViewShader;
    VkDescriptorSetLayout m_skyViewSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_skyViewPipeline;
    VkDescriptorSet m_skyViewSet = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_aerialShader;
    VkDescriptorSetLayout m_aerialSetLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_aerialPipeline;
    VkDescriptorSet m_aerialSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_skyDrawSetLayout = VK_NULL_HANDLE;  // the sky pipeline's set 0
    VkDescriptorSet m_skyDrawSet = VK_NULL_HANDLE;
    bool m_skyViewFirstUse = true;  // the sky-view table has never left the undefined layout
    bool m_aerialFirstUse = true;   // likewise the aerial-perspective table
    /// The sun the sky-view table was last computed for (unit direction, intensity x 6).
    glm::vec3 m_skyViewLastSunDirection{0.0f, 0.0f, 0.0f};
    float m_skyViewLastSunStrength = -1.0f;
    /// The push constants the aerial table was last computed with; valid only
    /// while m_aerialHeld. A rebuilt aerial pass, refilled transmittance table
    /// or new images clear the flag.
    AerialPushData m_aerialLastPush{};
    bool m_aerialHeld = false;
};

}  // namespace kavo::rhi
