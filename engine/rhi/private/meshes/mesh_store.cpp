// The mesh slots and the megabuffers. A slot's own buffers are made by the
// renderer's UploadMesh; the store places the mesh in the megabuffers, which
// let the static scene draw with one multi-draw call.
#include "engine/rhi/private/meshes/mesh_store.h"

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Byte sizes of the vertex and index capacities declared in MeshStore. Placement is checked in
// vertices and indices but the buffers are sized in bytes, so a change to a capacity or to the
// size of MeshVertex must be carried over here.
constexpr std::uint64_t kVertexMegabufferBytes = 0x4B00000;  // 786432 x 100
constexpr std::uint64_t kIndexMegabufferBytes = 0xC00000;    // 3145728 x 4

// Half extents GetBounds reports for the built-in ids 0..8. The two tree
// halves reach higher than their nominal boxes (branches to y 3.48, leaf
// clusters to 3.81), so those boxes are widened to hold the whole tree:
// culling by a box the geometry leaves would drop visible tree tops.
constexpr std::array<glm::vec3, MeshStore::kBuiltinMeshCount> kBuiltinHalfExtents = {
    glm::vec3(0.5f, 0.5f, 0.5f), glm::vec3(0.5f, 0.01f, 0.5f), glm::vec3(0.5f, 0.5f, 0.5f),
    glm::vec3(0.5f, 0.5f, 0.5f), glm::vec3(0.9f, 1.5f, 0.9f),  glm::vec3(4.5f, 2.5f, 4.5f),
    glm::vec3(0.8f, 0.8f, 0.8f), glm::vec3(1.8f, 3.6f, 1.8f),  glm::vec3(2.2f, 4.0f, 2.2f),
};

}  // namespace

MeshStore::MeshStore() = default;
// Defined here, where VulkanBuffer is a complete type, because the unique_ptr members need that to
// delete their buffers.
MeshStore::~MeshStore() = default;

bool MeshStore::CreateMegabuffers(vulkan::VulkanDevice& device) {
    m_vertexMegabuffer = device.CreateBuffer(BufferUsage::Vertex | BufferUsage::Storage | BufferUsage::GpuOnly,
                                             kVertexMegabufferBytes, nullptr);
    m_indexMegabuffer = device.CreateBuffer(BufferUsage::Index | BufferUsage::GpuOnly, kIndexMegabufferBytes, nullptr);
    // The static batch needs both buffers, so if one fails the other is released as well. The
    // pointers then stay null and WriteToMegabuffers marks each slot it is given as having no
    // range.
    if (!m_vertexMegabuffer || !m_indexMegabuffer) {
        m_vertexMegabuffer.reset();
        m_indexMegabuffer.reset();
        Log(LogLevel::Warning, kLogCategory, "Megabuffer build failed — static-batch indirect path will fall back");
        return false;
    }
    // Appending starts again at the front of the new buffers. Ranges recorded in the slots earlier
    // are not touched here.
    m_megabufferVerticesUsed = 0;
    m_megabufferIndicesUsed = 0;
    Log(LogLevel::Info, kLogCategory, "Mesh megabuffers allocated ({} vert slots, {} index slots)",
        kMegabufferVertexCapacity, kMegabufferIndexCapacity);
    return true;
}

void MeshStore::DestroyMegabuffers() {
    m_vertexMegabuffer.reset();
    m_indexMegabuffer.reset();
    m_megabufferVerticesUsed = 0;
    m_megabufferIndicesUsed = 0;
}

// Records in the slot where the mesh lies, then writes it there. The caller passes an id below
// kMeshSlotCount. A vertex base of -1 together with inMegabuffer false marks a mesh that is drawn
// from its own buffers instead.
void MeshStore::WriteToMegabuffers(std::uint32_t meshId, const MeshData& mesh, bool refresh) {
    MeshSlot& slot = m_slots[meshId];
    if (!m_vertexMegabuffer || !m_indexMegabuffer) {
        slot.megabufferVertexBase = -1;
        slot.megabufferFirstIndex = 0;
        slot.inMegabuffer = false;
        return;
    }
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto indexCount = static_cast<std::uint32_t>(mesh.indices.size());
    // A refresh keeps the slot's base and first index and leaves the totals alone, because that
    // range was already counted when it was placed.
    if (refresh) {
        slot.inMegabuffer = true;
    } else {
        const MegabufferPlacement placement =
            PlaceInMegabuffers(m_megabufferVerticesUsed, m_megabufferIndicesUsed, kMegabufferVertexCapacity,
                               kMegabufferIndexCapacity, vertexCount, indexCount);
        // Running out of room is not an error for the mesh itself. The totals are not raised, so a
        // smaller mesh may still fit later.
        if (!placement.placed) {
            slot.megabufferVertexBase = -1;
            slot.megabufferFirstIndex = 0;
            slot.inMegabuffer = false;
            Log(LogLevel::Warning, kLogCategory, "Megabuffer overflow on mesh {} — using legacy path", meshId);
            return;
        }
        slot.megabufferVertexBase = static_cast<std::int32_t>(placement.vertexBase);
        slot.megabufferFirstIndex = placement.firstIndex;
        slot.inMegabuffer = true;
        m_megabufferVerticesUsed += vertexCount;
        m_megabufferIndicesUsed += indexCount;
    }
    // Offsets are in bytes: vertex base 1000 at 100 bytes each starts at byte 100000, and first
    // index 3000 at byte 12000. The indices are written unchanged, still counted from the mesh's
    // own first vertex, so a draw has to add the slot's vertex base.
    m_vertexMegabuffer->UpdateData(mesh.vertices.data(),
                                   static_cast<std::size_t>(vertexCount) * MeshStore::kVertexStride,
                                   static_cast<std::size_t>(slot.megabufferVertexBase) * MeshStore::kVertexStride);
    m_indexMegabuffer->UpdateData(mesh.indices.data(), static_cast<std::size_t>(indexCount) * 4u,
                                  static_cast<std::size_t>(slot.megabufferFirstIndex) * 4u);
}

// A false leaves the meshes uploaded before the failure in their slots; nothing is rolled back.
bool MeshStore::UploadBuiltins(const UploadMesh& upload) {
    const MeshData cube = MeshData::CreateBox(1.0f);
    if (!upload(0, cube)) {
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Cube mesh: {} verts, {} indices", cube.vertices.size(), cube.indices.size());
    // The position in this array sets the id, shifted by one for the cube: the plane becomes 1 and
    // the last tree 8. kBuiltinHalfExtents is indexed by the same ids, so reordering or adding
    // entries means changing both, along with kBuiltinMeshCount.
    const MeshData meshes[] = {
        MeshData::CreatePlane(1.0f, 1.0f),
        MeshData::CreateSphere(32, 16, 0.5f),
        MeshData::CreateCylinder(0.5f, 1.0f),
        MeshData::CreateGrassPatch(64, 5, 5, 0.7f, 0.9f, 0.02f, 10, 0.12f, 0.0f, 0.0f, 0.0f),
        MeshData::CreateGrassPatch(500, 5, 4, 6.0f, 1.4f, 0.03f, 70, 0.06f, 0.55f, 0.25f, 0.8f),
        MeshData::CreateRock(0.5f, 0.0f, 0.35f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f),
    };
    for (std::uint32_t i = 0; i < std::size(meshes); ++i) {
        if (!upload(i + 1, meshes[i])) {
            return false;
        }
    }
    return true;
}

void MeshStore::GetBounds(std::uint32_t meshId, glm::vec3& min, glm::vec3& max) const {
    // Built-in ids take the fixed box, centred on the origin, even if their slot has uploaded
    // bounds.
    if (meshId < kBuiltinMeshCount) {
        max = kBuiltinHalfExtents[meshId];
        min = -max;
        return;
    }
    // The range test comes first so that an id such as kNoMeshSlot never indexes the arrays.
    if (meshId < kMeshSlotCount && m_slots[meshId].hasBounds) {
        min = m_slots[meshId].boundsMin;
        max = m_slots[meshId].boundsMax;
        // The padding is half the size plus 0.5 on each side, worked out before min and max
        // change. A box from (-1, 0, -1) to (1, 2, 1) gets 1.5 and becomes (-2.5, -1.5, -2.5) to
        // (2.5, 3.5, 2.5).
        if (m_skinned[meshId]) {
            // A skinned mesh moves away from its bind pose.
            const glm::vec3 pad = 0.5f * (max - min) + 0.5f;
            min -= pad;
            max += pad;
        }
        return;
    }
    // A wide box rather than an empty one, so culling by it leans towards drawing a mesh whose
    // bounds are unknown.
    min = glm::vec3(-50.0f);
    max = glm::vec3(50.0f);
}

// Counts as one slot change however many buffers go. The megabuffers, recorded ranges and bounds
// stay; the GPU must no longer be using the slot buffers.
void MeshStore::DestroySlotBuffers() {
    NoteSlotChange();
    for (MeshSlot& slot : m_slots) {
        slot.vertexBuffer.reset();
        slot.indexBuffer.reset();
    }
}

}  // namespace kavo::rhi
