/*
 * Turns a dependency graph of GPU work into batches per queue and the semaphore edges between
 * them. The planner first maps ids to indices and counts unmet dependencies, then orders the
 * nodes, cuts that order into batches and finally derives the edges, which need every node's batch
 * to be known. Internally nodes are handled by index; the finished batches name them by id.
 */
#include "engine/rhi/private/skinning/async_plan.h"

#include <algorithm>
#include <unordered_map>

namespace kavo::rhi {

std::uint32_t AsyncPlanGraph::AddNode(std::uint8_t kind, AsyncPlanQueue queue, std::vector<std::uint32_t> dependsOn) {
    const std::uint32_t id = nextId++;
    nodes.push_back({id, kind, queue, std::move(dependsOn)});
    return id;
}

AsyncPlan PlanAsyncSubmission(const AsyncPlanGraph& graph) {
    const std::size_t count = graph.nodes.size();
    std::unordered_map<std::uint32_t, std::size_t> position;
    for (std::size_t i = 0; i < count; ++i) {
        position[graph.nodes[i].id] = i;
    }
    std::vector<std::uint32_t> unresolved(count, 0);
    std::vector<std::vector<std::size_t>> dependents(count);
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::uint32_t dependency : graph.nodes[i].dependsOn) {
            const auto found = position.find(dependency);
            if (found == position.end()) {
                return {};
            }
            // A dependency listed twice is counted twice and also recorded twice below, so the
            // count still reaches zero.
            ++unresolved[i];
            dependents[found->second].push_back(i);
        }
    }

    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < count; ++i) {
        if (unresolved[i] == 0) {
            ready.push_back(i);
        }
    }
    std::vector<std::size_t> order;
    while (!ready.empty()) {
        // Sorting on every round makes the order depend on ids alone, not on when a node became
        // ready.
        std::sort(ready.begin(), ready.end(),
                  [&graph](std::size_t a, std::size_t b) { return graph.nodes[a].id < graph.nodes[b].id; });
        const std::size_t next = ready.front();
        ready.erase(ready.begin());
        order.push_back(next);
        for (const std::size_t dependent : dependents[next]) {
            if (--unresolved[dependent] == 0) {
                ready.push_back(dependent);
            }
        }
    }
    // Nodes on a cycle, or behind one, never drop to zero unmet dependencies and so are missing
    // from the order.
    if (order.size() != count) {
        return {};  // a cycle
    }

    AsyncPlan plan;
    std::vector<std::uint32_t> batchOf(count, 0);
    for (const std::size_t node : order) {
        const AsyncPlanQueue queue = graph.nodes[node].queue;
        if (plan.batches.empty() || plan.batches.back().queue != queue) {
            plan.batches.push_back({queue, {}});
        }
        plan.batches.back().nodes.push_back(graph.nodes[node].id);
        batchOf[node] = static_cast<std::uint32_t>(plan.batches.size() - 1);
    }
    // Same-queue dependencies are ordered by the queue itself.
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::uint32_t dependency : graph.nodes[i].dependsOn) {
            const std::uint32_t from = batchOf[position[dependency]];
            const std::uint32_t to = batchOf[i];
            if (from == to || plan.batches[from].queue == plan.batches[to].queue) {
                continue;
            }
            const AsyncPlanEdge edge{from, to};
            // Several nodes can join the same two batches; one semaphore is enough for the pair.
            if (std::find(plan.edges.begin(), plan.edges.end(), edge) == plan.edges.end()) {
                plan.edges.push_back(edge);
            }
        }
    }
    return plan;
}

// Ids run from 0 to 7 although the kinds skip 5, so the join of kind 6 has id 5. Planned, this
// gives the batches {0, 1}, {2, 3, 4} and {5, 6, 7} with the edges 0 to 1 and 1 to 2; the join's
// wait on graphicsWork needs no edge, as both run on the graphics queue.
AsyncPlanGraph MakeFrameAsyncGraph() {
    constexpr AsyncPlanQueue kGraphics = AsyncPlanQueue::Graphics;
    constexpr AsyncPlanQueue kAsync = AsyncPlanQueue::AsyncCompute;
    AsyncPlanGraph graph;
    const std::uint32_t start = graph.AddNode(0, kGraphics, {});
    const std::uint32_t graphicsWork = graph.AddNode(1, kGraphics, {start});
    const std::uint32_t compute2 = graph.AddNode(2, kAsync, {start});
    const std::uint32_t compute3 = graph.AddNode(3, kAsync, {start});
    const std::uint32_t compute4 = graph.AddNode(4, kAsync, {start});
    const std::uint32_t join = graph.AddNode(6, kGraphics, {graphicsWork, compute2, compute3, compute4});
    const std::uint32_t after = graph.AddNode(7, kGraphics, {join});
    (void)graph.AddNode(8, kGraphics, {after});
    return graph;
}

}  // namespace kavo::rhi
