// The async-compute submission plan: Kahn order, batches at queue changes,
// one semaphore edge per pair of batches joined across queues.

#include "engine/rhi/private/skinning/async_plan.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

using rhi::AsyncPlan;
using rhi::AsyncPlanEdge;
using rhi::AsyncPlanGraph;
using rhi::AsyncPlanQueue;

// Builds dependency graphs, plans them and compares the batches and edges that come out. Nodes are
// taken in dependency order, lowest ready id first, and a new batch starts when the queue changes.
// An edge names two batches by index, the earlier one and the one that waits for it, and is added
// only where a dependency crosses queues. The frame's own graph is checked first, then small
// graphs that single out one rule each.
constexpr AsyncPlanQueue G = AsyncPlanQueue::Graphics;
constexpr AsyncPlanQueue A = AsyncPlanQueue::AsyncCompute;

TEST(AsyncPlan, TheFrameGraphPlansThreeBatchesWithTwoCrossQueueEdges) {
    const AsyncPlanGraph graph = rhi::MakeFrameAsyncGraph();
    ASSERT_EQ(graph.nodes.size(), 8u);
    // Kinds skip 5, so from node 5 on the kind is one more than the id.
    const std::uint8_t kinds[] = {0, 1, 2, 3, 4, 6, 7, 8};
    for (std::uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(graph.nodes[i].id, i);
        EXPECT_EQ(graph.nodes[i].kind, kinds[i]);
    }
    EXPECT_EQ(graph.nodes[5].dependsOn, (std::vector<std::uint32_t>{1, 2, 3, 4}));

    const AsyncPlan plan = rhi::PlanAsyncSubmission(graph);
    ASSERT_EQ(plan.batches.size(), 3u);
    EXPECT_EQ(plan.batches[0].queue, G);
    EXPECT_EQ(plan.batches[0].nodes, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(plan.batches[1].queue, A);
    EXPECT_EQ(plan.batches[1].nodes, (std::vector<std::uint32_t>{2, 3, 4}));
    EXPECT_EQ(plan.batches[2].queue, G);
    EXPECT_EQ(plan.batches[2].nodes, (std::vector<std::uint32_t>{5, 6, 7}));
    // Node 5 depends on node 1 in batch 0 as well as on 2, 3 and 4, but node 1 is on the same
    // queue, so there is no edge from batch 0 to batch 2.
    EXPECT_EQ(plan.edges, (std::vector<AsyncPlanEdge>{{0, 1}, {1, 2}}));
}

TEST(AsyncPlan, OrderBatchesAndEdgesOfSmallGraphs) {
    struct Node {
        AsyncPlanQueue queue;
        std::vector<std::uint32_t> dependsOn;
    };
    struct Case {
        const char* label;
        std::vector<Node> nodes;
        std::vector<std::vector<std::uint32_t>> batches;  // node ids per batch
        std::vector<AsyncPlanEdge> edges;
    };
    const Case cases[] = {
        {"empty graph", {}, {}, {}},
        {"unknown dependency: no plan", {{G, {}}, {A, {7}}}, {}, {}},
        {"cycle: no plan", {{G, {1}}, {G, {0}}}, {}, {}},
        {"same-queue chain needs no edge", {{G, {}}, {G, {0}}, {G, {1}}}, {{0, 1, 2}}, {}},
        // 0 and 2 start ready and go by id; taking 2 frees 1.
        {"lowest ready id first", {{A, {}}, {G, {2}}, {G, {}}}, {{0}, {2, 1}}, {}},
        {"a dependency across queues in a later batch adds one edge once",
         {{G, {}}, {A, {0}}, {A, {0}}, {G, {1, 2}}},
         {{0}, {1, 2}, {3}},
         {{0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AsyncPlanGraph graph;
        // Ids follow the order of adding, so a row's position is the id that dependencies name; a
        // dependency on 7 in a graph of two nodes matches nothing and yields an empty plan.
        for (const Node& node : c.nodes) {
            (void)graph.AddNode(0, node.queue, node.dependsOn);
        }
        const AsyncPlan plan = rhi::PlanAsyncSubmission(graph);
        std::vector<std::vector<std::uint32_t>> batches;
        for (const rhi::AsyncPlanBatch& batch : plan.batches) {
            batches.push_back(batch.nodes);
        }
        EXPECT_EQ(batches, c.batches);
        EXPECT_EQ(plan.edges, c.edges);
    }
}

}  // namespace
}  // namespace kavo::test
