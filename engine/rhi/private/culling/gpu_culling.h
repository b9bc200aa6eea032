#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/scene_frame_buffers.h"

namespace kavo::core {
struct Frustum;
}

namespace kavo::rhi {

struct StaticBatch;

/// GPU culling of the static draw batch: a compute pass tests every placed
/// slot's candidates against the frustum, compacts the survivors into the
/// slot's visible-instance range and counts them into its indirect command.
/// Owns the set layout, one set per frame slot over that slot's candidate,
/// visible-instance and indirect buffers (the scene's, handed in; the sets
/// come from the renderer's main descriptor pool and go with it) and the
/// compute pipeline, which shader hot reload rebuilds.
class GpuCulling {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;
    /// Allocates sets from the renderer's main descriptor pool, falling back
    /// to its overflow pools; non-success means failure.
    using SetAllocator = std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)>;

    GpuCulling();
    ~GpuCulling();
    GpuCulling(const GpuCulling&) = delete;
    GpuCulling& operator=(const GpuCulling&) = delete;

    /// The set layout, one set per frame slot from `pool` over that slot's
    /// buffers, and the pipeline; Destroy before making them again. False,
    /// with a warning, when a step fails (what was made stays for Destroy).
    [[nodiscard]] bool Create(const FramePassSetup& setup,
                              const std::array<SceneFrameBuffers, kFramesInFlight>& buffers, VkDescriptorPool pool,
                              const SetAllocator& allocateSets);
    /// The pipeline from frustum_cull.comp over the set layout, from the
    /// renderer's current code. Replaces the pipeline in use only once the
    /// new one exists, so a failed build (false) leaves the old one working;
    /// false without the layout.
    [[nodiscard]] bool BuildPipeline(const FramePassSetup& setup);
    /// Releases the pipeline and the set layout; forgets the sets.
    void Destroy(VkDevice device);

    /// Whether the frame slot can be culled on the GPU: the pipeline and the
    /// slot's set exist.
    [[nodiscard]] bool Ready(std::uint32_t frameSlot) const;
    /// The frame's cull graph (outside any rendering scope): one dispatch per
    /// placed slot of the batch over the slot's buffers, then the barrier
    /// that makes the results visible to the indirect draws.
    void Record(const FramePassContext& frame, const SceneFrameBuffers& buffers, const core::Frustum& frustum,
                const StaticBatch& batch) const;

    [[nodiscard]] const vulkan::VulkanComputePipeline* Pipeline() const { return m_pipeline.get(); }
    [[nodiscard]] VkDescriptorSetLayout SetLayout() const { return m_setLayout; }
    /// The frame slot's set over that slot's three buffers.
    [[nodiscard]] VkDescriptorSet Set(std::uint32_t frameSlot) const { return m_sets[frameSlot]; }

private:
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;     // candidates, visible, indirect (compute)
    std::array<VkDescriptorSet, kFramesInFlight> m_sets{};  // per frame slot, from the main pool
    std::unique_ptr<vulkan::VulkanComputePipeline> m_pipeline;
};

}  // namespace kavo::rhi
