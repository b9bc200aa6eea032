#include "engine/rhi/shadow_slots.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

namespace kavo::test {
namespace {

using namespace rhi;

SpotLightEntry Spot(glm::vec3 position, glm::vec3 direction, float range, float inner, float outer) {
    SpotLightEntry light;
    light.position = position;
    light.direction = direction;
    light.range = range;
    light.innerConeAngle = inner;
    light.outerConeAngle = outer;
    return light;
}

// Golden keys worked out by hand from the key's definition (offset basis
// 0xcbf29ce484222325, h = splitmix64(h ^ bits) over position, direction,
// range, inner and outer cone, then OR 1) in a separate script.
TEST(SpotShadowKey, GoldenValues) {
    struct Case {
        const char* name;
        SpotLightEntry light;
        std::uint64_t key;
    };
    const Case cases[] = {
        {"default light", SpotLightEntry{}, 0xf468d4ee42d55131ull},
        {"tilted", Spot({3.0f, 7.0f, 3.0f}, {0.6f, -0.8f, 0.0f}, 20.0f, 25.0f, 42.0f), 0xfe3b411e1598e39full},
        {"tilted, range 21", Spot({3.0f, 7.0f, 3.0f}, {0.6f, -0.8f, 0.0f}, 21.0f, 25.0f, 42.0f),
         0xce9b8cc17a83b951ull},
        // The bits count, not the value: -0 is another key than +0.
        {"negative zero", Spot({0.0f, 0.0f, 0.0f}, {0.0f, -1.0f, -0.0f}, 50.0f, 12.5f, 17.5f), 0x7839838957c10d15ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashSpotShadowKey(c.light), c.key) << c.name;
    }
}

// What moves the shadow changes the key; colour, intensity and the shadow
// bookkeeping do not. The result always has its low bit set, so it is never 0.
TEST(SpotShadowKey, OnlyTheShadowShapeTakesPart) {
    const SpotLightEntry base = Spot({3.0f, 7.0f, 3.0f}, {0.6f, -0.8f, 0.0f}, 20.0f, 25.0f, 42.0f);
    const std::uint64_t key = HashSpotShadowKey(base);
    struct Change {
        const char* name;
        void (*apply)(SpotLightEntry&);
        bool keeps;
    };
    const Change changes[] = {
        {"colour", [](SpotLightEntry& l) { l.color = {1.0f, 0.0f, 0.0f}; }, true},
        {"intensity", [](SpotLightEntry& l) { l.intensity = 40.0f; }, true},
        {"cast flag and slot", [](SpotLightEntry& l) { l.castShadows = !l.castShadows; l.shadowIndex = 5; }, true},
        {"position x", [](SpotLightEntry& l) { l.position.x += 0.001f; }, false},
        {"position z", [](SpotLightEntry& l) { l.position.z = -3.0f; }, false},
        {"direction", [](SpotLightEntry& l) { l.direction.z = 0.01f; }, false},
        {"range", [](SpotLightEntry& l) { l.range = 20.5f; }, false},
        {"inner cone", [](SpotLightEntry& l) { l.innerConeAngle = 24.0f; }, false},
        {"outer cone", [](SpotLightEntry& l) { l.outerConeAngle = 43.0f; }, false},
        // Two fields swapped keep their set of values but not their order.
        {"inner and outer swapped", [](SpotLightEntry& l) { std::swap(l.innerConeAngle, l.outerConeAngle); }, false},
    };
    for (const Change& c : changes) {
        SpotLightEntry changed = base;
        c.apply(changed);
        const std::uint64_t other = HashSpotShadowKey(changed);
        EXPECT_EQ(other == key, c.keeps) << c.name;
        EXPECT_EQ(other & 1u, 1u) << c.name;
    }
}

// Each face's matrix puts its look direction at the face's centre, and any
// direction the face holds at the texel a cube-map lookup reads for it: the
// Vulkan face rules (major axis ma, coordinates sc and tc, s = (sc / |ma| +
// 1) / 2, t likewise). The depth, made linear, is the distance along the
// face's axis.
TEST(PointShadowMatrices, EachFaceRendersWhatTheCubeLookupReads) {
    PointLightEntry light;
    light.position = {2.0f, 3.0f, -1.0f};
    light.radius = 12.0f;
    const std::array<glm::mat4, kPointShadowFaces> m = ComputePointShadowMatrices(light);
    struct Face {
        glm::vec3 look;
        // sc and tc of a direction r on this face, from the cube-map rules.
        float (*sc)(glm::vec3);
        float (*tc)(glm::vec3);
    };
    const Face faces[kPointShadowFaces] = {
        {{1, 0, 0}, [](glm::vec3 r) { return -r.z; }, [](glm::vec3 r) { return -r.y; }},
        {{-1, 0, 0}, [](glm::vec3 r) { return r.z; }, [](glm::vec3 r) { return -r.y; }},
        {{0, 1, 0}, [](glm::vec3 r) { return r.x; }, [](glm::vec3 r) { return r.z; }},
        {{0, -1, 0}, [](glm::vec3 r) { return r.x; }, [](glm::vec3 r) { return -r.z; }},
        {{0, 0, 1}, [](glm::vec3 r) { return r.x; }, [](glm::vec3 r) { return -r.y; }},
        {{0, 0, -1}, [](glm::vec3 r) { return -r.x; }, [](glm::vec3 r) { return -r.y; }},
    };
    const glm::vec3 offsets[] = {{0, 0, 0}, {0.4f, -0.3f, 0.2f}, {-0.7f, 0.6f, -0.5f}, {0.9f, 0.9f, -0.9f}};
    for (std::size_t f = 0; f < kPointShadowFaces; ++f) {
        const Face& face = faces[f];
        for (const float distance : {0.5f, 3.0f, 11.0f}) {
            for (const glm::vec3& offset : offsets) {
                // A direction within the face: the look axis dominates.
                glm::vec3 r = face.look + offset - face.look * glm::dot(offset, face.look);
                r *= distance;
                const glm::vec4 clip = m[f] * glm::vec4(light.position + r, 1.0f);
                ASSERT_GT(clip.w, 0.0f);
                const glm::vec3 ndc = glm::vec3(clip) / clip.w;
                const float ma = distance;  // |r| along the look axis
                const float s = (face.sc(r) / ma + 1.0f) * 0.5f;
                const float t = (face.tc(r) / ma + 1.0f) * 0.5f;
                EXPECT_NEAR(ndc.x * 0.5f + 0.5f, s, 1e-5f) << "face " << f;
                EXPECT_NEAR(ndc.y * 0.5f + 0.5f, t, 1e-5f) << "face " << f;
                const float linear = 0.1f * light.radius / (light.radius - ndc.z * (light.radius - 0.1f));
                EXPECT_NEAR(linear, distance, distance * 1e-4f) << "face " << f;
            }
        }
        // The far plane sits at the radius.
        const glm::vec4 far = m[f] * glm::vec4(light.position + face.look * light.radius, 1.0f);
        EXPECT_NEAR(far.z / far.w, 1.0f, 1e-5f) << "face " << f;
    }
}

}  // namespace
}  // namespace kavo::test
