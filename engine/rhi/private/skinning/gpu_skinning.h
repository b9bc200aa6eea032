#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/skinning/skinned_mesh_entry.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

struct MeshData;

/// GPU skinning: a compute pass that rewrites registered meshes inside the
/// vertex megabuffer, so the static batch draws the skinned result like any
/// other mesh. It runs at the start of a frame, either in the frame's own
/// command buffer or overlapped on the async-compute queue, in which case the
/// frame's graphics submission waits on the slot's semaphore at vertex input.
/// Owns the skinned entries with their buffers and sets, the two set layouts,
/// the descriptor pool, the compute pipeline (which shader hot reload
/// rebuilds) and, once a frame first skins on the async-compute queue, that
/// queue's command pool, command buffers and semaphores.
class GpuSkinning {
public:
    static constexpr std::uint32_t kFramesInFlight = 2;

    GpuSkinning();
    ~GpuSkinning();
    GpuSkinning(const GpuSkinning&) = delete;
    GpuSkinning& operator=(const GpuSkinning&) = delete;

    /// The set layouts, descriptor pool and compute pipeline; logs "GPU
    /// skinning pipeline online" on success, a warning on failure (what was
    /// made stays for Destroy).
    [[nodiscard]] bool Create(const FramePassSetup& setup);
    /// The pipeline from gpu_skinning.comp over the two set layouts, from the
    /// renderer's current code. Replaces the pipeline in use only once the
    /// new one exists, so a failed build (false) leaves the old one working;
    /// false without the layouts.
    [[nodiscard]] bool BuildPipeline(const FramePassSetup& setup);
    /// Releases the async resources, the entries' buffers, the pipeline, the
    /// pool and the set layouts. The armed mesh stays.
    void Destroy(VkDevice device);

    /// Whether a mesh may be registered: the pipeline exists, fewer than
    /// kMaxSkinnedMeshes entries are held and the mesh has vertices.
    [[nodiscard]] bool CanRegister(const MeshData& mesh) const;
    /// Adds an entry for the mesh already uploaded to `meshSlot`, whose range
    /// starts at `megabufferVertexBase` in the vertex megabuffer: its source
    /// vertices, bone and layout buffers and the two sets that bind them and
    /// the megabuffer, allocated from the skinning pool with `allocateSets`.
    /// False, with a warning, when the slot has no megabuffer range or a step
    /// fails (no entry is left behind).
    bool Register(vulkan::VulkanDevice& device, const MeshData& mesh, std::uint32_t meshSlot,
                  std::int32_t megabufferVertexBase, const vulkan::VulkanBuffer& vertexMegabuffer,
                  PFN_vkAllocateDescriptorSets allocateSets);
    /// Writes the bone matrix of the first entry of the slot and marks it
    /// pending; false when the slot has no entry.
    bool MarkPending(std::uint32_t meshSlot, const glm::mat4& bone);
    /// BeginFrame's skinning step: skins every pending entry, on the
    /// async-compute queue when `asyncSwitch` is on and the device has one,
    /// else in the frame's command buffer followed by a barrier on the vertex
    /// megabuffer before vertex input. Nothing without the pipeline or a
    /// pending entry.
    void Dispatch(vulkan::VulkanDevice& device, const FramePassContext& frame,
                  const vulkan::VulkanBuffer* vertexMegabuffer, bool asyncSwitch);

    [[nodiscard]] const vulkan::VulkanComputePipeline* Pipeline() const { return m_pipeline.get(); }
    /// The entries in registration order, at most kMaxSkinnedMeshes; tests
    /// fill the list to its capacity.
    [[nodiscard]] const std::vector<SkinnedMeshEntry>& Entries() const { return m_entries; }
    [[nodiscard]] std::vector<SkinnedMeshEntry>& Entries() { return m_entries; }
    /// The semaphore the async submission of a frame slot signals.
    [[nodiscard]] VkSemaphore Semaphore(std::uint32_t frameSlot) const { return m_semaphores[frameSlot]; }
    /// Whether this frame's skinning went to the async-compute queue, so the
    /// frame's graphics submission must wait on the slot's semaphore.
    [[nodiscard]] bool Submitted() const { return m_submitted; }
    /// Submitted(), cleared for the next frame.
    [[nodiscard]] bool TakeSubmitted() {
        const bool submitted = m_submitted;
        m_submitted = false;
        return submitted;
    }
    /// Mesh slot of the last r.async.skinning.arm; 0xFFFFFFFF when none.
    [[nodiscard]] std::uint32_t ArmedMesh() const { return m_armedMesh; }
    void Arm(std::uint32_t meshSlot) { m_armedMesh = meshSlot; }

private:
    /// The async-compute command pool, buffers and semaphores (once); false
    /// without an async-compute queue or when one of them cannot be made.
    [[nodiscard]] bool CreateAsyncResources(vulkan::VulkanDevice& device);
    /// The async queue's semaphores, its command pool and the command buffers
    /// that came from it; safe on a partly made set.
    void ReleaseAsyncResources(VkDevice device);
    /// Binds the skinning pipeline and dispatches every pending entry, clearing the marks.
    void RecordDispatches(VkCommandBuffer cmd);

    VkDescriptorSetLayout m_set0Layout = VK_NULL_HANDLE;  // source, bones, megabuffer (compute)
    VkDescriptorSetLayout m_set1Layout = VK_NULL_HANDLE;  // the layout block (compute)
    VkDescriptorPool m_pool = VK_NULL_HANDLE;             // two sets per skinned mesh
    std::unique_ptr<vulkan::VulkanComputePipeline> m_pipeline;
    std::vector<SkinnedMeshEntry> m_entries;  // registration order, at most kMaxSkinnedMeshes
    // Made on the first frame that skins on the async-compute queue.
    VkCommandPool m_asyncPool = VK_NULL_HANDLE;
    std::array<VkCommandBuffer, kFramesInFlight> m_asyncCommands{};  // per frame slot
    std::array<VkSemaphore, kFramesInFlight> m_semaphores{};         // per frame slot, signalled by the async submit
    bool m_submitted = false;
    std::uint32_t m_armedMesh = 0xFFFFFFFFu;  // no mesh slot
};

}  // namespace kavo::rhi
