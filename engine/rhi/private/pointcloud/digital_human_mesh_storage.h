#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// CPU positions of the DigitalHuman point clouds, keyed by mesh id, and the
/// ids whose positions changed since the GPU copies were last written.
/// Main thread only.
class DigitalHumanMeshStorage {
public:
    /// One point cloud: its fixed vertex count and that many positions.
    struct MeshRecord {
        std::uint32_t vertexCount = 0;
        std::vector<glm::vec3> positions;
    };
    /// Copies positions into a record and marks its id dirty.
    using Uploader = std::function<void(std::uint32_t meshId, const glm::vec3* positions, std::uint32_t count)>;

    /// An uploader bound to this storage (which must outlive it): nothing for
    /// null or empty positions or an unknown id; otherwise the first
    /// min(count, vertex count) positions are overwritten and the id marked.
    [[nodiscard]] Uploader MakeUploader();

    /// The id's record, or null.
    [[nodiscard]] MeshRecord* Find(std::uint32_t meshId);
    /// Adds a record of vertexCount zero positions under the id; an id that
    /// already has one keeps it. Returns the id's record.
    MeshRecord& AddRecord(std::uint32_t meshId, std::uint32_t vertexCount);
    /// Appends the id to the dirty list unless it is already there.
    void MarkDirty(std::uint32_t meshId);
    /// Hands out the dirty ids in marking order and clears the marks.
    [[nodiscard]] std::vector<std::uint32_t> TakeDirty();
    /// The dirty ids in marking order, each once.
    [[nodiscard]] const std::vector<std::uint32_t>& GetDirty() const { return m_dirtyList; }
    /// The next free id (from 1), which is then raised.
    [[nodiscard]] std::uint32_t AllocateId() { return m_nextId++; }

private:
    std::unordered_map<std::uint32_t, MeshRecord> m_meshes;
    std::vector<std::uint32_t> m_dirtyList;
    std::unordered_set<std::uint32_t> m_dirtySet;
    std::uint32_t m_nextId = 1;
};

}  // namespace kavo::rhi
