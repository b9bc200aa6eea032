#pragma once

#include <cstdint>

namespace kavo::rhi {

/// How an emitter's particles are drawn. Any other value draws sprites.
enum class VFXRendererKind : std::uint8_t {
    Sprite = 0,  // camera-facing circular sprites
    Mesh = 1,    // one mesh per particle
    Ribbon = 2,  // trail segments per particle
    Beam = 3,    // a line from the instance position to each particle
    Light = 4,   // one point light per particle, no geometry
};

}  // namespace kavo::rhi
