// The sprite vertices of live particles and where each call's vertices lie
// in the particle vertex buffer.
#include "engine/rhi/private/particles/sprite_vertex.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::rhi {
namespace {

TEST(SpriteVertexTest, SixCornersPerLiveParticleInSlotOrder) {
    std::vector<CPUParticle> pool(3);
    pool[0].alive = 1;
    pool[0].position = {1, 2, 3};
    pool[0].color = {0.1f, 0.2f, 0.3f, 0.4f};
    pool[0].size = 0.75f;
    pool[2].alive = 1;
    pool[2].position = {4, 5, 6};
    std::vector<SpriteVertex> out(12);
    ASSERT_EQ(WriteSpriteVertices(pool, out.data(), 12), 12u);
    const glm::vec2 corners[6] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
    const glm::vec2 uvs[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].corner, corners[i]) << i;
        EXPECT_EQ(out[i].uv, uvs[i]) << i;
        EXPECT_EQ(out[i].center, glm::vec3(1, 2, 3));
        EXPECT_EQ(out[i].color, glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
        EXPECT_EQ(out[i].size, 0.75f);
        EXPECT_EQ(out[6 + i].center, glm::vec3(4, 5, 6));  // the free slot between is skipped
    }
}

TEST(SpriteVertexTest, WholeSpritesUpToTheCapacityInSlotOrder) {
    std::vector<CPUParticle> pool(20000);
    for (std::size_t i = 0; i < pool.size(); ++i) {
        pool[i].alive = 1;
        pool[i].position = {static_cast<float>(i), 0, 0};
    }
    std::vector<SpriteVertex> out(kMaxSpriteVertices);
    const std::uint32_t written = WriteSpriteVertices(pool, out.data(), PlaceSpriteVertices(0, 0).capacity);
    EXPECT_EQ(written, 65532u);  // 10,922 particles
    EXPECT_EQ(out[written - 1].center.x, 10921.0f);
    EXPECT_EQ(WriteSpriteVertices(pool, out.data(), 11), 6u);
}

TEST(SpriteVertexTest, FrameSlotsOwnRegionsAndCallsTakeConsecutiveRanges) {
    struct Case {
        std::uint32_t slot;
        std::uint32_t used;
        std::uint32_t first;
        std::uint32_t capacity;
    };
    const Case cases[] = {
        {0, 0, 0, 65532},       // a call alone keeps the 10,922-sprite cap
        {1, 0, 65536, 65532},   // the other slot's region, never slot 0's
        {0, 270, 270, 65262},   // after a first call of 45 sprites
        {1, 65526, 131062, 6},  // one sprite left
        {0, 65532, 65532, 0},   // the frame's region is full
        {1, 70000, 131072, 0},  // never past the region
    };
    for (const Case& c : cases) {
        const SpriteVertexRange r = PlaceSpriteVertices(c.slot, c.used);
        EXPECT_EQ(r.first, c.first) << c.slot << "/" << c.used;
        EXPECT_EQ(r.capacity, c.capacity) << c.slot << "/" << c.used;
        EXPECT_LE(r.first + r.capacity, (c.slot + 1) * kMaxSpriteVertices);
    }
}

}  // namespace
}  // namespace kavo::rhi
