#pragma once

#include <cstdint>
#include <optional>

namespace kavo::rhi {

/// What the shading-rate image must look like for the current frame.
struct VRSRateImageShape {
    std::uint32_t tilesX = 0;
    std::uint32_t tilesY = 0;
    std::uint32_t texelWidth = 0;
    std::uint32_t texelHeight = 0;
    std::uint32_t rateByte = 0;
    friend bool operator==(const VRSRateImageShape&, const VRSRateImageShape&) = default;
};

/// One texel per texelWidth x texelHeight pixels, rounded up so the edge
/// pixels are covered; none on a device with a zero texel size or for an
/// empty render size.
[[nodiscard]] std::optional<VRSRateImageShape> PlanVRSRateImage(std::uint32_t renderWidth, std::uint32_t renderHeight,
                                                                std::uint32_t texelWidth, std::uint32_t texelHeight,
                                                                std::uint32_t rateByte);

/// The image is made again only when its texel counts or its byte change.
[[nodiscard]] bool VRSRateImageNeedsRebuild(const std::optional<VRSRateImageShape>& built,
                                            const VRSRateImageShape& wanted);

}  // namespace kavo::rhi
