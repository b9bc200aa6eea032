#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kavo::rhi {

/// Samples per axis of one mesh distance volume.
inline constexpr std::uint32_t kMeshSdfResolution = 32;
/// Samples of one volume (32^3).
inline constexpr std::uint32_t kMeshSdfSampleCount = kMeshSdfResolution * kMeshSdfResolution * kMeshSdfResolution;
/// Bytes of one volume as R16_SFLOAT (64 KiB).
inline constexpr std::uint32_t kMeshSdfBytes = kMeshSdfSampleCount * 2;
/// Object-space half extent of the cube a volume covers, metres.
inline constexpr float kMeshSdfExtent = 1.5f;
/// Voxel edge, metres (3 / 32).
inline constexpr float kMeshSdfVoxel = 0.09375f;

/// The half float of a float by truncation, as the volumes store it: a
/// biased float exponent of 112 or less gives a zero of the same sign, 143 or
/// more the largest finite half of that sign (infinities and NaNs included),
/// anything else keeps its sign, exponent - 112 and the top ten mantissa
/// bits, without rounding.
[[nodiscard]] std::uint16_t TruncateToHalf(float value);

/// Object-space coordinate of voxel centre i (0..31) on any axis.
[[nodiscard]] float MeshSdfVoxelCentre(std::uint32_t i);

/// Fills the 32^3 samples of the type's volume (x fastest, then y, then z)
/// with truncated half floats of AnalyticSDF at the voxel centres.
void BakeMeshSDFSamples(std::uint32_t type, std::span<std::uint16_t, kMeshSdfSampleCount> samples);

/// The start-up line of one volume: "Aurora <name> SDF samples: center=..
/// mid-face=.. far=.." with the distances at (0,0,0), (1,0,0), (1.5,1.5,1.5).
[[nodiscard]] std::string FormatMeshSDFSampleLine(std::uint32_t type);

}  // namespace kavo::rhi
