#pragma once

#include <cstdint>
#include <vector>

namespace kavo::rhi {

/// Queue a plan node runs on.
enum class AsyncPlanQueue : std::uint8_t { Graphics = 0, AsyncCompute = 1 };

/// One piece of GPU work in a submission plan and the nodes it waits for.
struct AsyncPlanNode {
    std::uint32_t id = 0;
    std::uint8_t kind = 0;
    AsyncPlanQueue queue = AsyncPlanQueue::Graphics;
    std::vector<std::uint32_t> dependsOn;
};

/// The nodes in insertion order; ids are handed out from 0.
struct AsyncPlanGraph {
    std::vector<AsyncPlanNode> nodes;
    std::uint32_t nextId = 0;

    /// Stores the node under the next id and returns that id.
    std::uint32_t AddNode(std::uint8_t kind, AsyncPlanQueue queue, std::vector<std::uint32_t> dependsOn);
};

/// Consecutive nodes of one queue, submitted together.
struct AsyncPlanBatch {
    AsyncPlanQueue queue = AsyncPlanQueue::Graphics;
    std::vector<std::uint32_t> nodes;
};

/// A semaphore between batches on different queues.
struct AsyncPlanEdge {
    std::uint32_t signallingBatch = 0;
    std::uint32_t waitingBatch = 0;

    bool operator==(const AsyncPlanEdge&) const = default;
};

/// Batches in submission order and the cross-queue waits between them. Empty
/// when the graph names an unknown node or holds a cycle.
struct AsyncPlan {
    std::vector<AsyncPlanBatch> batches;
    std::vector<AsyncPlanEdge> edges;
};

/// Orders the graph (Kahn's algorithm, the lowest ready id first), cuts the
/// order into batches at every change of queue and adds one edge per pair of
/// batches joined by a dependency across queues.
[[nodiscard]] AsyncPlan PlanAsyncSubmission(const AsyncPlanGraph& graph);

/// The renderer's fixed eight-node frame graph: two graphics nodes, three
/// async-compute nodes after the first, then three graphics nodes that wait
/// for all of them.
[[nodiscard]] AsyncPlanGraph MakeFrameAsyncGraph();

}  // namespace kavo::rhi
