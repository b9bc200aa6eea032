/*
 * Works out the size and fill byte of the shading-rate image, and whether an existing one can be
 * kept.
 */
#include "engine/rhi/private/vrs/vrs_rate_image_plan.h"

namespace kavo::rhi {

std::optional<VRSRateImageShape> PlanVRSRateImage(std::uint32_t renderWidth, std::uint32_t renderHeight,
                                                  std::uint32_t texelWidth, std::uint32_t texelHeight,
                                                  std::uint32_t rateByte) {
    if (texelWidth == 0 || texelHeight == 0 || renderWidth == 0 || renderHeight == 0) {
        return std::nullopt;
    }
    VRSRateImageShape shape;
    // Dividing first and adding one for a remainder cannot overflow: 1080 pixels at 16 per texel
    // give 67 + 1 = 68.
    shape.tilesX = renderWidth / texelWidth + (renderWidth % texelWidth != 0 ? 1u : 0u);
    shape.tilesY = renderHeight / texelHeight + (renderHeight % texelHeight != 0 ? 1u : 0u);
    shape.texelWidth = texelWidth;
    shape.texelHeight = texelHeight;
    shape.rateByte = rateByte;
    return shape;
}

// Small resizes often keep the image: at 16 pixels per texel, widths 1920 and 1910 both need 120
// texels.
bool VRSRateImageNeedsRebuild(const std::optional<VRSRateImageShape>& built, const VRSRateImageShape& wanted) {
    return !built || built->tilesX != wanted.tilesX || built->tilesY != wanted.tilesY ||
           built->rateByte != wanted.rateByte;
}

}  // namespace kavo::rhi
