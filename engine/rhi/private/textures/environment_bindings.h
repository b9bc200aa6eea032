#pragma once

#include <cstdint>

namespace kavo::rhi {

// Binding of each effect image in the environment sets (the scene's set 2
// and its HDR, TAA and upscale copies).
inline constexpr std::uint32_t kSkyViewBinding = 2;
inline constexpr std::uint32_t kAerialBinding = 3;
inline constexpr std::uint32_t kVsmBinding = 4;
inline constexpr std::uint32_t kMeshSdfBinding = 5;
inline constexpr std::uint32_t kGlobalSdfBinding = 6;
inline constexpr std::uint32_t kScreenProbeBinding = 7;
inline constexpr std::uint32_t kProbeUpsampleBinding = 8;
inline constexpr std::uint32_t kSurfaceCacheBinding = 9;
inline constexpr std::uint32_t kVisibilityBinding = 10;
inline constexpr std::uint32_t kRtAoBinding = 11;
// The scene's normal G-buffer (world normal, roughness in w): what the
// composite's reflections stand on.
inline constexpr std::uint32_t kSceneNormalBinding = 12;

}  // namespace kavo::rhi
