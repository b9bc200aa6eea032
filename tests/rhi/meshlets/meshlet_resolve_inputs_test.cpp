// The resolve's inputs without a GPU: its push block from the settings, and
// which buffer serves each element of the mesh arrays when slots lack some
// or all of their meshlet buffers.

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/private/meshlets/meshlet_resolve_inputs.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

TEST(MeshletResolvePush, CarriesTheMatrixAndTheThreeSwitches) {
    struct Case {
        bool colorize;
        bool pomShadow;
        float clouds;
        glm::vec4 expected;
    };
    const Case cases[] = {
        {false, false, 0.0f, {0.0f, 0.0f, 0.0f, 0.0f}},
        {true, false, 0.0f, {1.0f, 0.0f, 0.0f, 0.0f}},
        {false, true, 0.0f, {0.0f, 1.0f, 0.0f, 0.0f}},
        {true, true, 0.35f, {1.0f, 1.0f, 0.35f, 0.0f}},
    };
    const glm::mat4 viewProj = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    for (const Case& c : cases) {
        RendererSettings settings;
        settings.meshletColorize = c.colorize;
        settings.pomShadow = c.pomShadow;
        settings.clouds = c.clouds;
        const MeshletResolvePush push = MakeMeshletResolvePush(viewProj, settings);
        EXPECT_EQ(push.viewProj, viewProj);
        EXPECT_EQ(push.colorize, c.expected) << c.colorize << c.pomShadow << c.clouds;
    }
}

// Slots 0..5 with these buffers (buffer numbers 0..7 as the bindings).
struct SlotBuffers {
    std::set<std::pair<std::uint32_t, std::uint32_t>> present;
    bool Has(std::uint32_t slot, std::uint32_t buffer) const { return present.count({slot, buffer}) != 0; }
};

SlotBuffers Make(std::initializer_list<std::pair<std::uint32_t, std::initializer_list<std::uint32_t>>> slots) {
    SlotBuffers result;
    for (const auto& [slot, buffers] : slots) {
        for (std::uint32_t b : buffers) {
            result.present.insert({slot, b});
        }
    }
    return result;
}

TEST(MeshArraySources, MissingBuffersAreServedByLiveOnes) {
    // Slot 0 has nothing; slot 2 has everything; slot 3 lacks tangents and
    // colours; slot 5 has only positions and meshlets.
    const SlotBuffers buffers = Make({{2, {0, 1, 2, 3, 4, 5, 6, 7}},
                                      {3, {0, 1, 2, 3, 4, 5}},
                                      {5, {0, 1}}});
    const auto has = [&buffers](std::uint32_t s, std::uint32_t b) { return buffers.Has(s, b); };
    const std::optional<std::uint32_t> fallback = MeshArrayFallbackSlot(6, has);
    ASSERT_EQ(fallback, 2u);  // the lowest slot with positions
    struct Case {
        std::uint32_t slot;
        std::uint32_t binding;
        MeshArraySource expected;
    };
    const Case cases[] = {
        {0, 0, {2, 0}}, {0, 3, {2, 3}}, {0, 6, {2, 6}}, {0, 7, {2, 7}},  // no buffers: the fallback slot's
        {1, 5, {2, 5}},                                                   // likewise
        {2, 4, {2, 4}}, {2, 7, {2, 7}},                                   // its own
        {3, 5, {3, 5}}, {3, 6, {3, 0}}, {3, 7, {3, 0}},                   // tangents and colours: positions
        {5, 1, {5, 1}}, {5, 4, {5, 0}},                                   // any missing array: positions
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseMeshArraySource(c.slot, c.binding, *fallback, has), c.expected)
            << "slot " << c.slot << " binding " << c.binding;
    }
    const SlotBuffers none;
    EXPECT_FALSE(MeshArrayFallbackSlot(6, [&none](std::uint32_t s, std::uint32_t b) { return none.Has(s, b); }));
}

}  // namespace
}  // namespace kavo::test
