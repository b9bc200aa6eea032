/*
 * Checks the CPU-side arithmetic of the surface cache: which card a normal selects, where a local
 * point lands on it, where a texel's bake ray starts and what the bake's push data holds. Two
 * tests pin face choice and coordinates separately against hand-computed values. A third chains
 * FaceRay into PickFace and LocalToCardUV, so an axis order or extent changed on one side alone
 * fails there.
 */
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavo::rhi {
namespace {

TEST(SurfaceCacheCardsTest, PickFaceTakesTheLargestAxisWithTiesToTheEarlierOne) {
    struct Case {
        glm::vec3 n;
        std::uint32_t face;
    };
    // A face is 2 * axis, plus 1 when that component is not positive. (0.7, -0.7, 0) ties x with y
    // and takes x, giving 0; the zero vector ties all three, takes x as well and gives 1.
    const Case cases[] = {
        {{1, 0, 0}, 0},          {{-1, 0, 0}, 1},        {{0, 1, 0}, 2},          {{0, -1, 0}, 3},
        {{0, 0, 1}, 4},          {{0, 0, -1}, 5},        {{0.1f, 0.2f, -0.9f}, 5}, {{-0.6f, 0.5f, 0.5f}, 1},
        {{0.7f, -0.7f, 0.0f}, 0}, {{-0.5f, 0.5f, 0.5f}, 1}, {{0.0f, -0.6f, 0.6f}, 3}, {{0.0f, 0.0f, 0.0f}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickFace(c.n), c.face) << c.n.x << "," << c.n.y << "," << c.n.z;
    }
}

TEST(SurfaceCacheCardsTest, CardCoordinatesAndLayers) {
    struct Case {
        std::uint32_t face;
        glm::vec3 local;
        glm::vec2 uv;
    };
    // A card spans -1.5 to 1.5, so a coordinate is local / 3 + 0.5, and the component along the
    // face's axis is ignored. Face 0 takes u from z and v from y: z = 0.75 gives 0.75, y = -0.75
    // gives 0.25, and x = 9 changes nothing.
    const Case cases[] = {
        {0, {0.5f, 0.0f, 0.0f}, {0.5f, 0.5f}},       {1, {-0.5f, 1.5f, -1.5f}, {0.0f, 1.0f}},
        {0, {9.0f, -0.75f, 0.75f}, {0.75f, 0.25f}},  {2, {0.75f, 0.5f, -0.75f}, {0.75f, 0.25f}},
        {3, {-1.5f, -0.5f, 1.5f}, {0.0f, 1.0f}},     {4, {0.3f, -0.6f, 0.5f}, {0.6f, 0.3f}},
        {5, {-0.3f, 0.6f, -0.5f}, {0.4f, 0.7f}},
    };
    for (const Case& c : cases) {
        const glm::vec2 uv = LocalToCardUV(c.face, c.local);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f) << "face " << c.face;
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f) << "face " << c.face;
    }
    EXPECT_EQ(SurfaceCacheLayer(0, 0), 0u);
    EXPECT_EQ(SurfaceCacheLayer(0, 2), 2u);
    EXPECT_EQ(SurfaceCacheLayer(3, 5), 23u);
    EXPECT_EQ(SurfaceCacheLayer(8, 5), 53u);
    EXPECT_EQ(kSurfaceCacheLayers, 54u);
    // 64 * 64 texels * 54 layers * 8 bytes.
    EXPECT_EQ(kSurfaceCacheBytes, 1769472u);
}

// The bake and the lookup agree: the texel a card ray starts from is the
// one its own origin maps back to, on the card its view direction picks.
TEST(SurfaceCacheCardsTest, BakeRaysAndLookupsMeetOnTheSameTexel) {
    const std::uint32_t texels[][2] = {{0, 0}, {63, 0}, {0, 63}, {17, 40}, {32, 31}};
    for (std::uint32_t face = 0; face < kSurfaceCacheFaces; ++face) {
        for (const auto& texel : texels) {
            const CardRay ray = FaceRay(face, texel[0], texel[1]);
            // The ray runs into the card's volume, against the face's outward normal, hence the
            // sign flip.
            EXPECT_EQ(PickFace(-ray.direction), face);
            const glm::vec2 uv = LocalToCardUV(face, ray.origin);
            EXPECT_NEAR(uv.x, (static_cast<float>(texel[0]) + 0.5f) / 64.0f, 1e-6f) << "face " << face;
            EXPECT_NEAR(uv.y, (static_cast<float>(texel[1]) + 0.5f) / 64.0f, 1e-6f) << "face " << face;
            // face / 2 recovers the axis, along which the ray starts on the boundary.
            EXPECT_FLOAT_EQ(std::abs(ray.origin[face / 2]), 1.5f);
        }
    }
}

TEST(SurfaceCacheCardsTest, BakePushCarriesTheSunTintAndCard) {
    const SurfaceCacheBakePushData push =
        MakeSurfaceCacheBakePush({0.0f, 3.0f, 4.0f}, 2.5f, {1.0f, 0.9f, 0.8f}, 2, 4);
    EXPECT_NEAR(push.sunDirIntensity.y, 0.6f, 1e-6f);
    EXPECT_NEAR(push.sunDirIntensity.z, 0.8f, 1e-6f);
    EXPECT_EQ(push.sunDirIntensity.w, 2.5f);
    EXPECT_EQ(push.sunColor, glm::vec4(1.0f, 0.9f, 0.8f, 0.4f));
    EXPECT_EQ(push.meshTint, glm::vec4(0.4f, 0.55f, 0.85f, 0.0f));
    EXPECT_EQ(push.dispatch, glm::uvec4(2u, 4u, 64u, 0u));
    // A zero sun lights nothing rather than spreading NaNs.
    const SurfaceCacheBakePushData zero = MakeSurfaceCacheBakePush(glm::vec3(0.0f), 3.0f, glm::vec3(1.0f), 0, 0);
    EXPECT_EQ(glm::vec3(zero.sunDirIntensity), glm::vec3(0.0f));
    const glm::vec4 tints[] = {{0.95f, 0.95f, 0.95f, 0}, {0.7f, 0.55f, 0.4f, 0}, {0.4f, 0.55f, 0.85f, 0},
                               {0.4f, 0.75f, 0.4f, 0}};
    // Nine meshes of six faces make the 54 layers, but meshes 4 to 8 have no tint.
    for (std::uint32_t mesh = 0; mesh < 9; ++mesh) {
        EXPECT_EQ(SurfaceCacheMeshTint(mesh), mesh < 4 ? tints[mesh] : glm::vec4(0.0f)) << mesh;
    }
}

}  // namespace
}  // namespace kavo::rhi
