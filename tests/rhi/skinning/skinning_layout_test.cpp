// The skinning uniform block, the dispatch size and the choice of queue.

#include "engine/rhi/private/skinning/skinning_layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/rhi/private/vulkan/device/gpu_selection.h"

namespace kavo::test {
namespace {

// Compares the block as raw 32-bit words, so a reordered field or added padding shows up as a
// wrong word. The last word is the second argument in words rather than vertices: 100 bytes are 25
// words, and 1000 * 25 = 25000.
TEST(SkinningLayout, BlockWordsPointAtTheVertexFieldsAndTheMegabufferRange) {
    const rhi::SkinningLayout layout = rhi::MakeSkinningLayout(24, 1000);
    std::uint32_t words[9];
    std::memcpy(words, &layout, sizeof(words));
    const std::uint32_t expected[9] = {24, 4, 100, 0, 12, 60, 76, 1, 25000};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(words[i], expected[i]) << "word " << i;
    }
}

// The division rounds up: 64 vertices fit one group, 65 need two, and 0 need none. The largest
// count guards against overflow, since adding 63 to it in 32 bits would wrap to 62 and give no
// groups.
TEST(SkinningLayout, WorkgroupsCoverTheVerticesSixtyFourToAGroup) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 1}, {64, 1}, {65, 2}, {128, 2}, {786432, 12288}, {0xFFFFFFFFu, 67108864},
    };
    for (const auto& [vertices, groups] : cases) {
        EXPECT_EQ(rhi::SkinningWorkgroupCount(vertices), groups) << vertices;
    }
}

TEST(SkinningLayout, AsyncQueueOnlyWhenSwitchedOnAndTheDeviceHasOne) {
    // Both masks include compute, so that bit alone cannot mark an async family; the missing
    // graphics bit is what sets the second one apart.
    constexpr VkQueueFlags kGraphics = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    constexpr VkQueueFlags kCompute = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
    struct Case {
        const char* label;
        std::vector<VkQueueFlags> families;
        bool asyncSwitch;
        bool async;
    };
    const Case cases[] = {
        {"one family (lavapipe), switched on: graphics", {kGraphics}, true, false},
        {"one family, switched off", {kGraphics}, false, false},
        {"dedicated compute family, switched on: async", {kGraphics, kCompute}, true, true},
        {"dedicated compute family, switched off", {kGraphics, kCompute}, false, false},
        {"a second graphics family is no async queue", {kGraphics, kGraphics}, true, false},
    };
    for (const Case& c : cases) {
        // The family search and the switch are checked together: async needs a found family and
        // the switch on.
        const bool hasQueue = rhi::vulkan::FindAsyncComputeFamily(c.families).has_value();
        EXPECT_EQ(rhi::UseAsyncSkinning(c.asyncSwitch, hasQueue), c.async) << c.label;
    }
}

}  // namespace
}  // namespace kavo::test
