#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/mesh_vertex.h"

namespace kavo::rhi {

/// The CPU mesh every producer hands to the renderer (generators, model import,
/// cooked models, runtime meshes): an indexed triangle list, three indices per
/// triangle, each meant to be below the vertex count.
///
/// The static generators build the renderer's built-in meshes. They are
/// deterministic (fixed seeds, integer hashes): the same parameters give the
/// same vertices and indices in the same order. Triangles run clockwise seen
/// from the side their normal points to; every vertex is white with zero bone
/// data and lightmap coordinates unless a generator says otherwise. Angles are
/// in radians.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;

    /// Cube of edge `size` centred at the origin: six faces (+X, -X, +Y, -Y,
    /// +Z, -Z) of four own vertices each; 24 vertices, 36 indices.
    [[nodiscard]] static MeshData CreateBox(float size);
    /// Quad in the plane y = 0 centred at the origin, facing +Y; 4 vertices, 6 indices.
    [[nodiscard]] static MeshData CreatePlane(float width, float depth);
    /// UV sphere from the top pole down: (segments + 1) x (rings + 1) vertices,
    /// segments x rings x 6 indices (the pole rows keep their zero-area triangles).
    [[nodiscard]] static MeshData CreateSphere(std::uint32_t segments, std::uint32_t rings, float radius);
    /// Capped cylinder along Y centred at the origin with 32 side segments;
    /// 134 vertices, 384 indices.
    [[nodiscard]] static MeshData CreateCylinder(float radius, float height);
    /// A patch of up to `bladeCount` grass blades, each a tube of `sides` sides
    /// along a curved six-point spine, grouped into `clumpCount` clumps. The
    /// blades lean with the wind (windX, windZ) and `thinning` in 0..1 removes
    /// blades by a smooth density field. The second parameter is ignored.
    [[nodiscard]] static MeshData CreateGrassPatch(std::uint32_t bladeCount, std::uint32_t unused, std::uint32_t sides,
                                                   float patchSize, float height, float width, std::uint32_t clumpCount,
                                                   float curl, float windX, float windZ, float thinning);
    /// A 48 x 24 sphere displaced outward and inward by value noise (seed 1337)
    /// up to `displacement` x `radius`, with recomputed normals. The second
    /// parameter is ignored.
    [[nodiscard]] static MeshData CreateRock(float radius, float unused, float displacement);
    /// One tree (seed 2025) of recursive branches four levels deep. With
    /// `leaves` false only the branch tubes, with `leaves` true only the leaf
    /// spheres at the branch tips: the two calls give matching halves. The
    /// third and fourth parameters are ignored.
    [[nodiscard]] static MeshData CreateTree(float height, float trunkRadius, std::uint32_t unused1,
                                             std::uint32_t unused2, bool leaves, float leafRadius);
};

}  // namespace kavo::rhi
