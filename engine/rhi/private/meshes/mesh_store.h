#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <glm/vec3.hpp>

#include "engine/rhi/mesh_data.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The renderer's mesh slots and the two megabuffers the static scene draws
/// from with one multi-draw call. Slots 0..8 hold the built-in meshes, 9..568
/// the runtime meshes handed out in order. Main thread only.
class MeshStore {
public:
    static constexpr std::uint32_t kMeshSlotCount = 569;
    static constexpr std::uint32_t kBuiltinMeshCount = 9;  // ids 0..8
    static constexpr std::uint32_t kMegabufferVertexCapacity = 786432;
    static constexpr std::uint32_t kMegabufferIndexCapacity = 3145728;
    /// Returned for a runtime mesh that could not get a slot.
    static constexpr std::uint32_t kNoMeshSlot = 0xFFFFFFFFu;
    /// Bytes of one vertex in a slot's buffer and in the vertex megabuffer.
    static constexpr std::uint32_t kVertexStride = sizeof(MeshVertex);
    /// Fills a slot from the mesh data; false when the upload fails (the
    /// renderer's UploadMesh).
    using UploadMesh = std::function<bool(std::uint32_t, const MeshData&)>;

    MeshStore();
    ~MeshStore();
    MeshStore(const MeshStore&) = delete;
    MeshStore& operator=(const MeshStore&) = delete;

    [[nodiscard]] std::array<MeshSlot, kMeshSlotCount>& Slots() { return m_slots; }
    [[nodiscard]] const std::array<MeshSlot, kMeshSlotCount>& Slots() const { return m_slots; }
    /// Set before a skinned upload; never cleared.
    [[nodiscard]] std::array<bool, kMeshSlotCount>& Skinned() { return m_skinned; }
    [[nodiscard]] const std::array<bool, kMeshSlotCount>& Skinned() const { return m_skinned; }
    /// The next runtime slot; only grows (a failed upload leaves it).
    [[nodiscard]] std::uint32_t& RuntimeMeshCounter() { return m_runtimeMeshCounter; }
    [[nodiscard]] std::uint32_t RuntimeMeshCounter() const { return m_runtimeMeshCounter; }

    /// Both megabuffers with zeroed totals; on failure neither remains.
    bool CreateMegabuffers(vulkan::VulkanDevice& device);
    void DestroyMegabuffers();
    /// Null while the megabuffers do not exist.
    [[nodiscard]] vulkan::VulkanBuffer* VertexMegabuffer() const { return m_vertexMegabuffer.get(); }
    [[nodiscard]] vulkan::VulkanBuffer* IndexMegabuffer() const { return m_indexMegabuffer.get(); }
    /// The vertices and indices the placed ranges take up.
    [[nodiscard]] std::uint32_t& MegabufferVerticesUsed() { return m_megabufferVerticesUsed; }
    [[nodiscard]] std::uint32_t MegabufferVerticesUsed() const { return m_megabufferVerticesUsed; }
    [[nodiscard]] std::uint32_t MegabufferIndicesUsed() const { return m_megabufferIndicesUsed; }
    /// Gives the slot its megabuffer range and writes the mesh there: a
    /// refresh rewrites the range the slot has; otherwise a new range is
    /// appended when it fits (a warning and no range when it does not, or
    /// without megabuffers).
    void WriteToMegabuffers(std::uint32_t meshId, const MeshData& mesh, bool refresh);

    /// Generates and uploads meshes 0..8; false at the first failed upload.
    [[nodiscard]] bool UploadBuiltins(const UploadMesh& upload);
    /// Local bounds of a slot: fixed extents for the built-in ids 0..8, the
    /// uploaded bounds otherwise (widened for skinned slots), -50..50 for an
    /// empty slot or an id of 569 or more.
    void GetBounds(std::uint32_t meshId, glm::vec3& min, glm::vec3& max) const;
    /// Releases every slot's own buffers (the CPU copies stay).
    void DestroySlotBuffers();
    /// Counts a change of some slot's buffers or their contents (an upload,
    /// made or refused, or the release of all). Passes that keep what they
    /// drew from the slots compare it: a buffer freed and made again can get
    /// the handle it had.
    void NoteSlotChange() { ++m_slotChanges; }
    [[nodiscard]] std::uint64_t SlotChanges() const { return m_slotChanges; }

private:
    std::array<MeshSlot, kMeshSlotCount> m_slots;
    std::array<bool, kMeshSlotCount> m_skinned{};
    std::uint32_t m_runtimeMeshCounter = kBuiltinMeshCount;
    std::uint64_t m_slotChanges = 0;
    std::unique_ptr<vulkan::VulkanBuffer> m_vertexMegabuffer;  // 786432 vertices of 100 bytes
    std::unique_ptr<vulkan::VulkanBuffer> m_indexMegabuffer;   // 3145728 32-bit indices
    std::uint32_t m_megabufferVerticesUsed = 0;
    std::uint32_t m_megabufferIndicesUsed = 0;
};

}  // namespace kavo::rhi
