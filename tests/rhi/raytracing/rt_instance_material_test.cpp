// The per-instance material record: its std430 layout, the defaults of an
// entity without MaterialParams, the copy of one, the texture slots and the
// global overrides.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "engine/core/components/render_components.h"
#include "engine/rhi/private/raytracing/rt_instance_material.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Checks how a material is packed on the CPU into the 96-byte record that the shaders read. The
// first test pins the size and field offsets, and the helpers after it rely on that size to view a
// record as 24 floats. The table test builds one record per case with MakeRTInstanceMaterial and
// compares it with expected floats, where a float's index is its byte offset divided by 4. The
// last test covers ChooseDefaultRTTextureSlots, which picks the kind of default slots that the
// table test passes in by hand.
TEST(RTInstanceMaterialTest, LayoutMatchesTheShadersStd430Record) {
    EXPECT_EQ(sizeof(RTInstanceMaterial), 96u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, baseColor), 0u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, metallic), 16u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, roughness), 20u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, textureSlot), 24u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, transmission), 28u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, emissive), 32u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, extra), 48u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, extra2), 64u);
    EXPECT_EQ(offsetof(RTInstanceMaterial, extra3), 80u);
}

// The record as the 24 floats (slot as its integer bits) the GPU reads.
std::array<float, 24> Floats(const RTInstanceMaterial& m) {
    // The copy takes sizeof(m) bytes, which fits the 24 floats only while the record is 96 bytes;
    // a larger record needs a larger array here and longer expected lists.
    std::array<float, 24> f{};
    std::memcpy(f.data(), &m, sizeof(m));
    return f;
}

// Gives the float whose bytes are the integer slot, not its numeric value: slot 21 becomes a tiny
// denormal, not 21.0.
float SlotBits(std::uint32_t slot) {
    float f = 0.0f;
    std::memcpy(&f, &slot, 4);
    return f;
}

void ExpectRecord(const RTInstanceMaterial& m, const std::array<float, 24>& expected, const std::string& label) {
    const std::array<float, 24> got = Floats(m);
    for (std::size_t i = 0; i < 24; ++i) {
        // Comparing bytes rather than values keeps the slot at index 6 exact, since its bits read
        // as a denormal float; it also makes 0.0 and -0.0 differ.
        EXPECT_EQ(std::memcmp(&got[i], &expected[i], 4), 0)
            << label << ": float " << i << " is " << got[i] << ", expected " << expected[i];
    }
}

// The values differ from one another, so two swapped fields show up as a mismatch. The base
// colour's alpha of 0.4 and the map ids 11 to 14 must not reach the record: clearcoat takes the
// place of alpha, and resolved slots that of the ids.
core::MaterialParams FullParams() {
    core::MaterialParams p;
    p.baseColor = {0.1f, 0.2f, 0.3f, 0.4f};
    p.metallic = 0.9f;
    p.roughness = 0.25f;
    p.transmission = 0.6f;
    p.emissive = {2.0f, 3.0f, 4.0f};
    p.ior = 1.33f;
    p.clearcoat = 0.7f;
    p.thinFilmThickness = 350.0f;
    p.anisotropy = 0.45f;
    p.subsurface = 0.05f;
    p.hair = 12.0f;
    p.cloth = 0.35f;
    p.eye = 0.02f;
    p.dispersion = 0.015f;
    p.albedoMap = 11;
    p.emissiveMap = 12;
    p.normalMap = 13;
    p.ormMap = 14;
    return p;
}

TEST(RTInstanceMaterialTest, DefaultsCopyTextureSlotsAndOverrides) {
    // Defaults 1 to 4 and own slots 21 to 24 do not overlap, so a slot in the record tells which
    // source it came from. Both lists run albedo, emissive, normal, orm.
    const RTTextureSlots defaults{1, 2, 3, 4};
    const core::MaterialParams full = FullParams();
    const std::array<std::int32_t, 4> ownSlots{21, 22, 23, 24};
    const std::array<std::int32_t, 4> noSlots{-1, -1, -1, -1};
    // Index 3, the fourth base colour component, holds the clearcoat 0.7. The albedo slot is
    // stored as integer bits at index 6, while the emissive, normal and orm slots are plain
    // numbers at 19 to 21.
    const std::array<float, 24> copied = {0.1f, 0.2f,  0.3f,  0.7f,  0.9f,    0.25f, SlotBits(21), 0.6f,
                                          2.0f, 3.0f,  4.0f,  1.33f, 350.0f,  0.45f, 0.05f,        12.0f,
                                          0.35f, 0.02f, 0.015f, 22.0f, 23.0f, 24.0f, 0.0f,        0.0f};
    struct Case {
        std::string label;
        const core::MaterialParams* params;
        std::array<std::int32_t, 4> own;
        std::function<void(RendererSettings&)> set;
        std::function<void(std::array<float, 24>&)> expect;  // edits of the expected floats
        // True starts the expectation from copied, so expect lists only the differences; false
        // starts from zeros, and expect must fill in the whole record.
        bool fromCopy;
    };
    const Case cases[] = {
        {"no MaterialParams: defaults with the frame's slots", nullptr, ownSlots, [](RendererSettings&) {},
         [](std::array<float, 24>& e) {
             e = {1, 1, 1, 0, 0, 0.5f, SlotBits(1), 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 0, 0};
         },
         false},
        {"a full copy with the entity's own slots", &full, ownSlots, [](RendererSettings&) {},
         [](std::array<float, 24>&) {}, true},
        {"ids that do not resolve keep the defaults", &full, noSlots, [](RendererSettings&) {},
         [](std::array<float, 24>& e) {
             e[6] = SlotBits(1);
             e[19] = 2;
             e[20] = 3;
             e[21] = 4;
         },
         true},
        {"r.material.metallic 0.2 wins over the entity's", &full, ownSlots,
         [](RendererSettings& s) { s.materialMetallic = 0.2f; }, [](std::array<float, 24>& e) { e[4] = 0.2f; }, true},
        {"r.material.metallic -1 leaves the entity's", &full, ownSlots,
         [](RendererSettings& s) { s.materialMetallic = -1.0f; }, [](std::array<float, 24>&) {}, true},
        {"r.pt.albedotex puts the default on an entity with its own albedo", &full, ownSlots,
         [](RendererSettings& s) { s.ptAlbedoTex = 1; }, [](std::array<float, 24>& e) { e[6] = SlotBits(1); }, true},
        {"the other three overrides likewise", &full, ownSlots,
         [](RendererSettings& s) { s.ptEmissiveTex = s.ptNormalTex = s.ptOrmTex = 1; },
         [](std::array<float, 24>& e) {
             e[19] = 2;
             e[20] = 3;
             e[21] = 4;
         },
         true},
        {"every global override in its field", &full, ownSlots,
         [](RendererSettings& s) {
             s.materialRoughness = 0.8f;
             s.materialEmissiveOverride = true;
             s.materialEmissive = {5.0f, 6.0f, 7.0f};
             // Zero is a real override for transmission and clearcoat: it replaces the entity's
             // 0.6 and 0.7, unlike the ior, where 0 leaves the entity's value.
             s.materialTransmission = 0.0f;
             s.materialIor = 2.4f;
             s.ptClearcoat = 0.0f;
             s.ptThinFilm = 500.0f;
             s.ptAniso = 0.9f;
             s.ptSss = 0.5f;
             s.ptHair = 3.0f;
             s.ptCloth = 0.1f;
             s.ptEye = 0.4f;
             s.ptDispersion = 0.05f;
         },
         [](std::array<float, 24>& e) {
             e[5] = 0.8f;
             e[8] = 5.0f;
             e[9] = 6.0f;
             e[10] = 7.0f;
             e[7] = 0.0f;
             e[11] = 2.4f;
             e[3] = 0.0f;
             e[12] = 500.0f;
             e[13] = 0.9f;
             e[14] = 0.5f;
             e[15] = 3.0f;
             e[16] = 0.1f;
             e[17] = 0.4f;
             e[18] = 0.05f;
         },
         true},
        {"an ior of 0 and an emissive override that is off change nothing", &full, ownSlots,
         [](RendererSettings& s) {
             s.materialIor = 0.0f;
             s.materialEmissive = {9.0f, 9.0f, 9.0f};
         },
         [](std::array<float, 24>&) {}, true},
    };
    for (const Case& c : cases) {
        RendererSettings settings;
        c.set(settings);
        std::array<float, 24> expected = c.fromCopy ? copied : std::array<float, 24>{};
        c.expect(expected);
        ExpectRecord(MakeRTInstanceMaterial(c.params, c.own, defaults, settings), expected, c.label);
    }
}

// Albedo and emissive share the checker slot, while normal and orm have their own. A slot is used
// only if its setting is on and it resolved; otherwise the result is 0. In the last row checker 9
// serves both albedo and emissive, normal is off and unresolved and gives 0, and orm gives 3.
TEST(RTInstanceMaterialTest, DefaultSlotsFollowTheOverridesAndResolution) {
    struct Case {
        std::uint32_t albedo, emissive, normal, orm;  // the four r.pt.*tex settings
        std::int32_t checker, normalMap, ormMap;      // resolved slots, -1 = does not resolve
        RTTextureSlots expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 5, 6, 7, {0, 0, 0, 0}},
        {1, 0, 0, 0, 5, 6, 7, {5, 0, 0, 0}},
        {0, 1, 1, 1, 5, 6, 7, {0, 5, 6, 7}},
        {1, 1, 1, 1, -1, -1, -1, {0, 0, 0, 0}},
        {1, 1, 0, 1, 9, -1, 3, {9, 9, 0, 3}},
    };
    for (const Case& c : cases) {
        RendererSettings s;
        s.ptAlbedoTex = c.albedo;
        s.ptEmissiveTex = c.emissive;
        s.ptNormalTex = c.normal;
        s.ptOrmTex = c.orm;
        const RTTextureSlots got = ChooseDefaultRTTextureSlots(s, c.checker, c.normalMap, c.ormMap);
        EXPECT_EQ(got.albedo, c.expected.albedo);
        EXPECT_EQ(got.emissive, c.expected.emissive);
        EXPECT_EQ(got.normal, c.expected.normal);
        EXPECT_EQ(got.orm, c.expected.orm);
    }
}

}  // namespace
}  // namespace kavo::test
