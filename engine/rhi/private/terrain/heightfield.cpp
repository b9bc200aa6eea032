/*
 * Keeps a grid of heights and splat weights and turns it into data for rendering. Initialize sizes
 * and fills the arrays, BuildMesh derives vertices, triangles and smooth normals from the heights,
 * and BuildSplatTexture packs the four weights of each sample into one texel. Both builders leave
 * the grid unchanged, so they must be called again after an edit.
 */
#include "engine/rhi/private/terrain/heightfield.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::rhi {

void Heightfield::Initialize(float newCellSize, float initialHeight) {
    width = kSide;
    height = kSide;
    // Written so that a NaN also falls back to 1.
    cellSize = newCellSize > 0.001f ? newCellSize : 1.0f;
    const std::size_t samples = static_cast<std::size_t>(width) * height;
    heights.assign(samples, initialHeight);
    for (std::vector<float>& layer : splatLayers) {
        layer.assign(samples, 0.0f);
    }
    // Replaces the zero fill of layer 0, so the four weights of every sample start out summing to
    // 1.
    splatLayers[0].assign(samples, 1.0f);
}

MeshData Heightfield::BuildMesh() const {
    MeshData mesh;
    const std::size_t samples = static_cast<std::size_t>(width) * height;
    // Besides the side check, which also keeps the divisions by width - 1 and height - 1 from
    // dividing by zero, too few heights give an empty mesh rather than a read past the end.
    if (width <= 1 || height <= 1 || heights.size() < samples) {
        return mesh;
    }
    mesh.vertices.resize(samples);
    for (std::uint32_t i = 0; i < height; ++i) {
        for (std::uint32_t j = 0; j < width; ++j) {
            const std::size_t index = j + static_cast<std::size_t>(i) * width;
            MeshVertex& vertex = mesh.vertices[index];
            vertex.position = glm::vec3(cellSize * static_cast<float>(j), heights[index], cellSize * static_cast<float>(i));
            vertex.normal = glm::vec3(0.0f, 1.0f, 0.0f);
            // With 129 columns, column 64 gets 64 / 128 = 0.5 and column 128 gets exactly 1.
            vertex.texCoord = glm::vec2(static_cast<float>(j) / static_cast<float>(width - 1),
                                        static_cast<float>(i) / static_cast<float>(height - 1));
            vertex.tangent = glm::vec3(1.0f, 0.0f, 0.0f);
            vertex.color = glm::vec4(1.0f);
        }
    }
    mesh.indices.reserve(static_cast<std::size_t>(height - 1) * (width - 1) * 6);
    for (std::uint32_t i = 0; i + 1 < height; ++i) {
        for (std::uint32_t j = 0; j + 1 < width; ++j) {
            // Here a is the cell's corner at (j, i) and b the one a row further. At width 129,
            // cell (0, 0) gives triangles 0, 1, 129 and 1, 130, 129.
            const std::uint32_t a = j + i * width;
            const std::uint32_t b = a + width;
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    }
    // Unnormalised face normals weight each triangle by its area; every face
    // is turned to point up, so a steep slope never flips a vertex normal.
    std::vector<glm::vec3> sums(samples, glm::vec3(0.0f));
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i0 = mesh.indices[t];
        const std::uint32_t i1 = mesh.indices[t + 1];
        const std::uint32_t i2 = mesh.indices[t + 2];
        const glm::vec3& p0 = mesh.vertices[i0].position;
        // For this index order the cross product's y is minus cellSize squared whatever the
        // heights are, so the flip below is what turns the normals upward.
        glm::vec3 n = glm::cross(mesh.vertices[i1].position - p0, mesh.vertices[i2].position - p0);
        if (n.y < 0.0f) {
            n = -n;
        }
        sums[i0] += n;
        sums[i1] += n;
        sums[i2] += n;
    }
    for (std::size_t v = 0; v < samples; ++v) {
        const float length = glm::length(sums[v]);
        // A sum too short to divide by reliably keeps the straight-up normal set earlier.
        if (length > 1e-6f) {
            mesh.vertices[v].normal = sums[v] / length;
        }
    }
    return mesh;
}

std::vector<std::uint8_t> Heightfield::BuildSplatTexture() const {
    std::vector<std::uint8_t> texels;
    const std::size_t samples = static_cast<std::size_t>(width) * height;
    if (width <= 1 || height <= 1) {
        return texels;
    }
    texels.resize(samples * 4);
    for (std::size_t s = 0; s < samples; ++s) {
        for (std::size_t k = 0; k < 4; ++k) {
            // A layer shorter than the grid counts as weight 0 for the samples it lacks.
            const float weight = s < splatLayers[k].size() ? splatLayers[k][s] : 0.0f;
            // std::round takes halves away from zero; a NaN weight counts as 0.
            const float clamped = weight > 0.0f ? std::min(weight, 1.0f) : 0.0f;
            // A weight of 0.5 gives 127.5 and is stored as 128. Layers are converted
            // independently, so the four bytes need not add up to 255.
            texels[s * 4 + k] = static_cast<std::uint8_t>(std::round(clamped * 255.0f));
        }
    }
    return texels;
}

}  // namespace kavo::rhi
