// The frame's cloth and rope lines: grid neighbours and rope segments.
#include "engine/app/world/cloth_rope_debug_lines.h"

#include <gtest/gtest.h>

#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/cloth/rope_system.h"

namespace kavo::app {
namespace {

struct Expected {
    float fx, fy, tx, ty;
};

TEST(ClothRopeDebugLinesTest, GridNeighboursThenRopeSegmentsAreAppended) {
    physics::ClothSystem cloth;
    physics::ClothPiece piece;
    piece.width = 3;
    piece.height = 2;
    // Row by row, so particle (x, y) sits at index y * 3 + x.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            physics::ClothParticle p;
            p.position = glm::vec3(static_cast<float>(x), static_cast<float>(y), 0.0f);
            piece.particles.push_back(p);
        }
    }
    cloth.pieces.push_back(piece);
    physics::ClothPiece shortPiece = piece;  // claims 3 x 2 but holds 2 particles
    // Leaves (0,0) and (1,0), so only the one line between them can be drawn and the other
    // neighbours must be skipped.
    shortPiece.particles.resize(2);
    cloth.pieces.push_back(shortPiece);
    physics::RopeSystem rope;
    rope.ropes.push_back(physics::Rope{{{glm::vec3(0.0f, 9.0f, 0.0f)}, {glm::vec3(0.0f, 8.0f, 0.0f)},
                                        {glm::vec3(0.0f, 7.0f, 0.0f)}}});
    rope.ropes.push_back(physics::Rope{{{glm::vec3(5.0f)}}});  // one point: no segment

    std::vector<DebugLine> lines(1);  // a game module's line stays first
    AppendClothAndRopeLines(&cloth, &rope, lines);
    // Each particle gives the line to its right neighbour, then the one to the next row. A 3 x 2
    // grid has 2 x 2 = 4 lines across and 3 up, 7 in all.
    const Expected expected[] = {
        {0, 0, 1, 0}, {0, 0, 0, 1}, {1, 0, 2, 0}, {1, 0, 1, 1}, {2, 0, 2, 1}, {0, 1, 1, 1}, {1, 1, 2, 1},  // cloth
        {0, 0, 1, 0},                                                                                        // short
        {0, 9, 0, 8}, {0, 8, 0, 7},                                                                          // rope
    };
    // 1 existing + 7 + 1 + 2 = 11; this must hold before the loop, which indexes lines by the
    // expected count.
    ASSERT_EQ(lines.size(), 1 + std::size(expected));
    // The line already there keeps its red of 1.0, which no cloth or rope line has.
    EXPECT_EQ(lines[0].fromX, 0.0f);
    EXPECT_EQ(lines[0].r, 1.0f);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const DebugLine& l = lines[i + 1];
        EXPECT_EQ(l.fromX, expected[i].fx) << i;
        EXPECT_EQ(l.fromY, expected[i].fy) << i;
        EXPECT_EQ(l.toX, expected[i].tx) << i;
        EXPECT_EQ(l.toY, expected[i].ty) << i;
        // The 7 cloth lines and the 1 short one take indices 0 to 7, so rope starts at 8.
        const bool isRope = i >= 8;
        EXPECT_EQ(l.r, isRope ? 0.8f : 0.9f) << i;
        EXPECT_EQ(l.g, isRope ? 0.6f : 0.9f) << i;
        EXPECT_EQ(l.b, isRope ? 0.2f : 0.9f) << i;
        EXPECT_EQ(l.a, isRope ? 1.0f : 0.8f) << i;
    }
    std::vector<DebugLine> none;
    // Null systems are accepted and add nothing.
    AppendClothAndRopeLines(nullptr, nullptr, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace kavo::app
