#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec3.hpp>

namespace kavo::rhi {

struct MeshData;

/// Samples per axis of a mesh's fitted distance volume.
inline constexpr std::uint32_t kMeshVolumeResolution = 32;
/// Voxels of empty space the fitted box keeps round the mesh on every side,
/// so that the surface and its outer band lie inside the volume.
inline constexpr std::uint32_t kMeshVolumePadding = 2;
/// Meshes with more triangles are not baked (their entities keep the
/// cylinder stand-in of the global volume): the bake runs on the CPU at
/// upload time.
inline constexpr std::size_t kMeshVolumeMaxTriangles = 262144;

/// A mesh's signed distance field over a box fitted to its bounds, in its
/// object space: negative inside closed parts of the surface, positive
/// outside, metres. The box is the mesh's bounding box grown by the padding,
/// so a tall thin mesh gets a tall thin box and its voxels stay small
/// across its thin axes.
struct MeshDistanceVolume {
    glm::vec3 centre{0.0f};       // object space
    glm::vec3 halfExtents{0.0f};  // object space, of the whole volume
    /// 32^3 distances at the voxel centres, x fastest, then y, then z.
    std::vector<float> distances;
};

/// One triangle of a mesh as the bake sees it.
struct MeshVolumeTriangle {
    glm::vec3 a{0.0f};
    glm::vec3 b{0.0f};
    glm::vec3 c{0.0f};
    /// The face normal turned to agree with the vertices' normals; not
    /// normalised, zero for a degenerate triangle.
    glm::vec3 outward{0.0f};
};

/// What a bake needs of a mesh, taken from it in one cheap pass: its
/// triangles in range and the box fitted to them. Everything that can make
/// a bake fail is checked by then, so a mesh that gets this far bakes.
struct PreparedMeshVolume {
    glm::vec3 centre{0.0f};       // object space
    glm::vec3 halfExtents{0.0f};  // object space, of the whole volume
    glm::vec3 voxel{0.0f};        // edge of one voxel on each axis
    std::vector<MeshVolumeTriangle> triangles;
};

/// Object-space centre of voxel (x, y, z) of the volume.
[[nodiscard]] glm::vec3 MeshVolumeVoxelCentre(const MeshDistanceVolume& volume, std::uint32_t x, std::uint32_t y,
                                              std::uint32_t z);

/// Bakes the triangles of `mesh` (every one, whichever part of a model it
/// came from). Distances are to the nearest triangle: exact near the
/// surface, and farther out taken from the nearest surface point of a
/// neighbour, which stays within a small part of a voxel of the truth.
/// Inside is where the surface winds round a point (its faces' outward
/// sides, counted along a line), so overlapping closed parts (a canopy of
/// leaf clusters) are one solid and open tubes are solid across. Faces of
/// one part inside another make the distance there smaller than the way
/// out, never larger. Nothing when the mesh has no triangle with its indices
/// in range, its positions or their spread are not finite, or it has more
/// than kMeshVolumeMaxTriangles triangles.
[[nodiscard]] std::optional<MeshDistanceVolume> BakeMeshDistanceVolume(const MeshData& mesh);

/// The first, cheap part of BakeMeshDistanceVolume: the triangles and the
/// fitted box, or nothing where the bake would give nothing.
[[nodiscard]] std::optional<PreparedMeshVolume> PrepareMeshDistanceVolume(const MeshData& mesh);

/// The costly part: the distances and signs of a prepared mesh, the same
/// as BakeMeshDistanceVolume of the mesh it was prepared from.
[[nodiscard]] MeshDistanceVolume BakeMeshDistanceVolume(const PreparedMeshVolume& prepared);

/// Trilinear sample of the volume at an object-space point, clamped to the
/// volume's voxel centres, plus the distance from the point to the box when
/// it lies outside: what the GPU's sampler and global volume read.
[[nodiscard]] float SampleMeshDistanceVolume(const MeshDistanceVolume& volume, const glm::vec3& p);

}  // namespace kavo::rhi
