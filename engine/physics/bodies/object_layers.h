#pragma once

#include <array>
#include <cstdint>

namespace kavo::physics {

/// A body's collision layer. Layers 0..7 follow the layer matrix; every
/// layer above 7 collides with everything.
using ObjectLayer = std::uint16_t;

/// One of the two broad-phase layers.
using BroadPhaseLayer = std::uint8_t;

/// The layer of non-moving geometry (the arena's static colliders).
inline constexpr ObjectLayer kNonMovingObjectLayer = 5;
inline constexpr BroadPhaseLayer kNonMovingBroadPhaseLayer = 0;
inline constexpr BroadPhaseLayer kMovingBroadPhaseLayer = 1;
inline constexpr std::uint32_t kNumBroadPhaseLayers = 2;

/// Maps object layers to broad-phase layers: the non-moving layer to broad
/// phase 0, every other layer to broad phase 1. Every object layer meets
/// both broad-phase layers.
class BroadPhaseLayerMapping {
public:
    [[nodiscard]] std::uint32_t GetNumBroadPhaseLayers() const { return kNumBroadPhaseLayers; }
    [[nodiscard]] BroadPhaseLayer GetBroadPhaseLayer(ObjectLayer layer) const {
        return layer == kNonMovingObjectLayer ? kNonMovingBroadPhaseLayer : kMovingBroadPhaseLayer;
    }
};

/// Which pairs of object layers collide: an 8 x 8 bit matrix for layers
/// 0..7 (bit b of row a: layer a collides with layer b); a pair with a layer
/// above 7 always collides. Starts with every pair colliding except layer 4
/// with itself.
class ObjectLayerMatrixFilter {
public:
    static constexpr std::uint32_t kMatrixLayers = 8;

    ObjectLayerMatrixFilter();

    /// Whether bodies on the two layers collide (reads row a).
    [[nodiscard]] bool ShouldCollide(ObjectLayer a, ObjectLayer b) const;
    /// Sets bit b of row a; pairs outside 0..7 are ignored. The caller keeps
    /// the matrix symmetric by setting (b, a) as well.
    void SetCollides(ObjectLayer a, ObjectLayer b, bool collide);
    /// Row a as a bit mask (0 for a above 7).
    [[nodiscard]] std::uint8_t GetRow(ObjectLayer a) const { return a < kMatrixLayers ? m_rows[a] : 0; }

private:
    std::array<std::uint8_t, kMatrixLayers> m_rows{};
};

}  // namespace kavo::physics
