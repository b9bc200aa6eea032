/*
 * Checks how a moving focus point turns into load and unload operations on grid cells. Update
 * works out the ring of wanted cells around the focus, queues the differences from the known cells
 * and orders them; ConsumeOperations carries out the first ones in that order. A consumed load
 * marks its cell loaded, and a consumed unload removes the cell from the known ones. Cells are
 * addressed by x and y, where y comes from the focus's z coordinate.
 */
#include "engine/scene/streaming/streaming_grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kavo::scene {
namespace {

// The operation fields that the tests compare. The defaulted equality compares priorities exactly,
// which works because the expected values are whole numbers that floats hold exactly.
struct Op {
    std::int32_t x;
    std::int32_t y;
    bool load;
    float priority;
    friend bool operator==(const Op&, const Op&) = default;
};

std::vector<Op> Ops(const StreamingGrid& grid) {
    std::vector<Op> ops;
    for (const CellOperation& op : grid.Operations()) {
        ops.push_back(Op{op.x, op.y, op.load, op.priority});
    }
    return ops;
}

TEST(StreamingGridTest, RingLoadsRunByDistanceToCellCentreTiesInAppendOrder) {
    StreamingGrid grid;
    // The focus lies in cell (2, -1), whose centre is (250, -50), so the squared distance is 20 *
    // 20 = 400. For (1, 0), centred at (150, 50), it is 100 * 100 + 80 * 80 = 16400.
    grid.Update({250.0f, 0.0f, -30.0f});
    const std::vector<Op> expected{
        {2, -1, true, 400},  {2, 0, true, 6400},  {1, -1, true, 10400}, {3, -1, true, 10400}, {2, -2, true, 14400},
        {1, 0, true, 16400}, {3, 0, true, 16400}, {1, -2, true, 24400}, {3, -2, true, 24400},
    };
    EXPECT_EQ(Ops(grid), expected);
    // Four per tick: (3, -2) is the only one left for the third.
    EXPECT_EQ(grid.ConsumeOperations(4), 4u);
    // Updating again at the same place must not queue cells that are already loaded or pending.
    grid.Update({250.0f, 0.0f, -30.0f});
    EXPECT_EQ(grid.ConsumeOperations(4), 4u);
    grid.Update({250.0f, 0.0f, -30.0f});
    EXPECT_EQ(Ops(grid), (std::vector<Op>{{3, -2, true, 24400}}));
    EXPECT_EQ(grid.ConsumeOperations(4), 1u);
    EXPECT_EQ(grid.KnownCells().size(), 9u);
    for (const auto& [key, state] : grid.KnownCells()) {
        EXPECT_EQ(state, StreamingGrid::kLoaded);
    }
}

TEST(StreamingGridTest, PendingOperationsFlipAndLoadedCellsLeavingGetUnloads) {
    StreamingGrid grid;
    // A radius of 0 wants just the cell holding the focus, and a focus at the cell's centre gives
    // priority 0.
    grid.radius = 0;
    grid.Update({50.0f, 0.0f, 50.0f});   // (0, 0) pending load
    grid.Update({150.0f, 0.0f, 50.0f});  // (0, 0) leaves before loading; (1, 0) wanted
    // All priorities are 0 here, yet the load stands before the unload, although cell (0, 0) was
    // queued first.
    EXPECT_EQ(Ops(grid), (std::vector<Op>{{1, 0, true, 0}, {0, 0, false, 0}}));
    grid.Update({50.0f, 0.0f, 50.0f});  // back: the unload turns into a load, priority kept
    EXPECT_EQ(Ops(grid), (std::vector<Op>{{0, 0, true, 0}, {1, 0, false, 0}}));
    EXPECT_EQ(grid.ConsumeOperations(8), 2u);
    // Cell (1, 0) was never loaded, but its unload still removes it from the known cells.
    EXPECT_EQ(grid.KnownCells().size(), 1u);
    EXPECT_EQ(grid.KnownCells().at(MakeCellKey(0, 0)), StreamingGrid::kLoaded);

    // -50 / 100 is -0.5, which must round down to cell -1; truncating towards zero would give cell
    // 0 and hide the move.
    grid.Update({-50.0f, 0.0f, 50.0f});  // (0, 0) is loaded and leaves: an unload with priority 0
    EXPECT_EQ(Ops(grid), (std::vector<Op>{{-1, 0, true, 0}, {0, 0, false, 0}}));
    // A loaded cell counts as pending again while its unload waits.
    EXPECT_EQ(grid.KnownCells().at(MakeCellKey(0, 0)), StreamingGrid::kPending);
    grid.ConsumeOperations(2);
    EXPECT_EQ(grid.KnownCells().count(MakeCellKey(0, 0)), 0u);
}

TEST(StreamingGridTest, FocusOutsideThirtyTwoBitCellsWantsNoCells) {
    StreamingGrid grid;
    grid.cellSize = 0.0001f;
    grid.radius = 1;
    grid.Update({0.0f, 0.0f, 0.0f});
    grid.ConsumeOperations(16);
    ASSERT_EQ(grid.KnownCells().size(), 9u);
    // 1e6 / 0.0001 = 1e10 cells: beyond 32 bits, so every known cell unloads.
    for (const float far :
         {1.0e6f, -1.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        // Each value starts from a copy with the same nine loaded cells, so one case can't affect
        // the next.
        StreamingGrid copy = grid;
        copy.Update({far, 0.0f, 0.0f});
        // Converting an out-of-range or NaN float to an integer is undefined in C++, so such a
        // focus has to be caught before the conversion. The nine operations are then all unloads.
        ASSERT_EQ(copy.Operations().size(), 9u) << far;
        for (const CellOperation& op : copy.Operations()) {
            EXPECT_FALSE(op.load) << far;
        }
    }
    // The edge that still fits: cell 2^31 - 2 with a ring of 1.
    StreamingGrid edge;
    edge.cellSize = 1.0f;
    // The focus falls in cell 2147483520, and the ring reaches one further, still below the 32-bit
    // maximum of 2147483647.
    edge.Update({2147483520.0f, 0.0f, 0.0f});  // the float nearest below 2^31 - 1
    EXPECT_EQ(edge.Operations().size(), 9u);
}

TEST(StreamingGridTest, HugeRadiusIsWalkedAsTheLargestRing) {
    StreamingGrid grid;
    grid.radius = 100000000;
    grid.Update({0.0f, 0.0f, 0.0f});
    // The ring spans kMaxRadius cells on both sides plus the centre. Without the cap, a radius of
    // 100000000 would mean about 4 * 10^16 cells.
    const std::size_t side = 2 * StreamingGrid::kMaxRadius + 1;
    EXPECT_EQ(grid.Operations().size(), side * side);
}

TEST(StreamingGridTest, CellKeyPacksXHighAndYLow) {
    // Y must be widened as an unsigned value, or the sign bits of -1 would overwrite the x half of
    // the key.
    EXPECT_EQ(MakeCellKey(1, -1), static_cast<CellKey>(0x00000001FFFFFFFFull));
    EXPECT_EQ(MakeCellKey(-1, 2), static_cast<CellKey>(0xFFFFFFFF00000002ull));
}

}  // namespace
}  // namespace kavo::scene
