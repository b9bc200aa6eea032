#include "engine/rhi/private/sdf/mesh_distance_volume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "engine/rhi/mesh_data.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kN = kMeshVolumeResolution;
constexpr int kLastVoxel = static_cast<int>(kN) - 1;
constexpr float kFar = std::numeric_limits<float>::max();

std::size_t VolumeIndex(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x + kN * (y + std::size_t{kN} * z);
}

// The volume's working arrays: per voxel, the distance to the nearest
// surface point found so far (kFar for none) and that point.
struct Field {
    std::vector<float> distance;
    std::vector<glm::vec3> nearest;
};

// Voxel-centre coordinates along each axis: origin + (i + 0.5) * voxel,
// component by component, as the vector expression computes them.
struct VoxelCentres {
    std::array<float, kN> x;
    std::array<float, kN> y;
    std::array<float, kN> z;
};

VoxelCentres MakeVoxelCentres(const glm::vec3& origin, const glm::vec3& voxel) {
    VoxelCentres centres{};
    for (std::uint32_t i = 0; i < kN; ++i) {
        const glm::vec3 p = origin + (glm::vec3(static_cast<float>(i)) + 0.5f) * voxel;
        centres.x[i] = p.x;
        centres.y[i] = p.y;
        centres.z[i] = p.z;
    }
    return centres;
}

// One triangle's terms of the closest-point test (Ericson's, by Voronoi
// regions) that do not depend on the point.
struct TriangleTerms {
    glm::vec3 a;
    glm::vec3 b;
    glm::vec3 c;
    glm::vec3 ab;
    glm::vec3 ac;
    glm::vec3 bc;
};

// The dot products the test takes, per axis: each is (x + y) + z of the
// component products, the order a three-vector dot product adds them in,
// so the y and z products of a row of voxels are taken once for the row.
struct AxisProducts {
    float d1;  // ab * (p - a)
    float d2;  // ac * (p - a)
    float d3;  // ab * (p - b)
    float d4;  // ac * (p - b)
    float d5;  // ab * (p - c)
    float d6;  // ac * (p - c)
};

AxisProducts Products(float ab, float ac, float p, float a, float b, float c) {
    const float ap = p - a;
    const float bp = p - b;
    const float cp = p - c;
    return {ab * ap, ac * ap, ab * bp, ac * bp, ab * cp, ac * cp};
}

// The point of the triangle nearest to p, from the six dot products: the
// regions, their order and every rounding step of the per-point test.
glm::vec3 NearestOnTriangle(const TriangleTerms& t, float d1, float d2, float d3, float d4, float d5, float d6) {
    if (d1 <= 0.0f && d2 <= 0.0f) {
        return t.a;
    }
    if (d3 >= 0.0f && d4 <= d3) {
        return t.b;
    }
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float denom = d1 - d3;
        return denom > 0.0f ? t.a + t.ab * (d1 / denom) : t.a;
    }
    if (d6 >= 0.0f && d5 <= d6) {
        return t.c;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float denom = d2 - d6;
        return denom > 0.0f ? t.a + t.ac * (d2 / denom) : t.a;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float denom = (d4 - d3) + (d5 - d6);
        return denom > 0.0f ? t.b + t.bc * ((d4 - d3) / denom) : t.b;
    }
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) {
        return t.a;  // degenerate: every point of it is a
    }
    const float v = vb / sum;
    const float w = vc / sum;
    return t.a + t.ab * v + t.ac * w;
}

// Exact distances within a band of two voxels round every triangle: each
// voxel of the triangle's grown box takes the triangle's nearest point when
// it is nearer than what the voxel holds (the first of equals stays).
void BakeBand(const PreparedMeshVolume& prepared, const glm::vec3& origin, const glm::vec3& voxel,
              const VoxelCentres& centres, Field& field) {
    const glm::vec3 band = voxel * 2.0f;
    for (const MeshVolumeTriangle& tri : prepared.triangles) {
        const TriangleTerms t{tri.a, tri.b, tri.c, tri.b - tri.a, tri.c - tri.a, tri.c - tri.b};
        const glm::vec3 tLo = glm::min(t.a, glm::min(t.b, t.c)) - band;
        const glm::vec3 tHi = glm::max(t.a, glm::max(t.b, t.c)) + band;
        const glm::ivec3 first =
            glm::clamp(glm::ivec3(glm::floor((tLo - origin) / voxel - 0.5f)), glm::ivec3(0), glm::ivec3(kLastVoxel));
        const glm::ivec3 last =
            glm::clamp(glm::ivec3(glm::ceil((tHi - origin) / voxel - 0.5f)), glm::ivec3(0), glm::ivec3(kLastVoxel));
        for (int z = first.z; z <= last.z; ++z) {
            const float pz = centres.z[static_cast<std::size_t>(z)];
            const AxisProducts zs = Products(t.ab.z, t.ac.z, pz, t.a.z, t.b.z, t.c.z);
            for (int y = first.y; y <= last.y; ++y) {
                const float py = centres.y[static_cast<std::size_t>(y)];
                const AxisProducts ys = Products(t.ab.y, t.ac.y, py, t.a.y, t.b.y, t.c.y);
                const std::size_t row = VolumeIndex(0, static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(z));
                float* distance = field.distance.data() + row;
                glm::vec3* nearest = field.nearest.data() + row;
                for (int x = first.x; x <= last.x; ++x) {
                    const float px = centres.x[static_cast<std::size_t>(x)];
                    const AxisProducts xs = Products(t.ab.x, t.ac.x, px, t.a.x, t.b.x, t.c.x);
                    const glm::vec3 q =
                        NearestOnTriangle(t, (xs.d1 + ys.d1) + zs.d1, (xs.d2 + ys.d2) + zs.d2, (xs.d3 + ys.d3) + zs.d3,
                                          (xs.d4 + ys.d4) + zs.d4, (xs.d5 + ys.d5) + zs.d5, (xs.d6 + ys.d6) + zs.d6);
                    const float dx = px - q.x;
                    const float dy = py - q.y;
                    const float dz = pz - q.z;
                    const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
                    if (d < distance[x]) {
                        distance[x] = d;
                        nearest[x] = q;
                    }
                }
            }
        }
    }
}

// Farther voxels take the nearest surface point of a neighbour: a sweep
// forward and one backward over the 26 neighbours, twice, carry each band
// point across the volume. A voxel takes a neighbour's point when that is
// nearer than its own (the first such neighbour in z, y, x order among
// equals). Visiting a voxel changes nothing when neither it nor a neighbour
// has changed since its last visit (it already holds the nearest of their
// points), so such visits are skipped; a neighbour whose point is the
// voxel's own gives the voxel's own distance and is passed over too.
void Relax(const VoxelCentres& centres, Field& field) {
    std::vector<float>& distance = field.distance;
    std::vector<glm::vec3>& nearest = field.nearest;
    // Voxels to visit: at first those with a surface point in reach.
    std::vector<std::uint8_t> stale(distance.size(), 0);
    const auto markAround = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        const std::uint32_t x0 = x > 0 ? x - 1 : 0;
        const std::uint32_t y0 = y > 0 ? y - 1 : 0;
        const std::uint32_t z0 = z > 0 ? z - 1 : 0;
        const std::uint32_t x1 = std::min(x + 1, kN - 1);
        const std::uint32_t y1 = std::min(y + 1, kN - 1);
        const std::uint32_t z1 = std::min(z + 1, kN - 1);
        for (std::uint32_t nz = z0; nz <= z1; ++nz) {
            for (std::uint32_t ny = y0; ny <= y1; ++ny) {
                std::uint8_t* row = stale.data() + VolumeIndex(0, ny, nz);
                for (std::uint32_t nx = x0; nx <= x1; ++nx) {
                    row[nx] = 1;
                }
            }
        }
    };
    for (std::uint32_t z = 0; z < kN; ++z) {
        for (std::uint32_t y = 0; y < kN; ++y) {
            for (std::uint32_t x = 0; x < kN; ++x) {
                if (distance[VolumeIndex(x, y, z)] != kFar) {
                    markAround(x, y, z);
                }
            }
        }
    }
    const auto relax = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        const std::size_t i = VolumeIndex(x, y, z);
        if (stale[i] == 0) {
            return;
        }
        stale[i] = 0;
        const float px = centres.x[x];
        const float py = centres.y[y];
        const float pz = centres.z[z];
        const float before = distance[i];
        float best = before;
        glm::vec3 point = nearest[i];
        const int x0 = x > 0 ? -1 : 0;
        const int y0 = y > 0 ? -1 : 0;
        const int z0 = z > 0 ? -1 : 0;
        const int x1 = x + 1 < kN ? 1 : 0;
        const int y1 = y + 1 < kN ? 1 : 0;
        const int z1 = z + 1 < kN ? 1 : 0;
        for (int dz = z0; dz <= z1; ++dz) {
            for (int dy = y0; dy <= y1; ++dy) {
                const std::size_t row = static_cast<std::size_t>(
                    static_cast<std::ptrdiff_t>(i) + (dy + dz * static_cast<int>(kN)) * static_cast<int>(kN));
                for (int dx = x0; dx <= x1; ++dx) {
                    const std::size_t n = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(row) + dx);
                    if (n == i || distance[n] == kFar) {
                        continue;
                    }
                    const glm::vec3& q = nearest[n];
                    if (best != kFar && q == point) {
                        continue;
                    }
                    const float ex = px - q.x;
                    const float ey = py - q.y;
                    const float ez = pz - q.z;
                    const float d = std::sqrt((ex * ex + ey * ey) + ez * ez);
                    if (d < best) {
                        best = d;
                        point = q;
                    }
                }
            }
        }
        if (best != before) {
            distance[i] = best;
            nearest[i] = point;
            markAround(x, y, z);
            stale[i] = 0;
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
}

// Inside is where the surface winds round the voxel: along a line up the z
// axis from it, every face the line leaves through (its outward side ahead)
// counts one and every face it enters through takes one off, so the count
// is the number of closed parts round the voxel. Overlapping parts (a
// canopy of leaf clusters) are one solid, and the faces of one part inside
// another change no sign. The lines pass a little off the voxel centres so
// that they do not run exactly along the edges of axis-aligned meshes.
std::vector<std::uint8_t> InsideVoxels(const PreparedMeshVolume& prepared, const glm::vec3& origin,
                                       const glm::vec3& voxel) {
    const glm::vec2 jitter = glm::vec2(voxel.x, voxel.y) * glm::vec2(0.0137f, 0.0071f);
    std::vector<std::vector<std::pair<float, int>>> crossings(std::size_t{kN} * kN);
    for (const MeshVolumeTriangle& t : prepared.triangles) {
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
        const glm::ivec2 first =
            glm::clamp(glm::ivec2(glm::floor((tLo - o) / v - 0.5f)), glm::ivec2(0), glm::ivec2(kLastVoxel));
        const glm::ivec2 last =
            glm::clamp(glm::ivec2(glm::ceil((tHi - o) / v - 0.5f)), glm::ivec2(0), glm::ivec2(kLastVoxel));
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
    std::vector<std::uint8_t> inside(std::size_t{kN} * kN * kN, 0);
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
                inside[VolumeIndex(x, y, z)] = winding > 0 ? 1 : 0;
            }
        }
    }
    return inside;
}

// The triangles in range, each with its outward direction: the face normal
// turned to agree with its vertices' normals, so the bake does not depend
// on the winding a producer chose.
std::vector<MeshVolumeTriangle> CollectTriangles(const MeshData& mesh) {
    std::vector<MeshVolumeTriangle> out;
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

}  // namespace

glm::vec3 MeshVolumeVoxelCentre(const MeshDistanceVolume& volume, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const glm::vec3 voxel = volume.halfExtents * (2.0f / static_cast<float>(kN));
    return volume.centre - volume.halfExtents + (glm::vec3(x, y, z) + 0.5f) * voxel;
}

std::optional<PreparedMeshVolume> PrepareMeshDistanceVolume(const MeshData& mesh) {
    if (mesh.indices.size() / 3 > kMeshVolumeMaxTriangles) {
        return std::nullopt;
    }
    PreparedMeshVolume prepared;
    prepared.triangles = CollectTriangles(mesh);
    if (prepared.triangles.empty()) {
        return std::nullopt;
    }
    glm::vec3 lo(kFar);
    glm::vec3 hi(-kFar);
    for (const MeshVolumeTriangle& t : prepared.triangles) {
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
    prepared.voxel = extent / static_cast<float>(kN - 2 * kMeshVolumePadding);
    prepared.centre = (lo + hi) * 0.5f;
    prepared.halfExtents = prepared.voxel * (static_cast<float>(kN) * 0.5f);
    return prepared;
}

MeshDistanceVolume BakeMeshDistanceVolume(const PreparedMeshVolume& prepared) {
    const glm::vec3& voxel = prepared.voxel;
    const glm::vec3 origin = prepared.centre - prepared.halfExtents;
    const VoxelCentres centres = MakeVoxelCentres(origin, voxel);
    const std::size_t total = std::size_t{kN} * kN * kN;
    Field field{std::vector<float>(total, kFar), std::vector<glm::vec3>(total, glm::vec3(0.0f))};
    BakeBand(prepared, origin, voxel, centres, field);
    Relax(centres, field);
    const std::vector<std::uint8_t> inside = InsideVoxels(prepared, origin, voxel);

    MeshDistanceVolume volume;
    volume.centre = prepared.centre;
    volume.halfExtents = prepared.halfExtents;
    volume.distances.resize(total);
    for (std::size_t i = 0; i < total; ++i) {
        volume.distances[i] = inside[i] != 0 ? -field.distance[i] : field.distance[i];
    }
    return volume;
}

std::optional<MeshDistanceVolume> BakeMeshDistanceVolume(const MeshData& mesh) {
    const std::optional<PreparedMeshVolume> prepared = PrepareMeshDistanceVolume(mesh);
    if (!prepared) {
        return std::nullopt;
    }
    return BakeMeshDistanceVolume(*prepared);
}

float SampleMeshDistanceVolume(const MeshDistanceVolume& volume, const glm::vec3& p) {
    const glm::vec3 lo = volume.centre - volume.halfExtents;
    const glm::vec3 hi = volume.centre + volume.halfExtents;
    const glm::vec3 inside = glm::clamp(p, lo, hi);
    const glm::vec3 voxel = volume.halfExtents * (2.0f / static_cast<float>(kN));
    const glm::vec3 g =
        glm::clamp((inside - lo) / voxel - 0.5f, glm::vec3(0.0f), glm::vec3(static_cast<float>(kN - 1)));
    const glm::uvec3 i0 = glm::min(glm::uvec3(g), glm::uvec3(kN - 2));
    const glm::vec3 f = g - glm::vec3(i0);
    const auto at = [&](std::uint32_t dx, std::uint32_t dy, std::uint32_t dz) {
        return volume.distances[VolumeIndex(i0.x + dx, i0.y + dy, i0.z + dz)];
    };
    const float x00 = glm::mix(at(0, 0, 0), at(1, 0, 0), f.x);
    const float x10 = glm::mix(at(0, 1, 0), at(1, 1, 0), f.x);
    const float x01 = glm::mix(at(0, 0, 1), at(1, 0, 1), f.x);
    const float x11 = glm::mix(at(0, 1, 1), at(1, 1, 1), f.x);
    const float d = glm::mix(glm::mix(x00, x10, f.y), glm::mix(x01, x11, f.y), f.z);
    return d + glm::length(p - inside);
}

}  // namespace kavo::rhi
