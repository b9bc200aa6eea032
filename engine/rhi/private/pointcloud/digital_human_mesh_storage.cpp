/*
 * Holds the CPU positions and records which ids changed. An uploader overwrites a record and marks
 * it; the GPU side later takes the marks and reads the records. Records must be added before their
 * first upload, since unknown ids are ignored.
 */
#include "engine/rhi/private/pointcloud/digital_human_mesh_storage.h"

#include <algorithm>
#include <cstring>

namespace kavo::rhi {

DigitalHumanMeshStorage::Uploader DigitalHumanMeshStorage::MakeUploader() {
    return [this](std::uint32_t meshId, const glm::vec3* positions, std::uint32_t count) {
        if (positions == nullptr || count == 0) {
            return;
        }
        MeshRecord* record = Find(meshId);
        if (record == nullptr) {
            return;
        }
        // A record never grows: extra points are dropped, missing ones keep
        // their last values. The vector is sized by the count it was made with.
        const std::size_t copied =
            std::min<std::size_t>({count, record->vertexCount, record->positions.size()});
        std::memcpy(record->positions.data(), positions, copied * sizeof(glm::vec3));
        // Marked only after the copy, so rejected calls cause no GPU write.
        MarkDirty(meshId);
    };
}

DigitalHumanMeshStorage::MeshRecord* DigitalHumanMeshStorage::Find(std::uint32_t meshId) {
    const auto it = m_meshes.find(meshId);
    return it == m_meshes.end() ? nullptr : &it->second;
}

DigitalHumanMeshStorage::MeshRecord& DigitalHumanMeshStorage::AddRecord(std::uint32_t meshId,
                                                                        std::uint32_t vertexCount) {
    // For an existing id the requested count is ignored and its positions stay.
    const auto [it, added] = m_meshes.try_emplace(meshId);
    if (added) {
        it->second.vertexCount = vertexCount;
        it->second.positions.assign(vertexCount, glm::vec3(0.0f));
    }
    return it->second;
}

void DigitalHumanMeshStorage::MarkDirty(std::uint32_t meshId) {
    // The set filters duplicates while the list keeps the order, so marking 3, 1, 3 yields 3, 1.
    if (m_dirtySet.insert(meshId).second) {
        m_dirtyList.push_back(meshId);
    }
}

std::vector<std::uint32_t> DigitalHumanMeshStorage::TakeDirty() {
    std::vector<std::uint32_t> taken;
    // The swap empties the member list without copying; the set must be cleared with it, or later
    // marks would be dropped.
    taken.swap(m_dirtyList);
    m_dirtySet.clear();
    return taken;
}

}  // namespace kavo::rhi
