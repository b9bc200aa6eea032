#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kavo::rhi {

namespace vulkan {
class VulkanBuffer;
}  // namespace vulkan

/// One of the renderer's mesh slots (mesh ids 0..568): the slot's own GPU
/// buffers, its range in the megabuffers, and CPU copies of the geometry for
/// consumers that need it after upload. A never-used slot has null buffers,
/// zero counts, no megabuffer range and zero bounds.
struct MeshSlot {
    MeshSlot();
    ~MeshSlot();
    MeshSlot(const MeshSlot&) = delete;
    MeshSlot& operator=(const MeshSlot&) = delete;

    std::unique_ptr<vulkan::VulkanBuffer> vertexBuffer;  // 100-byte MeshVertex records; null when empty
    std::unique_ptr<vulkan::VulkanBuffer> indexBuffer;   // 32-bit indices
    std::uint32_t indexCount = 0;                        // of the last upload
    std::uint32_t vertexCount = 0;
    std::int32_t megabufferVertexBase = -1;  // first vertex in the vertex megabuffer; -1 without a range
    std::uint32_t megabufferFirstIndex = 0;  // first index in the index megabuffer
    bool inMegabuffer = false;               // may take part in the multi-draw batch
    std::vector<glm::vec3> positions;        // every vertex position, vertex order
    std::vector<std::uint32_t> indices;
    std::vector<glm::vec2> texCoords;
    glm::vec3 boundsMin{0.0f};  // model space
    glm::vec3 boundsMax{0.0f};
    bool hasBounds = false;  // the last upload had at least one vertex
};

/// Where an upload lands in the megabuffers (see PlaceInMegabuffers).
struct MegabufferPlacement {
    bool placed = false;
    std::uint32_t vertexBase = 0;  // first vertex of the range
    std::uint32_t firstIndex = 0;  // first index of the range
};

/// Appends a range of vertexCount vertices and indexCount indices after the
/// used totals when both fit in the capacities (filling exactly to a capacity
/// is allowed); otherwise nothing is placed.
[[nodiscard]] MegabufferPlacement PlaceInMegabuffers(std::uint32_t verticesUsed, std::uint32_t indicesUsed,
                                                     std::uint32_t vertexCapacity, std::uint32_t indexCapacity,
                                                     std::uint32_t vertexCount, std::uint32_t indexCount);

}  // namespace kavo::rhi
