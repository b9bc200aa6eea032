#include "projects/OrlithHold/Source/rules/arena_def.h"

#include <gtest/gtest.h>

namespace orlith {
namespace {

ArenaDef Graph() {
    // 0 - 1 - 2 in a line, 3 off to the side of 1, 4 alone.
    ArenaDef arena;
    arena.navNodes = {{"a", {0, 0, 0}, {1}},       {"b", {4, 5, 3}, {0, 2, 3}}, {"c", {8, 0, 0}, {1}},
                      {"d", {4, -7, 3}, {1}},      {"e", {50, 0, 50}, {}}};
    return arena;
}

TEST(ArenaDefTest, NearestNavNodeIsHorizontalAndPrefersTheLowerIndex) {
    ArenaDef arena = Graph();
    EXPECT_EQ(arena.NearestNavNode({7, 100, 0}), 2);
    EXPECT_EQ(arena.NearestNavNode({4, 0, 4.5f}), 1);  // heights do not count: 1 and 3 tie, 1 wins
    EXPECT_EQ(ArenaDef{}.NearestNavNode({0, 0, 0}), -1);
}

TEST(ArenaDefTest, FindPathRunsShortestFromStartToGoal) {
    ArenaDef arena = Graph();
    EXPECT_EQ(arena.FindPath(0, 2), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(arena.FindPath(3, 0), (std::vector<int>{3, 1, 0}));
    EXPECT_EQ(arena.FindPath(2, 2), (std::vector<int>{2}));
    EXPECT_TRUE(arena.FindPath(0, 4).empty());  // unreachable
    EXPECT_TRUE(arena.FindPath(-1, 2).empty());
    EXPECT_TRUE(arena.FindPath(0, 5).empty());
    // A direct edge, shorter in the horizontal plane, wins.
    arena.navNodes[0].neighbours.push_back(2);
    arena.navNodes[2].neighbours.push_back(0);
    EXPECT_EQ(arena.FindPath(0, 2), (std::vector<int>{0, 2}));
    // An edge listed twice changes nothing.
    arena.navNodes[3].neighbours.push_back(1);
    EXPECT_EQ(arena.FindPath(3, 2), (std::vector<int>{3, 1, 2}));
}

}  // namespace
}  // namespace orlith
