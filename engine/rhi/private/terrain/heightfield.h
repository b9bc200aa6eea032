#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/rhi/mesh_data.h"

namespace kavo::rhi {

/// A square grid of height samples with four splat-layer weights per sample
/// (0 grass, 1 dirt, 2 rock, 3 snow). Sample (column j, row i) sits at index
/// j + i x width of every array.
struct Heightfield {
    static constexpr std::uint32_t kSide = 129;  // samples per row and column after Initialize

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float cellSize = 1.0f;  // world units between neighbouring samples
    std::vector<float> heights;
    std::array<std::vector<float>, 4> splatLayers;

    /// 129 x 129 samples at initialHeight, all grass; a cell size of 0.001
    /// or less becomes 1.
    void Initialize(float newCellSize, float initialHeight);
    /// The grid as an indexed triangle mesh (sample (j, i) at (cellSize x j,
    /// height, cellSize x i), texture coordinates 0..1) with area-weighted
    /// upward normals; empty unless both sides exceed 1 sample.
    [[nodiscard]] MeshData BuildMesh() const;
    /// RGBA8 texels, byte k = layer k's weight clamped to 0..1 x 255 rounded;
    /// empty unless both sides exceed 1 sample.
    [[nodiscard]] std::vector<std::uint8_t> BuildSplatTexture() const;
};

}  // namespace kavo::rhi
