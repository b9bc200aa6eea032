#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

#include "engine/rhi/mesh_data.h"

namespace kavo::rhi::test {

/// The mesh with every position scaled, then moved by `offset`.
inline MeshData Scaled(MeshData mesh, const glm::vec3& scale, const glm::vec3& offset = glm::vec3(0.0f)) {
    for (MeshVertex& v : mesh.vertices) {
        v.position = v.position * scale + offset;
    }
    return mesh;
}

/// One mesh holding both meshes' triangles.
inline MeshData Joined(const MeshData& a, const MeshData& b) {
    MeshData out = a;
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (const std::uint32_t i : b.indices) {
        out.indices.push_back(i + base);
    }
    return out;
}

}  // namespace kavo::rhi::test
