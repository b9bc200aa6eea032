#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "engine/rhi/mesh_data.h"

namespace kavo::rhi {

/// Output limits of the mesh shader: every meshlet fits one workgroup.
inline constexpr std::uint32_t kMeshletMaxVertices = 64;
inline constexpr std::uint32_t kMeshletMaxTriangles = 124;

/// One cluster of a mesh, in build order.
struct Meshlet {
    std::uint32_t vertexOffset = 0;    ///< first entry in MeshletData::vertexIndices
    std::uint32_t vertexCount = 0;     ///< distinct vertices, 1..64
    std::uint32_t triangleOffset = 0;  ///< byte offset of the first triangle in MeshletData::triangleBytes
    std::uint32_t triangleCount = 0;   ///< 1..124
    glm::vec3 center{0.0f};            ///< bounding sphere, model space
    float radius = 0.0f;
    glm::vec3 boundsMin{0.0f};  ///< bounding box, model space
    glm::vec3 boundsMax{0.0f};
    glm::vec3 coneAxis{0.0f, 0.0f, 1.0f};  ///< normal cone; a cutoff of 1 means no usable cone
    float coneCutoff = 1.0f;
};

/// The meshlets of one mesh with the per-vertex attributes the mesh-shader
/// path reads.
struct MeshletData {
    std::vector<Meshlet> meshlets;
    std::vector<glm::vec3> positions;  ///< every mesh vertex, vertex order
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texCoords;
    /// Per meshlet, its distinct vertices as mesh vertex indices in first-use order.
    std::vector<std::uint32_t> vertexIndices;
    /// Per meshlet triangle, three local vertex indices (into the meshlet's part of vertexIndices).
    std::vector<std::uint8_t> triangleBytes;
    std::uint32_t vertexCount = 0;    ///< mesh vertices
    std::uint32_t triangleCount = 0;  ///< mesh index count / 3
};

/// The GPU form of one meshlet (std430, 48 bytes), as the task and mesh shaders declare it.
struct GPUMeshletDesc {
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t triangleOffset = 0;  ///< index of the first triangle in primPacked
    std::uint32_t triangleCount = 0;
    glm::vec4 boundingSphere{0.0f};  ///< center xyz, radius w
    glm::vec4 cone{0.0f};            ///< axis xyz, cutoff w
};
static_assert(sizeof(GPUMeshletDesc) == 48, "GPUMeshletDesc is a std430 GPU record");

/// The contents of the eight meshlet storage buffers of a mesh slot, in
/// binding order (0..7); each buffer is exactly its vector's bytes.
struct MeshletGPUContents {
    std::vector<glm::vec4> positions;        ///< binding 0: position xyz, w = 0
    std::vector<GPUMeshletDesc> meshlets;    ///< binding 1
    std::vector<std::uint32_t> vertIndices;  ///< binding 2: MeshletData::vertexIndices as they are
    std::vector<std::uint32_t> primPacked;   ///< binding 3: local indices a | b << 8 | c << 16
    std::vector<glm::vec2> uvs;              ///< binding 4
    std::vector<glm::vec4> normals;          ///< binding 5: normal xyz, w = 0
    std::vector<glm::vec4> tangents;         ///< binding 6: tangent xyz, w = 0
    std::vector<glm::vec4> vcolors;          ///< binding 7: colour rgba
};

/// Cuts a mesh into meshlets of at most 64 vertices and 124 triangles, grown
/// depth-first through shared vertex indices from seeds in triangle order,
/// each with its bounding box, bounding sphere and normal cone. Trailing
/// indices past the last whole triangle are ignored. A mesh without triangles
/// gives no meshlets. Empty (with an error line) when an index is not below
/// the vertex count.
[[nodiscard]] std::optional<MeshletData> BuildMeshletData(const MeshData& mesh);

/// The buffer contents for meshlets built from `mesh` (the same mesh that
/// BuildMeshletData was given; tangents and colours come from it).
[[nodiscard]] MeshletGPUContents PackMeshletGPUContents(const MeshletData& data, const MeshData& mesh);

/// Logs the build summary line at info.
void LogMeshletBuild(const MeshletData& data);

}  // namespace kavo::rhi
