/*
 * Checks which pairs of object layers may collide and which broad phase layer each object layer
 * maps to. The filter keeps one row of bits for each of the layers 0 to 7, and a lookup reads the
 * row of its first argument, so (a, b) and (b, a) are separate entries.
 */
#include "engine/physics/bodies/object_layers.h"

#include <gtest/gtest.h>

namespace kavo::physics {
namespace {

TEST(ObjectLayersTest, EveryPairCollidesExceptLayerFourWithItself) {
    const ObjectLayerMatrixFilter matrix;
    for (ObjectLayer a = 0; a < 8; ++a) {
        for (ObjectLayer b = 0; b < 8; ++b) {
            EXPECT_EQ(matrix.ShouldCollide(a, b), !(a == 4 && b == 4)) << a << " " << b;
        }
    }
    // 0xEF is 1110 1111 in binary: only bit 4, the layer's own, is clear.
    EXPECT_EQ(matrix.GetRow(4), 0xEF);
    EXPECT_EQ(matrix.GetRow(0), 0xFF);
    // Layers above 7 collide with everything, layer 4 included.
    EXPECT_TRUE(matrix.ShouldCollide(8, 4));
    EXPECT_TRUE(matrix.ShouldCollide(4, 8));
    EXPECT_TRUE(matrix.ShouldCollide(8, 8));
}

TEST(ObjectLayersTest, SetCollidesChangesOneBitAndIgnoresLayersAboveSeven) {
    ObjectLayerMatrixFilter matrix;
    matrix.SetCollides(2, 5, false);
    EXPECT_FALSE(matrix.ShouldCollide(2, 5));
    EXPECT_TRUE(matrix.ShouldCollide(5, 2));  // the caller keeps the matrix symmetric
    matrix.SetCollides(4, 4, true);
    EXPECT_TRUE(matrix.ShouldCollide(4, 4));
    // Row 9 does not exist, so the call must change nothing.
    matrix.SetCollides(9, 1, false);
    EXPECT_TRUE(matrix.ShouldCollide(9, 1));
}

TEST(ObjectLayersTest, OnlyTheNonMovingLayerMapsToBroadPhaseZero) {
    const BroadPhaseLayerMapping mapping;
    EXPECT_EQ(mapping.GetNumBroadPhaseLayers(), 2u);
    for (ObjectLayer layer : {0, 1, 4, 6, 7, 8, 300}) {
        EXPECT_EQ(mapping.GetBroadPhaseLayer(layer), kMovingBroadPhaseLayer) << layer;
    }
    // Layer 5 is the single non-moving one.
    EXPECT_EQ(mapping.GetBroadPhaseLayer(5), kNonMovingBroadPhaseLayer);
}

}  // namespace
}  // namespace kavo::physics
