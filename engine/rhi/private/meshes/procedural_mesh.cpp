/*
 * Builds simple shapes and plants as indexed triangle lists, with no input besides the arguments.
 * Each generator appends vertices to a MeshData and then indices that count from the vertex number
 * its part started at. Variation comes from integer hashes of blade numbers, lattice points or a
 * running counter, so equal arguments give equal meshes. Triangles wind clockwise seen from
 * outside for positive sizes. The sphere is also the raw material for rocks and leaf clusters, so
 * a change to its vertex order or winding reaches those too.
 */
#include "engine/rhi/private/meshes/procedural_mesh.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/rhi/mesh_data.h"

namespace kavo::rhi {

namespace procedural_mesh {

// Xor-shifts and multiplications by odd constants can each be undone modulo 2^32, so different
// inputs never collide. Zero maps to zero.
std::uint32_t Hash(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Dividing the low 24 bits by 2^24 - 1 makes both 0 and 1 reachable. The division runs in double
// and is rounded to float once.
float HashUnit(std::uint32_t x) {
    return static_cast<float>(static_cast<double>(Hash(x) & 0xFFFFFFu) / 16777215.0);
}

// The range is -0.5 to 0.5, not -1 to 1, so multiplying by a size spreads values across exactly
// that size.
float HashSigned(std::uint32_t x) {
    return HashUnit(x) - 0.5f;
}

namespace {

// Scaling 24 bits by 2^-24 keeps results below 1: the largest, 16777215 / 16777216, still fits a
// float exactly.
constexpr float kInv2Pow24 = 1.0f / 16777216.0f;

// Coordinates are cast to unsigned before multiplying, so negative cells and large products wrap
// instead of overflowing a signed integer.
float LatticeValue(std::int32_t x, std::int32_t y, std::int32_t z, std::uint32_t seed) {
    const std::uint32_t n = static_cast<std::uint32_t>(x) * 0x165667B1u + static_cast<std::uint32_t>(y) * 0x27D4EB2Fu -
                            static_cast<std::uint32_t>(z) * 0x7A143589u + seed * 362437u;
    const std::uint32_t h = (n ^ (n >> 13)) * 0x4BF19F61u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFFu) * kInv2Pow24;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1 with zero slope at both ends, which keeps the noise free of
// creases where cells meet.
float Smooth(float f) {
    return (3.0f - 2.0f * f) * f * f;
}

float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

// Blends the hashed values of the eight lattice points around p. Neighbouring cells share corner
// points, so the result is continuous across their borders. The floored coordinates must fit a
// signed 32-bit integer.
float ValueNoise(const glm::vec3& p, std::uint32_t seed) {
    // Floor, unlike a plain cast, rounds negative values down: -0.25 lies in cell -1 with fraction
    // 0.75, so fractions stay in 0..1 on both sides of zero.
    const glm::vec3 cell = glm::floor(p);
    const auto ix = static_cast<std::int32_t>(cell.x);
    const auto iy = static_cast<std::int32_t>(cell.y);
    const auto iz = static_cast<std::int32_t>(cell.z);
    const float sx = Smooth(p.x - cell.x);
    const float sy = Smooth(p.y - cell.y);
    const float sz = Smooth(p.z - cell.z);

    // Along x first, then y, then z.
    const float x00 = Lerp(LatticeValue(ix, iy, iz, seed), LatticeValue(ix + 1, iy, iz, seed), sx);
    const float x10 = Lerp(LatticeValue(ix, iy + 1, iz, seed), LatticeValue(ix + 1, iy + 1, iz, seed), sx);
    const float x01 = Lerp(LatticeValue(ix, iy, iz + 1, seed), LatticeValue(ix + 1, iy, iz + 1, seed), sx);
    const float x11 = Lerp(LatticeValue(ix, iy + 1, iz + 1, seed), LatticeValue(ix + 1, iy + 1, iz + 1, seed), sx);
    return Lerp(Lerp(x00, x10, sy), Lerp(x01, x11, sy), sz);
}

// The value depends only on the seed and the counter, so the n-th call on equal seeds matches.
// Adding or dropping one call shifts every later draw. Results are at least 0 and below 1.
float TreeRandom::Next() {
    const std::uint32_t x = m_counter * 747796405u - static_cast<std::uint32_t>(m_seed) * 1403630843u;
    ++m_counter;
    return static_cast<float>(Hash(x) & 0xFFFFFFu) * kInv2Pow24;
}

}  // namespace procedural_mesh

using procedural_mesh::HashSigned;
using procedural_mesh::HashUnit;
using procedural_mesh::kPi;
using procedural_mesh::kTwoPi;

namespace {

// Colour defaults to opaque white; a generator that wants shading overwrites it afterwards, as the
// grass does.
MeshVertex MakeVertex(const glm::vec3& position, const glm::vec3& normal, const glm::vec2& texCoord,
                      const glm::vec3& tangent) {
    MeshVertex vertex;
    vertex.position = position;
    vertex.normal = normal;
    vertex.texCoord = texCoord;
    vertex.tangent = tangent;
    vertex.color = glm::vec4(1.0f);
    return vertex;
}

// Read this before pushing a part's vertices: it is the number the next vertex will get, and so
// the base for that part's indices.
std::uint32_t NextIndex(const MeshData& mesh) {
    return static_cast<std::uint32_t>(mesh.vertices.size());
}

// An orthonormal frame around a unit axis: a reference vector that is not
// parallel to the axis gives the side; the third vector completes the frame.
void FrameAround(const glm::vec3& axis, glm::vec3& side, glm::vec3& bin) {
    // The switch at 0.9 keeps the cross product well away from zero. For the axis (0, 1, 0) the
    // reference is X, giving side (0, 0, 1) and bin (1, 0, 0). The axis must have unit length, or
    // bin will not.
    const glm::vec3 ref = std::fabs(axis.y) > 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    side = glm::normalize(glm::cross(ref, axis));
    bin = glm::cross(axis, side);
}

// One row of the box table. The corners go around the face's edge, so triangles 0-1-2 and 0-2-3
// cover it whichever way round they run.
struct BoxFace {
    glm::vec3 normal;
    glm::vec3 tangent;
    std::array<glm::vec3, 4> corners;  // in units of the half size
    std::array<glm::vec2, 4> uvs;
};

}  // namespace

// Faces share no vertices, because each needs its own normal, tangent and texture coordinates: 6 *
// 4 = 24 vertices and 6 * 6 = 36 indices.
MeshData MeshData::CreateBox(float size) {
    const std::array<BoxFace, 6> faces = {{
        {{1, 0, 0}, {0, 0, 1}, {{{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}}}, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
        {{-1, 0, 0},
         {0, 0, -1},
         {{{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}}},
         {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
        {{0, 1, 0}, {1, 0, 0}, {{{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}}, {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
        {{0, -1, 0},
         {1, 0, 0},
         {{{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}}},
         {{{0, 1}, {0, 0}, {1, 0}, {1, 1}}}},
        {{0, 0, 1}, {1, 0, 0}, {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}}, {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
        {{0, 0, -1},
         {-1, 0, 0},
         {{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
         {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}}},
    }};

    const float h = size / 2.0f;
    MeshData mesh;
    mesh.vertices.reserve(24);
    mesh.indices.reserve(36);
    for (const BoxFace& face : faces) {
        const std::uint32_t b = NextIndex(mesh);
        std::array<glm::vec3, 4> corners{};
        for (std::size_t k = 0; k < 4; ++k) {
            corners[k] = face.corners[k] * h;
            mesh.vertices.push_back(MakeVertex(corners[k], face.normal, face.uvs[k], face.tangent));
        }
        // Pick the order that keeps every face clockwise seen from outside.
        const float s = glm::dot(glm::cross(corners[1] - corners[0], corners[2] - corners[0]), face.normal);
        // The table mixes both corner directions. With size 2, the +X face gives s = -4 and keeps
        // its order, while the +Y face gives s = 4 and has its last two corners swapped in each
        // triangle.
        if (s > 0.0f) {
            mesh.indices.insert(mesh.indices.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
        } else {
            mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
        }
    }
    return mesh;
}

// The plane lies at y = 0, centred on the origin and facing +Y. Vertices are stored row by row, so
// vertex number is 2 * r + c.
MeshData MeshData::CreatePlane(float width, float depth) {
    MeshData mesh;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            const glm::vec3 position(static_cast<float>(c) * width - width / 2.0f, 0.0f,
                                     static_cast<float>(r) * depth - depth / 2.0f);
            mesh.vertices.push_back(
                MakeVertex(position, {0, 1, 0}, {static_cast<float>(c), static_cast<float>(r)}, {1, 0, 0}));
        }
    }
    // The two triangles share the edge 1-2 and are clockwise seen from above; the plane has no
    // underside of its own.
    mesh.indices = {0, 1, 2, 1, 3, 2};
    return mesh;
}

MeshData MeshData::CreateSphere(std::uint32_t segments, std::uint32_t rings, float radius) {
    MeshData mesh;
    if (segments == 0 || rings == 0) {
        return mesh;  // nothing to tessellate (and the angle steps would divide by zero)
    }
    // Every ring stores its first position again at the end, so that u can reach 1 there instead
    // of jumping back to 0.
    mesh.vertices.reserve(static_cast<std::size_t>(segments + 1) * (rings + 1));
    mesh.indices.reserve(static_cast<std::size_t>(segments) * rings * 6);
    const auto fSegments = static_cast<float>(segments);
    const auto fRings = static_cast<float>(rings);
    for (std::uint32_t i = 0; i <= rings; ++i) {
        // Theta runs from the top pole at 0 to the bottom pole at pi, so ring 0 is the highest.
        const float theta = static_cast<float>(i) * kPi / fRings;
        const float sinTheta = std::sin(theta);
        const float cosTheta = std::cos(theta);
        for (std::uint32_t j = 0; j <= segments; ++j) {
            const float phi = static_cast<float>(j) * kTwoPi / fSegments;
            const float sinPhi = std::sin(phi);
            const float cosPhi = std::cos(phi);
            const glm::vec3 n(cosPhi * sinTheta, cosTheta, sinPhi * sinTheta);
            // The tangent follows increasing phi and does not depend on theta, so it keeps unit
            // length even at the poles, where the ring shrinks to a point.
            mesh.vertices.push_back(MakeVertex(n * radius, n,
                                               {static_cast<float>(j) / fSegments, static_cast<float>(i) / fRings},
                                               {-sinPhi, 0.0f, cosPhi}));
        }
    }
    for (std::uint32_t i = 0; i < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            // a is on the upper ring and b directly below it. With 8 segments, i = 1 and j = 2
            // give a = 11 and b = 20, so the quad becomes 11-20-12 and 12-20-21. Next to a pole
            // one of the two triangles collapses to practically no area.
            const std::uint32_t a = i * (segments + 1) + j;
            const std::uint32_t b = a + segments + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}

MeshData MeshData::CreateCylinder(float radius, float height) {
    constexpr std::uint32_t kSegments = 32;
    const float h = height / 2.0f;
    MeshData mesh;
    // The side takes 33 * 2 = 66 vertices and each cap 1 + 33 = 34, together 134. Indices are 32 *
    // 6 for the side plus 2 * 32 * 3 for the caps, 384.
    mesh.vertices.reserve(134);
    mesh.indices.reserve(384);

    // 0.03125 is 1 / 32, so it has to change together with kSegments.
    auto angle = [](std::uint32_t i) { return static_cast<float>(i) * kTwoPi * 0.03125f; };

    // Side: a bottom and a top vertex per column; the last column closes the seam.
    for (std::uint32_t i = 0; i <= kSegments; ++i) {
        const float a = angle(i);
        const float c = std::cos(a);
        const float s = std::sin(a);
        const float u = static_cast<float>(i) / static_cast<float>(kSegments);
        mesh.vertices.push_back(MakeVertex({c * radius, -h, s * radius}, {c, 0, s}, {u, 1}, {-s, 0, c}));
        mesh.vertices.push_back(MakeVertex({c * radius, h, s * radius}, {c, 0, s}, {u, 0}, {-s, 0, c}));
    }
    for (std::uint32_t i = 0; i < kSegments; ++i) {
        // Column i owns vertices 2i (bottom) and 2i + 1 (top). The last quad, i = 31, uses 62 to
        // 65, the end of the side vertices.
        const std::uint32_t e = 2 * i;
        mesh.indices.insert(mesh.indices.end(), {e, e + 2, e + 1, e + 1, e + 2, e + 3});
    }

    // Caps: a centre vertex and a ring of their own, so the edges stay sharp.
    auto addCap = [&](float y, const glm::vec3& normal) {
        // The centre is pushed first and its 33 ring vertices directly after it; the fans below
        // reach the ring by adding to the returned index.
        const std::uint32_t centre = NextIndex(mesh);
        mesh.vertices.push_back(MakeVertex({0, y, 0}, normal, {0.5f, 0.5f}, {1, 0, 0}));
        for (std::uint32_t i = 0; i <= kSegments; ++i) {
            const float a = angle(i);
            const float c = std::cos(a);
            const float s = std::sin(a);
            mesh.vertices.push_back(
                MakeVertex({c * radius, y, s * radius}, normal, {c * 0.5f + 0.5f, s * 0.5f + 0.5f}, {1, 0, 0}));
        }
        return centre;
    };
    const std::uint32_t top = addCap(h, {0, 1, 0});
    for (std::uint32_t g = 0; g < kSegments; ++g) {
        mesh.indices.insert(mesh.indices.end(), {top, top + 1 + g, top + 2 + g});
    }
    const std::uint32_t bottom = addCap(-h, {0, -1, 0});
    for (std::uint32_t i = 0; i < kSegments; ++i) {
        // The two ring vertices are swapped compared with the top cap, since this one is seen from
        // below.
        mesh.indices.insert(mesh.indices.end(), {bottom, bottom + 2 + i, bottom + 1 + i});
    }
    return mesh;
}

// Grows each blade as a tapered, open-ended tube around a six-point spine. Traits are hashed from
// the blade or clump number, not drawn from a running stream, so a blade that thinning drops
// leaves the others unchanged.
MeshData MeshData::CreateGrassPatch(std::uint32_t bladeCount, std::uint32_t /*unused*/, std::uint32_t sides,
                                    float patchSize, float height, float width, std::uint32_t clumpCount, float curl,
                                    float windX, float windZ, float thinning) {
    constexpr std::uint32_t kSpinePoints = 6;
    MeshData mesh;
    if (sides == 0) {
        return mesh;  // a tube without sides has no surface
    }
    // Every blade belongs to a clump; a patch asked for with no clumps is one clump.
    clumpCount = std::max(clumpCount, 1u);
    const std::uint32_t ringSize = sides + 1;
    // These are upper bounds; thinning can leave the mesh smaller.
    mesh.vertices.reserve(static_cast<std::size_t>(bladeCount) * kSpinePoints * ringSize);
    mesh.indices.reserve(static_cast<std::size_t>(bladeCount) * (kSpinePoints - 1) * sides * 6);

    // Clumps tighten as their number grows. A patch of 10 with 25 clumps gives r = 1, so blades
    // stand within 0.5 of their clump centre along each axis.
    const float r = patchSize * 0.5f / std::sqrt(static_cast<float>(clumpCount));
    const float windStrength = std::min(1.0f, std::sqrt(windX * windX + windZ * windZ));

    for (std::uint32_t i = 0; i < bladeCount; ++i) {
        // Blades are dealt to clumps in turn: with 3 clumps, blades 0, 3 and 6 share clump 0. The
        // clump values depend on c alone, so each of its blades computes the same ones.
        const std::uint32_t c = i % clumpCount;
        const float clumpX = HashSigned(8 * c) * patchSize;
        const float clumpZ = HashSigned(8 * c + 1) * patchSize;
        const float clumpDirection = HashUnit(8 * c + 2);
        const float clumpHeight = HashUnit(8 * c + 3) * 0.5f + 0.7f;

        const float x0 = HashSigned(4 * i) * r + clumpX;
        const float z0 = HashSigned(4 * i + 1) * r + clumpZ;
        // The blade factor is 0.82 to 1.14 and the clump factor 0.7 to 1.2, so blades can end up
        // taller than the height passed in.
        float bladeHeight = (HashUnit(4 * i + 3) * 0.32f + 0.82f) * clumpHeight * height;

        if (thinning > 0.0f) {
            // A smooth density from 0 to 1 over the blade's position, so that thinning forms
            // sparse and dense areas rather than even gaps.
            const float g = std::clamp(0.3f * std::sin(x0 * 0.85f + 1.3f) + 0.5f + 0.28f * std::cos(z0 * 1.05f - 0.7f) +
                                           0.18f * std::sin((x0 + z0) * 0.55f),
                                       0.0f, 1.0f);
            // k is the chance to survive. Density 0.2 with thinning 0.5 gives k = 0.6: roughly six
            // in ten blades stay, at 0.8 of their height. The test comes before any vertex is
            // pushed, so a dropped blade leaves nothing behind.
            const float k = 1.0f - (1.0f - g) * thinning;
            if (k < HashUnit(23 * i + 13)) {
                continue;
            }
            bladeHeight *= k * 0.5f + 0.5f;
        }

        // Blades follow their clump's direction with up to 0.35 radians of deviation either way.
        const float psi = (HashUnit(4 * i + 2) - 0.5f) * 0.7f + clumpDirection * kTwoPi;
        glm::vec3 lean(std::cos(psi), 0.0f, std::sin(psi));
        if (windStrength > 0.0f) {
            // Wind takes over as it strengthens: at strength 1 the blade's own direction has
            // weight 0 and all blades lean exactly downwind.
            lean = glm::normalize(glm::vec3(windX + std::cos(psi) * (1.0f - windStrength), 0.0f,
                                            windZ + std::sin(psi) * (1.0f - windStrength)));
        }

        const float beta = HashUnit(6 * i + 5) * kTwoPi;
        // The spine turns between 1 and 2.6 times around its base point from root to tip.
        const float gamma = (HashUnit(6 * i + 4) * 1.6f + 1.0f) * kTwoPi;
        const float bladeU = HashUnit(19 * i + 11);
        const float shade = HashUnit(13 * i + 7) * 0.5f + 0.5f;

        std::array<glm::vec3, kSpinePoints> spine{};
        for (std::uint32_t j = 0; j < kSpinePoints; ++j) {
            // The 5 here and in the ring loop, as well as spine[5] and spine[4] below, stand for
            // kSpinePoints - 1 and must follow it.
            const float t = static_cast<float>(j) / 5.0f;
            // Squaring t keeps the root upright and bends the upper part most: the offset is 0.064
            // of the blade height at t = 0.4 and 0.4 of it at the tip. The spiral radius also
            // starts at 0, so the root stays at (x0, z0).
            const float leanAmount = bladeHeight * 0.4f * t * t;
            const float spiral = bladeHeight * curl * t;
            const float twist = t * gamma + beta;
            spine[j] =
                glm::vec3(x0 + lean.x * leanAmount + std::cos(twist) * spiral, lean.y * leanAmount + t * bladeHeight,
                          z0 + lean.z * leanAmount + std::sin(twist) * spiral);
        }

        const std::uint32_t first = NextIndex(mesh);
        for (std::uint32_t j = 0; j < kSpinePoints; ++j) {
            const float t = static_cast<float>(j) / 5.0f;
            glm::vec3 axis;
            if (j == 0) {
                axis = glm::normalize(spine[1] - spine[0]);
            } else if (j == kSpinePoints - 1) {
                axis = glm::normalize(spine[5] - spine[4]);
            } else {
                // Inner points use the direction between both neighbours, so each ring sits
                // halfway between the bends; the end points have only one neighbour to use.
                axis = glm::normalize(spine[j + 1] - spine[j - 1]);
            }
            glm::vec3 side;
            glm::vec3 bin;
            FrameAround(axis, side, bin);
            // Width is the tube's radius at the root, not its diameter; the tip keeps 0.15 of it.
            const float ringRadius = (1.0f - t * 0.85f) * width;
            for (std::uint32_t k = 0; k <= sides; ++k) {
                const float theta = static_cast<float>(k) * kTwoPi / static_cast<float>(sides);
                const glm::vec3 n = side * std::cos(theta) + bin * std::sin(theta);
                MeshVertex vertex = MakeVertex(spine[j] + n * ringRadius, n, {bladeU, t}, axis);
                vertex.color = glm::vec4(shade, shade, shade, 1.0f);
                mesh.vertices.push_back(vertex);
            }
        }
        for (std::uint32_t s = 0; s < kSpinePoints - 1; ++s) {
            for (std::uint32_t e = 0; e < sides; ++e) {
                // p is on the lower ring, q at the same place one ring up. With 3 sides (rings of
                // 4) and first = 0, s = 1 and e = 2 give p = 6 and q = 10, so triangles 6-10-7 and
                // 10-11-7.
                const std::uint32_t p = first + s * ringSize + e;
                const std::uint32_t q = p + ringSize;
                mesh.indices.insert(mesh.indices.end(), {p, q, p + 1, q, q + 1, p + 1});
            }
        }
    }
    return mesh;
}

// Pushes the vertices of a sphere in or out by three octaves of noise, then rebuilds the normals
// from the moved triangles. Texture coordinates and tangents stay those of the sphere.
MeshData MeshData::CreateRock(float radius, float /*unused*/, float displacement) {
    constexpr std::uint32_t kNoiseSeed = 1337;
    MeshData mesh = CreateSphere(48, 24, radius);

    for (MeshVertex& vertex : mesh.vertices) {
        const float length = glm::length(vertex.position);
        // A zero radius leaves every position at the origin; its sphere normal is the direction then.
        const glm::vec3 d = length > 0.0f ? vertex.position / length : vertex.normal;
        glm::vec3 p = d * 3.3f + glm::vec3(11.7f);
        float sum = 0.0f;
        float amplitude = 0.5f;
        for (int octave = 0; octave < 3; ++octave) {
            sum += amplitude * procedural_mesh::ValueNoise(p, kNoiseSeed);
            p *= 2.03f;
            amplitude *= 0.5f;
        }
        // 0.875 is the sum of the amplitudes 0.5, 0.25 and 0.125, which brings the noise back to
        // 0..1.
        const float f = sum / 0.875f;
        // f = 0.5 leaves the vertex in place. With f = 0.75, displacement 0.2 and radius 2 it
        // moves outward by 0.5 * 0.2 * 2 = 0.2.
        vertex.position += d * (f - 0.5f) * 2.0f * displacement * radius;
    }

    // Clearing has to wait until all vertices have moved, because the loop above may still read
    // the sphere normal as its direction.
    for (MeshVertex& vertex : mesh.vertices) {
        vertex.normal = glm::vec3(0.0f);
    }
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        MeshVertex& v0 = mesh.vertices[mesh.indices[t]];
        MeshVertex& v1 = mesh.vertices[mesh.indices[t + 1]];
        MeshVertex& v2 = mesh.vertices[mesh.indices[t + 2]];
        // Area weighted; with this winding the cross product points outward.
        const glm::vec3 n = glm::cross(v2.position - v0.position, v1.position - v0.position);
        v0.normal += n;
        v1.normal += n;
        v2.normal += n;
    }
    for (MeshVertex& vertex : mesh.vertices) {
        const float length = glm::length(vertex.normal);
        // Vertices whose triangles have no area, such as those of a rock of radius 0, get an up
        // vector instead of a division by zero.
        vertex.normal = length > 0.000001f ? vertex.normal / length : glm::vec3(0.0f, 1.0f, 0.0f);
    }
    return mesh;
}

namespace {

// Refers to the caller's mesh, which must outlive it. A new builder starts the random stream
// afresh from the same seed, so use one per tree.
struct TreeBuilder {
    MeshData& mesh;
    procedural_mesh::TreeRandom random{2025};
    bool leaves = false;
    float leafRadius = 0.0f;

    // The two ends must differ, or the axis cannot be normalised; Branch checks this first.
    // Neither end is capped.
    void AddTube(const glm::vec3& from, const glm::vec3& to, float fromRadius, float toRadius) {
        const glm::vec3 axis = glm::normalize(to - from);
        glm::vec3 side;
        glm::vec3 bin;
        FrameAround(axis, side, bin);
        const std::uint32_t s = NextIndex(mesh);
        const std::array<glm::vec3, 2> centres = {from, to};
        const std::array<float, 2> radii = {fromRadius, toRadius};
        for (std::size_t ring = 0; ring < 2; ++ring) {
            for (std::uint32_t h = 0; h <= 5; ++h) {
                const float theta = static_cast<float>(h) * kTwoPi / 5.0f;
                const glm::vec3 n = bin * std::sin(theta) + side * std::cos(theta);
                mesh.vertices.push_back(MakeVertex(centres[ring] + n * radii[ring], n,
                                                   {static_cast<float>(h) / 5.0f, static_cast<float>(ring)}, axis));
            }
        }
        for (std::uint32_t i = 0; i < 5; ++i) {
            // 6 is the vertex count of one ring, five sides plus the repeated first vertex, so s +
            // i + 6 lies straight above s + i.
            mesh.indices.insert(mesh.indices.end(), {s + i, s + i + 6, s + i + 1, s + i + 6, s + i + 7, s + i + 1});
        }
    }

    // The small sphere numbers its vertices from 0, so its indices are shifted by the mesh's
    // vertex count taken before the copy.
    void AddLeafCluster(const glm::vec3& centre) {
        const MeshData cluster = MeshData::CreateSphere(8, 5, leafRadius);
        const std::uint32_t base = NextIndex(mesh);
        for (MeshVertex vertex : cluster.vertices) {
            vertex.position += centre;
            mesh.vertices.push_back(vertex);
        }
        for (const std::uint32_t index : cluster.indices) {
            mesh.indices.push_back(index + base);
        }
    }

    // Both halves of a tree walk the same recursion and draw the same random
    // numbers, so the leaves land on the branch tips of the other call.
    void Branch(const glm::vec3& origin, const glm::vec3& direction, float length, float radius, int depth) {
        const glm::vec3 end = origin + direction * length;
        // Children start with this radius, so their tubes are as thick as the end they grow from.
        // After four levels a twig starts at about 0.27 of the trunk radius.
        const float tipRadius = radius * 0.72f;
        if (!leaves && glm::length(end - origin) >= 0.00001f) {
            AddTube(origin, end, radius, tipRadius);
        }
        if (depth > 0) {
            // No draw in this block may depend on the leaves flag, or the two halves of the tree
            // would drift apart. Each draw also sits in a statement of its own, which fixes their
            // order.
            const float b = random.Next();
            const std::uint32_t children = b < 0.5f ? 2 : 3;
            const float phase = random.Next() * kTwoPi;
            glm::vec3 side;
            glm::vec3 bin;
            FrameAround(direction, side, bin);
            for (std::uint32_t k = 0; k < children; ++k) {
                const float tilt = random.Next() * 0.5f + 0.4f;
                // Children are spread evenly around the parent, two at 180 or three at 120
                // degrees, each shifted by up to 0.35 radians.
                const float azimuth = (random.Next() - 0.5f) * 0.7f +
                                      static_cast<float>(k) * kTwoPi / static_cast<float>(children) + phase;
                // Tilts the child 0.4 to 0.9 radians away from its parent; the small Y term then
                // bends it upward before normalising.
                const glm::vec3 childDirection =
                    glm::normalize((bin * std::sin(azimuth) + side * std::cos(azimuth)) * std::sin(tilt) +
                                   direction * std::cos(tilt) + glm::vec3(0.0f, 0.12f, 0.0f));
                const float childLength = (random.Next() * 0.18f + 0.62f) * length;
                Branch(end, childDirection, childLength, tipRadius, depth - 1);
            }
        } else if (leaves) {
            // Only the last level carries leaves, which makes between 2^4 = 16 and 3^4 = 81
            // clusters.
            AddLeafCluster(end);
        }
    }
};

}  // namespace

// Returns either the wood or the leaves, never both, so a full tree takes two calls. Pass the same
// height to both: it sets where the branch tips are, while trunkRadius affects only the tubes.
MeshData MeshData::CreateTree(float height, float trunkRadius, std::uint32_t /*unused1*/, std::uint32_t /*unused2*/,
                              bool leaves, float leafRadius) {
    MeshData mesh;
    TreeBuilder builder{mesh};
    builder.leaves = leaves;
    builder.leafRadius = leafRadius;
    // The trunk takes half the height, and four levels of branches grow on from its end.
    builder.Branch(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f), height * 0.5f, trunkRadius, 4);
    return mesh;
}

}  // namespace kavo::rhi
