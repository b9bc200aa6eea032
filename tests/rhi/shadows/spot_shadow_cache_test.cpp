#include "engine/rhi/private/shadows/spot_shadow_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kavo::test {
namespace {

using namespace rhi;

std::vector<SpotLightEntry> CastingLights(int count) {
    std::vector<SpotLightEntry> lights(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        lights[static_cast<std::size_t>(i)].position = glm::vec3(static_cast<float>(i), 5.0f, 0.0f);
        lights[static_cast<std::size_t>(i)].castShadows = true;
    }
    return lights;
}

// One frame of the spot pass's bookkeeping: the tiles to draw. Every drawn
// tile holds the key of the light the slot rule gives it.
std::uint32_t Frame(const std::vector<SpotLightEntry>& lights, bool cleared, SpotTileKeys& keys) {
    const std::uint32_t dirty = UpdateSpotTileKeys(lights, cleared, keys);
    std::vector<std::int32_t> slots;
    AssignSpotShadowSlots(lights, slots);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        if (slots[i] >= 0) {
            EXPECT_EQ(keys[static_cast<std::size_t>(slots[i])], HashSpotShadowKey(lights[i])) << "light " << i;
        }
    }
    return dirty;
}

// Starting from a frame that drew four casting lights into a cleared atlas,
// a change and the tiles the next frame draws.
TEST(SpotShadowCache, ATileIsRedrawnOnlyWhenItsKeyChanges) {
    struct Case {
        const char* name;
        std::function<void(std::vector<SpotLightEntry>&)> change;
        std::uint32_t redrawn;  // bit s: tile s
    };
    const Case cases[] = {
        {"same lights", [](std::vector<SpotLightEntry>&) {}, 0u},
        {"colour and intensity", [](std::vector<SpotLightEntry>& l) { l[2].color = {0, 1, 0}; l[2].intensity = 9; },
         0u},
        {"range of light 2", [](std::vector<SpotLightEntry>& l) { l[2].range = 10.0f; }, 0b0100u},
        {"light 0 turned", [](std::vector<SpotLightEntry>& l) { l[0].direction = {0, -1, 0.1f}; }, 0b0001u},
        // The later lights move down a slot each, onto tiles drawn for others.
        {"light 1 removed", [](std::vector<SpotLightEntry>& l) { l.erase(l.begin() + 1); }, 0b0110u},
        {"light 1 stops casting", [](std::vector<SpotLightEntry>& l) { l[1].castShadows = false; }, 0b0110u},
        {"a non-casting light put first", [](std::vector<SpotLightEntry>& l) { l.insert(l.begin(), SpotLightEntry{}); },
         0u},
        {"a caster added last", [](std::vector<SpotLightEntry>& l) { l.push_back(CastingLights(5)[4]); }, 0b10000u},
        {"the last light removed", [](std::vector<SpotLightEntry>& l) { l.pop_back(); }, 0u},
    };
    for (const Case& c : cases) {
        SpotTileKeys keys{};
        std::vector<SpotLightEntry> lights = CastingLights(4);
        ASSERT_EQ(Frame(lights, true, keys), 0b1111u) << c.name << ": empty keys draw every tile";
        c.change(lights);
        EXPECT_EQ(Frame(lights, true, keys), c.redrawn) << c.name;
        EXPECT_EQ(Frame(lights, true, keys), 0u) << c.name << ": the frame after is cached";
    }
}

// An atlas never cleared keeps nothing: every slotted light is drawn, even
// with matching keys, and its key is stored. Lights past the sixteenth slot
// and lights that cast nothing neither draw nor touch a key.
TEST(SpotShadowCache, AnAtlasNeverClearedDrawsEverySlottedLight) {
    std::vector<SpotLightEntry> lights = CastingLights(18);
    lights[3].castShadows = false;
    SpotTileKeys keys{};
    ASSERT_EQ(Frame(lights, true, keys), 0xFFFFu);
    const SpotTileKeys stored = keys;
    EXPECT_EQ(Frame(lights, false, keys), 0xFFFFu);
    EXPECT_EQ(keys, stored);
    EXPECT_EQ(keys[3], HashSpotShadowKey(lights[4])) << "slot 3 belongs to the next casting light";
    EXPECT_EQ(keys[15], HashSpotShadowKey(lights[16]));
    lights[17].range = 1.0f;  // no slot: its change redraws nothing
    EXPECT_EQ(Frame(lights, true, keys), 0u);
}

}  // namespace
}  // namespace kavo::test
