#include "engine/rhi/private/meshes/meshlet_builder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/log.h"

namespace kavo::rhi {

namespace {

// Vertex-to-triangle adjacency in compressed form: the triangles of vertex w
// are triangles[offsets[w] .. offsets[w + 1]), in increasing order, a
// degenerate triangle once per repeated corner. cornerPositions[3t + k] is
// where corner k of triangle t sits in that array.
struct Adjacency {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> triangles;
    std::vector<std::uint32_t> cornerPositions;

    Adjacency(const std::vector<std::uint32_t>& indices, std::uint32_t vertexCount, std::uint32_t triangleCount) {
        const std::size_t cornerCount = static_cast<std::size_t>(triangleCount) * 3;
        offsets.assign(static_cast<std::size_t>(vertexCount) + 1, 0);
        for (std::size_t i = 0; i < cornerCount; ++i) {
            ++offsets[indices[i] + 1];
        }
        for (std::size_t w = 0; w < vertexCount; ++w) {
            offsets[w + 1] += offsets[w];
        }
        std::vector<std::uint32_t> fill(offsets.begin(), offsets.end() - 1);
        triangles.resize(cornerCount);
        cornerPositions.resize(cornerCount);
        for (std::size_t i = 0; i < cornerCount; ++i) {
            const std::uint32_t position = fill[indices[i]]++;
            triangles[position] = static_cast<std::uint32_t>(i / 3);
            cornerPositions[i] = position;
        }
    }
};

// The adjacency entries whose triangle is still free. Growing a meshlet walks
// adjacency lists from their ends and skips used triangles; erasing an entry
// links it to its left neighbour, so each walk jumps over used runs in near
// constant time instead of stepping through them (large fans and piles of
// degenerate triangles would otherwise cost a pass per meshlet).
// Each vertex's list gets a sentinel slot in front of it that is never
// erased, so a walk never strays into the list below: entry p of vertex w
// lives in slot p + w + 1, the sentinel of w in slot offsets[w] + w.
class FreeEntries {
public:
    explicit FreeEntries(std::size_t slotCount) : m_parent(slotCount) {
        for (std::size_t i = 0; i < m_parent.size(); ++i) {
            m_parent[i] = static_cast<std::uint32_t>(i);
        }
    }

    // Largest slot <= i that is free or a sentinel.
    std::uint32_t FindAtOrBelow(std::uint32_t i) {
        while (m_parent[i] != i) {
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }

    void Erase(std::uint32_t slot) { m_parent[slot] = slot - 1; }

private:
    std::vector<std::uint32_t> m_parent;
};

// A pushed adjacency list of one vertex, walked from its end (the stack of
// candidate triangles, with each push kept as one range instead of copying
// the list).
struct CandidateRange {
    std::uint32_t vertex = 0;
    std::uint32_t next = 0;   // slot to look at next
    bool pushedFull = false;  // pushed while the meshlet held 64 vertices
};

void ComputeBounds(Meshlet& meshlet, const MeshData& mesh, const std::vector<std::uint32_t>& vertexIndices) {
    const std::uint32_t* local = vertexIndices.data() + meshlet.vertexOffset;
    const std::uint32_t count = meshlet.vertexCount;

    glm::vec3 lo = mesh.vertices[local[0]].position;
    glm::vec3 hi = lo;
    for (std::uint32_t i = 1; i < count; ++i) {
        lo = glm::min(lo, mesh.vertices[local[i]].position);
        hi = glm::max(hi, mesh.vertices[local[i]].position);
    }
    meshlet.boundsMin = lo;
    meshlet.boundsMax = hi;

    glm::vec3 center = (lo + hi) * 0.5f;
    float radius = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const glm::vec3 p = mesh.vertices[local[i]].position;
        const float d = glm::length(p - center);
        if (d > radius) {
            const float grown = (radius + d) / 2.0f;
            center += (p - center) / d * (d - radius) / 2.0f;
            radius = grown;
        }
    }
    meshlet.center = center;
    meshlet.radius = radius;

    glm::vec3 sum(0.0f);
    for (std::uint32_t i = 0; i < count; ++i) {
        sum += mesh.vertices[local[i]].normal;
    }
    const float length = glm::length(sum);
    if (!(length >= 0.001f)) {
        return;  // normals cancel out (or are not numbers): no cone
    }
    const glm::vec3 axis = sum / length;
    float m = 1.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        m = std::min(m, glm::dot(axis, mesh.vertices[local[i]].normal));
    }
    meshlet.coneAxis = axis;
    if (m > 0.1f) {
        meshlet.coneCutoff = std::sqrt(1.0f - m * m);
    }
}

}  // namespace

std::optional<MeshletData> BuildMeshletData(const MeshData& mesh) {
    // Adjacency slots (one per corner plus one per vertex) are 32-bit numbers.
    if (mesh.vertices.size() + mesh.indices.size() >= std::numeric_limits<std::uint32_t>::max()) {
        core::Log(core::LogLevel::Error, "Rendering", "Meshlet build refused: mesh too large ({} vertices, {} indices)",
                  mesh.vertices.size(), mesh.indices.size());
        return std::nullopt;
    }
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    const auto triangleCount = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    const std::size_t cornerCount = static_cast<std::size_t>(triangleCount) * 3;
    for (std::size_t i = 0; i < cornerCount; ++i) {
        if (mesh.indices[i] >= vertexCount) {
            core::Log(core::LogLevel::Error, "Rendering",
                      "Meshlet build refused: index {} at position {} is out of range ({} vertices)", mesh.indices[i],
                      i, vertexCount);
            return std::nullopt;
        }
    }

    MeshletData data;
    data.vertexCount = vertexCount;
    data.triangleCount = triangleCount;
    data.positions.reserve(vertexCount);
    data.normals.reserve(vertexCount);
    data.texCoords.reserve(vertexCount);
    for (const MeshVertex& vertex : mesh.vertices) {
        data.positions.push_back(vertex.position);
        data.normals.push_back(vertex.normal);
        data.texCoords.push_back(vertex.texCoord);
    }
    if (triangleCount == 0) {
        return data;
    }

    // Every triangle lands in exactly one meshlet; vertices shared across
    // meshlet borders appear once per meshlet.
    data.triangleBytes.reserve(cornerCount);
    data.vertexIndices.reserve(std::min<std::size_t>(cornerCount, static_cast<std::size_t>(vertexCount) * 3 / 2));
    data.meshlets.reserve(triangleCount / 64 + 1);

    const Adjacency adjacency(mesh.indices, vertexCount, triangleCount);
    FreeEntries free(cornerCount + vertexCount);
    auto firstSlot = [&](std::uint32_t vertex) { return adjacency.offsets[vertex] + vertex + 1; };
    std::vector<std::uint8_t> used(triangleCount, 0);

    // Per-vertex state of the meshlet being grown, tagged with its number so
    // nothing needs clearing between meshlets.
    std::vector<std::uint32_t> localTag(vertexCount, 0);
    std::vector<std::uint8_t> localIndex(vertexCount, 0);
    std::vector<std::uint32_t> exhaustedTag(vertexCount, 0);
    std::vector<CandidateRange> stack;
    std::uint32_t tag = 0;
    std::uint32_t localCount = 0;

    auto isLocal = [&](std::uint32_t vertex) { return localTag[vertex] == tag; };

    auto accept = [&](std::uint32_t triangle, Meshlet& meshlet) {
        used[triangle] = 1;
        const std::uint32_t* corners = &mesh.indices[static_cast<std::size_t>(triangle) * 3];
        for (std::size_t k = 0; k < 3; ++k) {
            free.Erase(adjacency.cornerPositions[static_cast<std::size_t>(triangle) * 3 + k] + corners[k] + 1);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t vertex = corners[k];
            if (!isLocal(vertex)) {
                localTag[vertex] = tag;
                localIndex[vertex] = static_cast<std::uint8_t>(localCount++);
                data.vertexIndices.push_back(vertex);
            }
            data.triangleBytes.push_back(localIndex[vertex]);
        }
        ++meshlet.triangleCount;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t vertex = corners[k];
            if (exhaustedTag[vertex] != tag) {
                stack.push_back({vertex, adjacency.offsets[vertex + 1] + vertex, localCount == kMeshletMaxVertices});
            }
        }
    };

    for (std::uint32_t seed = 0; seed < triangleCount; ++seed) {
        if (used[seed] != 0) {
            continue;
        }
        ++tag;
        localCount = 0;
        stack.clear();
        Meshlet meshlet;
        meshlet.vertexOffset = static_cast<std::uint32_t>(data.vertexIndices.size());
        meshlet.triangleOffset = static_cast<std::uint32_t>(data.triangleBytes.size());
        accept(seed, meshlet);  // a lone triangle always fits an empty meshlet

        while (!stack.empty() && meshlet.triangleCount < kMeshletMaxTriangles) {
            CandidateRange& range = stack.back();
            if (exhaustedTag[range.vertex] == tag) {
                stack.pop_back();
                continue;
            }
            const std::uint32_t found = free.FindAtOrBelow(range.next);
            if (found < firstSlot(range.vertex)) {
                // With 64 vertices nothing new can join, so every triangle this
                // walk rejected stays rejected: later pushes of the same
                // vertex would offer nothing.
                if (range.pushedFull) {
                    exhaustedTag[range.vertex] = tag;
                }
                stack.pop_back();
                continue;
            }
            range.next = found - 1;
            const std::uint32_t candidate = adjacency.triangles[found - range.vertex - 1];
            const std::uint32_t* corners = &mesh.indices[static_cast<std::size_t>(candidate) * 3];
            std::uint32_t missing = 0;
            for (std::size_t k = 0; k < 3; ++k) {
                missing += isLocal(corners[k]) ? 0 : 1;
            }
            if (localCount + missing > kMeshletMaxVertices) {
                continue;  // stays free for a later meshlet
            }
            accept(candidate, meshlet);
        }

        meshlet.vertexCount = localCount;
        ComputeBounds(meshlet, mesh, data.vertexIndices);
        data.meshlets.push_back(meshlet);
    }
    return data;
}

MeshletGPUContents PackMeshletGPUContents(const MeshletData& data, const MeshData& mesh) {
    MeshletGPUContents contents;
    contents.positions.reserve(mesh.vertices.size());
    contents.uvs.reserve(mesh.vertices.size());
    contents.normals.reserve(mesh.vertices.size());
    contents.tangents.reserve(mesh.vertices.size());
    contents.vcolors.reserve(mesh.vertices.size());
    for (const MeshVertex& vertex : mesh.vertices) {
        contents.positions.emplace_back(vertex.position, 0.0f);
        contents.uvs.push_back(vertex.texCoord);
        contents.normals.emplace_back(vertex.normal, 0.0f);
        contents.tangents.emplace_back(vertex.tangent, 0.0f);
        contents.vcolors.push_back(vertex.color);
    }

    contents.meshlets.reserve(data.meshlets.size());
    for (const Meshlet& meshlet : data.meshlets) {
        GPUMeshletDesc desc;
        desc.vertexOffset = meshlet.vertexOffset;
        desc.vertexCount = meshlet.vertexCount;
        desc.triangleOffset = meshlet.triangleOffset / 3;
        desc.triangleCount = meshlet.triangleCount;
        desc.boundingSphere = glm::vec4(meshlet.center, meshlet.radius);
        desc.cone = glm::vec4(meshlet.coneAxis, meshlet.coneCutoff);
        contents.meshlets.push_back(desc);
    }

    contents.vertIndices = data.vertexIndices;
    contents.primPacked.reserve(data.triangleBytes.size() / 3);
    for (std::size_t i = 0; i + 2 < data.triangleBytes.size(); i += 3) {
        contents.primPacked.push_back(static_cast<std::uint32_t>(data.triangleBytes[i]) |
                                      static_cast<std::uint32_t>(data.triangleBytes[i + 1]) << 8 |
                                      static_cast<std::uint32_t>(data.triangleBytes[i + 2]) << 16);
    }
    return contents;
}

void LogMeshletBuild(const MeshletData& data) {
    std::uint64_t triangleSum = 0;
    for (const Meshlet& meshlet : data.meshlets) {
        triangleSum += meshlet.triangleCount;
    }
    const double average =
        data.meshlets.empty() ? 0.0 : static_cast<double>(triangleSum) / static_cast<double>(data.meshlets.size());
    core::Log(core::LogLevel::Info, "Rendering", "Meshlet build: {} tris → {} meshlets (avg {:.1f} tris/meshlet)",
              data.triangleCount, data.meshlets.size(), average);
}

}  // namespace kavo::rhi
