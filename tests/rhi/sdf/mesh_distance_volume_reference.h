#pragma once

// The mesh distance-volume bake as it was first written: a band of exact
// distances round every triangle (each voxel against every triangle whose
// box, grown by two voxels, holds it), four sweeps that carry the nearest
// surface points outward, and the winding count along z. The engine's bake
// must give these distances and signs bit for bit; this copy exists only as
// the reference that the tests hold it to.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/sdf/mesh_distance_volume.h"

namespace kavo::test::reference {

using rhi::kMeshVolumeMaxTriangles;
using rhi::kMeshVolumePadding;
using rhi::kMeshVolumeResolution;
using rhi::MeshData;
using rhi::MeshDistanceVolume;
using rhi::MeshVertex;

constexpr std::uint32_t kN = kMeshVolumeResolution;
constexpr float kFar = std::numeric_limits<float>::max();

inline std::size_t Index(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x + kN * (y + std::size_t{kN} * z);
}

// The point of triangle abc nearest to p (by its Voronoi regions).
inline glm::vec3 ClosestPointOnTriangle(const glm::vec3& p, const glm::vec3& a, const glm::vec3& b,
                                        const glm::vec3& c) {
    const glm::vec3 ab = b - a;
    const glm::vec3 ac = c - a;
    const glm::vec3 ap = p - a;
    const float d1 = glm::dot(ab, ap);
    const float d2 = glm::dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        return a;
    }
    const glm::vec3 bp = p - b;
    const float d3 = glm::dot(ab, bp);
    const float d4 = glm::dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) {
        return b;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float denom = d1 - d3;
        return denom > 0.0f ? a + ab * (d1 / denom) : a;
    }
    const glm::vec3 cp = p - c;
    const float d5 = glm::dot(ab, cp);
    const float d6 = glm::dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) {
        return c;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float denom = d2 - d6;
        return denom > 0.0f ? a + ac * (d2 / denom) : a;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float denom = (d4 - d3) + (d5 - d6);
        return denom > 0.0f ? b + (c - b) * ((d4 - d3) / denom) : b;
    }
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) {
        return a;  // degenerate: every point of it is a
    }
    const float v = vb / sum;
    const float w = vc / sum;
    return a + ab * v + ac * w;
}

struct Triangle {
    glm::vec3 a;
    glm::vec3 b;
    glm::vec3 c;
    glm::vec3 outward;  // not normalised; zero for a degenerate triangle
};

// The triangles in range, each with its outward direction: the face normal
// turned to agree with its vertices' normals, so the bake does not depend
// on the winding a producer chose.
inline std::vector<Triangle> CollectTriangles(const MeshData& mesh) {
    std::vector<Triangle> out;
    out.reserve(mesh.indices.size() / 3);
    const std::size_t count = mesh.vertices.size();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i0 = mesh.indices[t];
        const std::uint32_t i1 = mesh.indices[t + 1];
        const std::uint32_t i2 = mesh.indices[t + 2];
        if (i0 >= count || i1 >= count || i2 >= count) {
            continue;
        }
        const MeshVertex& v0 = mesh.vertices[i0];
        const MeshVertex& v1 = mesh.vertices[i1];
        const MeshVertex& v2 = mesh.vertices[i2];
        glm::vec3 n = glm::cross(v1.position - v0.position, v2.position - v0.position);
        if (glm::dot(n, v0.normal + v1.normal + v2.normal) < 0.0f) {
            n = -n;
        }
        out.push_back({v0.position, v1.position, v2.position, n});
    }
    return out;
}

inline std::optional<MeshDistanceVolume> ReferenceBakeMeshDistanceVolume(const MeshData& mesh) {
    if (mesh.indices.size() / 3 > kMeshVolumeMaxTriangles) {
        return std::nullopt;
    }
    const std::vector<Triangle> triangles = CollectTriangles(mesh);
    if (triangles.empty()) {
        return std::nullopt;
    }
    glm::vec3 lo(kFar);
    glm::vec3 hi(-kFar);
    for (const Triangle& t : triangles) {
        for (const glm::vec3& p : {t.a, t.b, t.c}) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
                return std::nullopt;
            }
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    // Each axis gets its own voxel size: the mesh's extent on it (at least a
    // centimetre, so a flat mesh still has room) spread over the voxels left
    // inside the padding.
    const glm::vec3 extent = glm::max(hi - lo, glm::vec3(0.01f));
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.z)) {
        return std::nullopt;  // finite positions whose spread is not
    }
    const glm::vec3 voxel = extent / static_cast<float>(kN - 2 * kMeshVolumePadding);
    MeshDistanceVolume volume;
    volume.centre = (lo + hi) * 0.5f;
    volume.halfExtents = voxel * (static_cast<float>(kN) * 0.5f);
    const glm::vec3 origin = volume.centre - volume.halfExtents;

    const std::size_t total = std::size_t{kN} * kN * kN;
    std::vector<float> distance(total, kFar);
    std::vector<glm::vec3> nearest(total, glm::vec3(0.0f));

    // Exact distances within a band of two voxels round every triangle.
    const glm::vec3 band = voxel * 2.0f;
    for (const Triangle& t : triangles) {
        const glm::vec3 tLo = glm::min(t.a, glm::min(t.b, t.c)) - band;
        const glm::vec3 tHi = glm::max(t.a, glm::max(t.b, t.c)) + band;
        const glm::ivec3 first = glm::clamp(glm::ivec3(glm::floor((tLo - origin) / voxel - 0.5f)), glm::ivec3(0),
                                            glm::ivec3(static_cast<int>(kN) - 1));
        const glm::ivec3 last = glm::clamp(glm::ivec3(glm::ceil((tHi - origin) / voxel - 0.5f)), glm::ivec3(0),
                                           glm::ivec3(static_cast<int>(kN) - 1));
        for (int z = first.z; z <= last.z; ++z) {
            for (int y = first.y; y <= last.y; ++y) {
                for (int x = first.x; x <= last.x; ++x) {
                    const glm::vec3 p = origin + (glm::vec3(x, y, z) + 0.5f) * voxel;
                    const glm::vec3 q = ClosestPointOnTriangle(p, t.a, t.b, t.c);
                    const float d = glm::length(p - q);
                    const std::size_t i = Index(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                                static_cast<std::uint32_t>(z));
                    if (d < distance[i]) {
                        distance[i] = d;
                        nearest[i] = q;
                    }
                }
            }
        }
    }

    // Farther voxels take the nearest surface point of a neighbour: a sweep
    // forward and one backward over the 26 neighbours, twice, carry each
    // band point across the volume.
    const auto relax = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        const std::size_t i = Index(x, y, z);
        const glm::vec3 p = origin + (glm::vec3(x, y, z) + 0.5f) * voxel;
        for (int dz = -1; dz <= 1; ++dz) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = static_cast<int>(x) + dx;
                    const int ny = static_cast<int>(y) + dy;
                    const int nz = static_cast<int>(z) + dz;
                    if (nx < 0 || ny < 0 || nz < 0 || nx >= static_cast<int>(kN) || ny >= static_cast<int>(kN) ||
                        nz >= static_cast<int>(kN)) {
                        continue;
                    }
                    const std::size_t n = Index(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny),
                                                static_cast<std::uint32_t>(nz));
                    if (distance[n] == kFar) {
                        continue;
                    }
                    const float d = glm::length(p - nearest[n]);
                    if (d < distance[i]) {
                        distance[i] = d;
                        nearest[i] = nearest[n];
                    }
                }
            }
        }
    };
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t z = 0; z < kN; ++z) {
            for (std::uint32_t y = 0; y < kN; ++y) {
                for (std::uint32_t x = 0; x < kN; ++x) {
                    relax(x, y, z);
                }
            }
        }
        for (std::uint32_t z = kN; z-- > 0;) {
            for (std::uint32_t y = kN; y-- > 0;) {
                for (std::uint32_t x = kN; x-- > 0;) {
                    relax(x, y, z);
                }
            }
        }
    }

    // Inside is where the surface winds round the voxel: along a line up the
    // z axis from it, every face the line leaves through (its outward side
    // ahead) counts one and every face it enters through takes one off, so
    // the count is the number of closed parts round the voxel. Overlapping
    // parts (a canopy of leaf clusters) are one solid, and the faces of one
    // part inside another change no sign. The lines pass a little off the
    // voxel centres so that they do not run exactly along the edges of
    // axis-aligned meshes.
    const glm::vec2 jitter = glm::vec2(voxel.x, voxel.y) * glm::vec2(0.0137f, 0.0071f);
    std::vector<std::vector<std::pair<float, int>>> crossings(std::size_t{kN} * kN);
    for (const Triangle& t : triangles) {
        if (t.outward.z == 0.0f) {
            continue;  // parallel to the lines
        }
        const glm::vec2 a(t.a.x, t.a.y);
        const glm::vec2 b(t.b.x, t.b.y);
        const glm::vec2 c(t.c.x, t.c.y);
        const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (area == 0.0f) {
            continue;
        }
        const glm::vec2 tLo = glm::min(a, glm::min(b, c));
        const glm::vec2 tHi = glm::max(a, glm::max(b, c));
        const glm::vec2 o(origin.x, origin.y);
        const glm::vec2 v(voxel.x, voxel.y);
        const glm::ivec2 first = glm::clamp(glm::ivec2(glm::floor((tLo - o) / v - 0.5f)), glm::ivec2(0),
                                            glm::ivec2(static_cast<int>(kN) - 1));
        const glm::ivec2 last = glm::clamp(glm::ivec2(glm::ceil((tHi - o) / v - 0.5f)), glm::ivec2(0),
                                           glm::ivec2(static_cast<int>(kN) - 1));
        const int sign = t.outward.z > 0.0f ? 1 : -1;
        for (int y = first.y; y <= last.y; ++y) {
            for (int x = first.x; x <= last.x; ++x) {
                const glm::vec2 p = o + (glm::vec2(x, y) + 0.5f) * v + jitter;
                // Barycentric weights of p in the triangle's shadow on the xy plane.
                const float wb = ((p.x - a.x) * (c.y - a.y) - (c.x - a.x) * (p.y - a.y)) / area;
                const float wc = ((b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y)) / area;
                const float wa = 1.0f - wb - wc;
                if (wa < 0.0f || wb < 0.0f || wc < 0.0f) {
                    continue;
                }
                const float z = wa * t.a.z + wb * t.b.z + wc * t.c.z;
                crossings[static_cast<std::size_t>(x) + kN * static_cast<std::size_t>(y)].emplace_back(z, sign);
            }
        }
    }
    std::vector<std::uint8_t> inside(total, 0);
    for (std::uint32_t y = 0; y < kN; ++y) {
        for (std::uint32_t x = 0; x < kN; ++x) {
            std::vector<std::pair<float, int>>& line = crossings[x + std::size_t{kN} * y];
            std::sort(line.begin(), line.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
            int winding = 0;
            std::size_t next = 0;
            for (std::uint32_t z = kN; z-- > 0;) {
                const float pz = origin.z + (static_cast<float>(z) + 0.5f) * voxel.z;
                while (next < line.size() && line[next].first > pz) {
                    winding += line[next].second;
                    ++next;
                }
                inside[Index(x, y, z)] = winding > 0 ? 1 : 0;
            }
        }
    }

    volume.distances.resize(total);
    for (std::size_t i = 0; i < total; ++i) {
        volume.distances[i] = inside[i] != 0 ? -distance[i] : distance[i];
    }
    return volume;
}

}  // namespace kavo::test::reference
