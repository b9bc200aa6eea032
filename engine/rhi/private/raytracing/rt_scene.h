#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/raytracing/emissive_triangle_list.h"
#include "engine/rhi/private/raytracing/rt_instance_material.h"
#include "engine/rhi/private/raytracing/tlas_gather_inputs.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo {
struct Transform;
}

namespace kavo::core {
struct MeshComponent;
class World;
}  // namespace kavo::core

namespace kavo::rhi {

struct TLASGatherState;

/// The ray-tracing scene every traced effect and the path tracer read: the
/// top-level acceleration structure rebuilt from the world every frame, its
/// per-frame instance and material buffers, the emissive triangles of the
/// last gather, and per mesh slot the bottom-level structure and the
/// geometry the closest-hit shaders read through the closest-hit geometry
/// set. The TLAS is made once at start-up and released as a whole at
/// shutdown, after the effects that trace it; the per-slot objects follow
/// the mesh uploads.
class RtScene {
public:
    static constexpr std::uint32_t kSlotCount = 569;
    static constexpr std::uint32_t kFramesInFlight = 2;

    /// Per mesh slot: the bottom-level acceleration structure, its storage and address.
    struct MeshBLAS {
        std::unique_ptr<vulkan::VulkanBuffer> storage;  // host-visible, acceleration-structure storage
        VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
        std::uint64_t deviceAddress = 0;
    };

    /// Sets from the renderer's main descriptor pool (or an overflow pool);
    /// the allocator names the pool. Non-success means failure.
    using SetAllocator = std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)>;

    RtScene();
    ~RtScene();
    RtScene(const RtScene&) = delete;
    RtScene& operator=(const RtScene&) = delete;

    /// The TLAS, its storage and scratch buffers and the per-frame instance and
    /// material buffers, sized for 256 instances; logs "TLAS online (...)".
    /// False at once without acceleration structures; failures are logged
    /// and what was made stays.
    bool Create(vulkan::VulkanDevice& device);
    /// Gathers the world's drawn entities into this frame's instance and
    /// material buffers and records the TLAS build with its barriers into the
    /// frame's command buffer (null: the gather only). Nothing without a
    /// ready TLAS or a gathered instance.
    void Build(vulkan::VulkanDevice& device, const FramePassContext& frame, core::World& world,
               const TLASGatherInputs& inputs, const RTTextureSlots& defaults);
    /// Build's per-entity step: skips what is not ray traced, else writes
    /// the next instance and material record and the emissive triangles.
    void GatherInstance(TLASGatherState& state, const TLASGatherInputs& inputs, EntityID entity, Transform& transform,
                        core::MeshComponent& mesh);
    /// Creates (once) and writes the closest-hit geometry set: each slot's own
    /// index, normal, UV and tangent buffers, or per kind the lowest slot's
    /// that has one. True without writing when some kind exists nowhere;
    /// false when the layout or set cannot be made.
    bool WriteChitSet(vulkan::VulkanDevice& device, std::span<const MeshSlot> meshSlots, const SetAllocator& allocate);
    /// When an upload changed a slot's buffers since the set was written,
    /// waits for the device and writes it again.
    void RewriteStaleChitSet(vulkan::VulkanDevice& device, std::span<const MeshSlot> meshSlots,
                             const SetAllocator& allocate);
    /// The RT material set layout when absent (binding 0: one storage buffer,
    /// closest hit) and a set over each frame's material buffer for every
    /// frame that has a buffer and no set yet. False when the layout or a set
    /// cannot be made.
    bool CreateMaterialSets(VkDevice device, const SetAllocator& allocate);
    /// Releases the closest-hit geometry and RT material set layouts; the
    /// sets return with their pool.
    void ReleaseSetLayouts(VkDevice device);
    /// The slot's ray-tracing normal, UV and tangent buffers from the mesh
    /// (replacing earlier ones); marks the closest-hit set stale.
    void CreateMeshBuffers(vulkan::VulkanDevice& device, std::uint32_t meshId, const MeshData& mesh);
    /// Releases the slot's ray-tracing vertex buffers; marks the set stale.
    void ReleaseMeshBuffers(std::uint32_t meshId);
    /// Releases the TLAS, its buffers, the per-slot ray-tracing buffers and
    /// the closest-hit set layout. A null device: the objects are forgotten
    /// without their Vulkan release.
    void Destroy(vulkan::VulkanDevice* device);
    /// Releases one slot's bottom-level structure, or every slot's.
    void DestroyBLAS(const vulkan::VulkanDevice& device, std::uint32_t slot);
    void DestroyAllBLAS(const vulkan::VulkanDevice& device);
    /// The frame starts without a structure: only one built in this frame
    /// matches its depth, so the dispatches skip until Build records one.
    void ForgetInstances() { m_instanceCount = 0; }

    /// Whether the TLAS and every buffer Create makes exist.
    [[nodiscard]] bool Ready() const { return m_ready; }
    /// The top level, made once; its address (the dispatches skip while 0).
    [[nodiscard]] VkAccelerationStructureKHR Tlas() const { return m_tlas; }
    [[nodiscard]] std::uint64_t TlasAddress() const { return m_tlasAddress; }
    /// Instances of this frame's build, 0..256; the dispatches skip while 0.
    [[nodiscard]] std::uint32_t InstanceCount() const { return m_instanceCount; }
    /// The path tracer's mesh lights, refilled by every gather.
    [[nodiscard]] const EmissiveTriangleList& Emissive() const { return m_emissive; }
    [[nodiscard]] EmissiveTriangleList& Emissive() { return m_emissive; }
    /// Largest extra2.z (dispersion) of this frame's instances.
    [[nodiscard]] float MaxDispersion() const { return m_maxDispersion; }
    /// A frame's instance (256 x 64 bytes) and material (256 x 96 bytes) buffers.
    [[nodiscard]] vulkan::VulkanBuffer* InstanceBuffer(std::uint32_t frame) const {
        return m_instanceBuffers[frame].get();
    }
    [[nodiscard]] vulkan::VulkanBuffer* MaterialBuffer(std::uint32_t frame) const {
        return m_materialBuffers[frame].get();
    }
    /// A slot's ray-tracing normals (vec4, w the shading term the path tracer
    /// multiplies into the albedo); null where the slot has none.
    [[nodiscard]] const vulkan::VulkanBuffer* NormalBuffer(std::uint32_t slot) const {
        return m_normalBuffers[slot].get();
    }
    /// Takes a slot's normals away without marking the set stale, so the next
    /// write of the set names another slot's in its place.
    void ReleaseNormalBuffer(std::uint32_t slot);
    /// The closest-hit geometry set (indices, normals, UVs, tangents; 569
    /// storage buffers each), its layout, and whether a slot's buffers
    /// changed since it was last written.
    [[nodiscard]] VkDescriptorSetLayout ChitSetLayout() const { return m_chitSetLayout; }
    [[nodiscard]] VkDescriptorSet ChitSet() const { return m_chitSet; }
    [[nodiscard]] bool ChitSetStale() const { return m_chitSetStale; }
    /// The RT material set layout and a frame's set over its material buffer.
    [[nodiscard]] VkDescriptorSetLayout MaterialSetLayout() const { return m_materialSetLayout; }
    [[nodiscard]] VkDescriptorSet MaterialSet(std::uint32_t frame) const { return m_materialSets[frame]; }
    /// A mesh slot's bottom-level structure; the mesh upload builds it in place.
    [[nodiscard]] MeshBLAS& BLAS(std::uint32_t slot) { return m_blas[slot]; }
    [[nodiscard]] const MeshBLAS& BLAS(std::uint32_t slot) const { return m_blas[slot]; }

private:
    VkAccelerationStructureKHR m_tlas = VK_NULL_HANDLE;
    std::uint64_t m_tlasAddress = 0;
    std::unique_ptr<vulkan::VulkanBuffer> m_tlasStorage;  // structure size for 256 instances
    std::unique_ptr<vulkan::VulkanBuffer> m_tlasScratch;  // build scratch for 256 instances
    std::uint64_t m_scratchAddress = 0;                   // inside m_tlasScratch, at the device's scratch alignment
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> m_instanceBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> m_materialBuffers;
    bool m_ready = false;
    std::uint32_t m_instanceCount = 0;
    EmissiveTriangleList m_emissive;
    float m_maxDispersion = 0.0f;

    std::array<MeshBLAS, kSlotCount> m_blas;
    /// Per mesh slot, made with its bottom-level structure: normals as vec4,
    /// UVs as vec2, tangents as vec4. Null where the slot has none.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> m_normalBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> m_uvBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> m_tangentBuffers;

    VkDescriptorSetLayout m_chitSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet m_chitSet = VK_NULL_HANDLE;  // returns with its pool
    bool m_chitSetStale = false;                 // a slot's buffers changed: rewritten before anything traces

    /// Made by RT reflections when first needed; the sets return with their pool.
    VkDescriptorSetLayout m_materialSetLayout = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, kFramesInFlight> m_materialSets{};
};

}  // namespace kavo::rhi
