#pragma once

#include <optional>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vrs/vrs_rate_image_plan.h"

namespace kavo::rhi {

class Renderer;

/// The scene pass's shading-rate attachment: one byte per texel, every texel
/// the uniform rate of `r.vrs.rate`.
struct VRSRateImageObjects {
    OwnedImage image;
    std::optional<VRSRateImageShape> shape;  // what `image` was made as
};

/// While `r.vrs.enable` is on, makes (or remakes, when the texel counts or
/// the rate byte changed) the rate image and leaves it in the
/// shading-rate attachment layout. True when the scene pass should attach
/// it; false on a device without attachment VRS or with a zero texel size.
bool EnsureVRSRateImage(Renderer& renderer);

/// Releases the image (the caller has waited for the device).
void DestroyVRSRateImage(Renderer& renderer);

}  // namespace kavo::rhi
