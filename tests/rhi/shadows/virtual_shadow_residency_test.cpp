// The virtual shadow map's sparse decision and residency planner as pure
// functions: the fallbacks over the facts a device may report, the page
// grid, and the wanted table for each of the three caps.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rhi/private/shadows/virtual_shadow_residency.h"

namespace kavo::test {
namespace {

using rhi::VSMResidencyCaps;
using rhi::VSMResidencyTable;
using rhi::VSMSparseFacts;
using rhi::VSMSparsePlan;

// Feeds hand-built device facts and cap values to the planner functions and compares the results
// with numbers worked out by hand, so no GPU is needed. The first two tests go from a page
// granularity to a plan, then to page rectangles in a 2 x 2 arrangement of 2048-texel tiles. The
// others turn caps into flags per level and page. These extents act as level boundaries: each
// level begins where the one before it ends, so level 2 begins at 50.
const std::array<float, 4> kExtents{25.0f, 50.0f, 100.0f, 200.0f};

// Describes a device that passes the format and image checks. The second entry is 48 x 48, which
// does not divide 2048, so a planner that read it would refuse even the 128 x 128 case.
VSMSparseFacts FactsWithGranularity(std::uint32_t width, std::uint32_t height) {
    VSMSparseFacts facts;
    facts.formatHasSparse = true;
    facts.sparseImageCreated = true;
    VkSparseImageMemoryRequirements requirement{};
    requirement.formatProperties.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    requirement.formatProperties.imageGranularity = {width, height, 1};
    facts.requirements.push_back(requirement);
    // Only the first requirement counts.
    requirement.formatProperties.imageGranularity = {48, 48, 1};
    facts.requirements.push_back(requirement);
    return facts;
}

TEST(VSMSparsePlan, FallbacksAndTheSparseGrid) {
    const std::string noFormat =
        "Sparse VSM: D32_SFLOAT has no sparse residency on this device; falling back to monolithic bind";
    // Each variant spoils one fact of a device that would otherwise get a sparse plan, so the
    // fallback can only come from that fact.
    VSMSparseFacts withoutFormat = FactsWithGranularity(128, 128);
    withoutFormat.formatHasSparse = false;
    VSMSparseFacts imageFailed = FactsWithGranularity(128, 128);
    imageFailed.sparseImageCreated = false;
    VSMSparseFacts noRequirements = FactsWithGranularity(128, 128);
    noRequirements.requirements.clear();

    struct Case {
        const char* name;
        VSMSparseFacts facts;
        VSMSparsePlan expected;
    };
    // At 128 x 128 there are 2048 / 128 = 16 pages a side, so 256 pages, just at the limit, of 128
    // * 128 * 4 = 65536 bytes each. At 64 x 64 it is 32 a side, so 1024 pages and a refusal.
    // Fallback rows leave the numeric fields at their defaults, which the plan must match too.
    const std::vector<Case> cases = {
        {"format without sparse support", withoutFormat, {false, noFormat}},
        {"sparse image not created", imageFailed, {false, noFormat}},
        {"no requirements",
         noRequirements,
         {false, "Sparse VSM: vkGetImageSparseMemoryRequirements returned 0; falling back to monolithic bind"}},
        {"48 x 48",
         FactsWithGranularity(48, 48),
         {false, "Sparse VSM: granularity 48x48 does not divide tile size 2048; falling back to monolithic bind"}},
        {"128 x 48",
         FactsWithGranularity(128, 48),
         {false, "Sparse VSM: granularity 128x48 does not divide tile size 2048; falling back to monolithic bind"}},
        {"64 x 64", FactsWithGranularity(64, 64), {false, "Sparse VSM: pages per tile 1024 exceeds kVSMMaxPagesPerTile 256"}},
        // A zero granularity reads as one texel: far too many pages.
        {"0 x 0", FactsWithGranularity(0, 0),
         {false, "Sparse VSM: pages per tile 4194304 exceeds kVSMMaxPagesPerTile 256"}},
        {"128 x 128", FactsWithGranularity(128, 128), {true, "", 128, 128, 16, 16, 256, 65536}},
        {"256 x 128", FactsWithGranularity(256, 128), {true, "", 256, 128, 8, 16, 128, 131072}},
        {"2048 x 2048", FactsWithGranularity(2048, 2048), {true, "", 2048, 2048, 1, 1, 1, 16777216}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VSMSparsePlan plan = rhi::PlanVSMSparse(c.facts);
        EXPECT_EQ(plan.sparse, c.expected.sparse);
        EXPECT_EQ(plan.error, c.expected.error);
        EXPECT_EQ(plan.granularityWidth, c.expected.granularityWidth);
        EXPECT_EQ(plan.granularityHeight, c.expected.granularityHeight);
        EXPECT_EQ(plan.gridWidth, c.expected.gridWidth);
        EXPECT_EQ(plan.gridHeight, c.expected.gridHeight);
        EXPECT_EQ(plan.pagesPerLevel, c.expected.pagesPerLevel);
        EXPECT_EQ(plan.bytesPerPage, c.expected.bytesPerPage);
    }
}

TEST(VSMSparsePlan, PagesTileEachLevelRowByRow) {
    struct Case {
        std::uint32_t level;
        std::uint32_t page;
        rhi::VSMRect rect;
    };
    // A 16 x 16 grid of 128-texel pages (a 256 x 128 grid of 8 x 16 below).
    for (const Case& c : {Case{0, 0, {0, 0, 128, 128}}, Case{0, 15, {1920, 0, 128, 128}},
                          Case{0, 16, {0, 128, 128, 128}}, Case{1, 0, {2048, 0, 128, 128}},
                          Case{2, 255, {1920, 4096 - 128, 128, 128}}, Case{3, 17, {2048 + 128, 2048 + 128, 128, 128}}}) {
        // Pages count along a row first, then down. Page 17 in a grid 16 wide is column 1, row 1,
        // and level 3 starts at (2048, 2048), so that page lands at (2176, 2176).
        const rhi::VSMRect r = rhi::VSMPageRect(c.level, c.page, 16, 128, 128);
        EXPECT_EQ(r.x, c.rect.x) << c.level << "/" << c.page;
        EXPECT_EQ(r.y, c.rect.y) << c.level << "/" << c.page;
        EXPECT_EQ(r.width, 128u);
        EXPECT_EQ(r.height, 128u);
    }
    // Unequal page sides would show a swap of width and height: page 9 of a grid 8 wide is column
    // 1, row 1, which is 256 across but 128 down.
    const rhi::VSMRect wide = rhi::VSMPageRect(3, 9, 8, 256, 128);
    EXPECT_EQ(wide.x, 2048u + 256u);
    EXPECT_EQ(wide.y, 2048u + 128u);
}

// Pages kept per level for each cap, as the wanted table says, and that the
// quick comparison agrees with building the table.
TEST(VSMResidency, WantedTableFollowsTheThreeCaps) {
    struct Case {
        const char* name;
        VSMResidencyCaps caps;
        std::array<std::uint32_t, 4> kept;
    };
    // The caps are tile count, pages per tile and distance. A level stays while its inner boundary
    // is below the distance: at 60, level 2 begins at 50 and stays, level 3 begins at 100 and
    // goes. The distance and tile caps leave level 0 in place, but a page cap of 0 empties it too.
    const std::vector<Case> cases = {
        {"defaults", {4, 256, 1000.0f}, {256, 256, 256, 256}},
        {"max distance 60 evicts level 3 only", {4, 256, 60.0f}, {256, 256, 256, 0}},
        {"max distance 40 evicts levels 2 and 3", {4, 256, 40.0f}, {256, 256, 0, 0}},
        {"max distance 20 keeps level 0", {4, 256, 20.0f}, {256, 0, 0, 0}},
        {"max distance 1 still keeps level 0", {4, 256, 1.0f}, {256, 0, 0, 0}},
        {"max distance equal to level 2's inner boundary evicts it", {4, 256, 50.0f}, {256, 256, 0, 0}},
        {"max tiles 1 keeps level 0", {1, 256, 1000.0f}, {256, 0, 0, 0}},
        {"max tiles 0 behaves as 1", {0, 256, 1000.0f}, {256, 0, 0, 0}},
        {"max tiles 9 behaves as 4", {9, 256, 1000.0f}, {256, 256, 256, 256}},
        {"max tiles 3", {3, 256, 1000.0f}, {256, 256, 256, 0}},
        {"max pages 0 unbinds every page", {4, 0, 1000.0f}, {0, 0, 0, 0}},
        {"max pages 10", {4, 10, 1000.0f}, {10, 10, 10, 10}},
        {"max pages past the grid", {4, 9999, 1000.0f}, {256, 256, 256, 256}},
        {"all three", {2, 7, 40.0f}, {7, 7, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VSMResidencyTable wanted{};
        wanted[2][255] = true;  // overwritten: the table is built whole
        rhi::ComputeVSMWantedResidency(c.caps, 256, kExtents, wanted);
        for (std::uint32_t level = 0; level < 4; ++level) {
            for (std::uint32_t page = 0; page < 256; ++page) {
                EXPECT_EQ(wanted[level][page], page < c.kept[level]) << level << "/" << page;
            }
        }
        EXPECT_TRUE(rhi::VSMResidencyMatches(wanted, c.caps, 256, kExtents));
        // One flag off either way is a mismatch.
        for (std::uint32_t level = 0; level < 4; ++level) {
            // With a page cap of 10, page 9 is the last one kept, so this flip takes a wanted page
            // away; 255 is the last page of the grid.
            for (const std::uint32_t page : {0u, 9u, 255u}) {
                VSMResidencyTable changed = wanted;
                changed[level][page] = !changed[level][page];
                EXPECT_FALSE(rhi::VSMResidencyMatches(changed, c.caps, 256, kExtents)) << level << "/" << page;
            }
        }
    }
}

TEST(VSMResidency, OnlyPagesOfTheGridAreEverWanted) {
    VSMResidencyTable wanted{};
    // The table has room for 256 pages a level but this grid has 128, so page 127 is the last that
    // can be wanted, even with a cap of 256.
    rhi::ComputeVSMWantedResidency({4, 256, 1000.0f}, 128, kExtents, wanted);
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_TRUE(wanted[level][127]);
        EXPECT_FALSE(wanted[level][128]);
    }
    // Flags past the grid are not looked at.
    VSMResidencyTable resident = wanted;
    resident[1][200] = true;
    EXPECT_TRUE(rhi::VSMResidencyMatches(resident, {4, 256, 1000.0f}, 128, kExtents));
    // The count is the smaller of the page cap and the grid size.
    EXPECT_EQ(rhi::VSMWantedPagesPerLevel({4, 256, 1000.0f}, 128), 128u);
    EXPECT_EQ(rhi::VSMWantedPagesPerLevel({4, 5, 1000.0f}, 128), 5u);
}

}  // namespace
}  // namespace kavo::test
