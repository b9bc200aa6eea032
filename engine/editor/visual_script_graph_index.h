#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace kavo::editor {

class VisualScriptGraph;

/// The lookups the runtime makes on every executed node, built once from a
/// graph's nodes and links so that none of them scans the graph: node ids to
/// positions, an output pin to the nodes it runs, an input pin to the node it
/// reads, the tick events, and whether data links form a cycle.
class VisualScriptGraphIndex {
public:
    explicit VisualScriptGraphIndex(const VisualScriptGraph& graph);

    /// The position in the node vector of the first node with this id.
    [[nodiscard]] std::optional<std::uint32_t> FindNode(std::uint32_t nodeId) const;
    /// The nodes that links from this output pin run, in link order.
    [[nodiscard]] std::span<const std::uint32_t> Targets(std::uint32_t nodeId, std::uint32_t outputPin) const;
    /// The node that the first link into this input pin reads, or none.
    [[nodiscard]] std::optional<std::uint32_t> Source(std::uint32_t nodeId, std::uint32_t inputPin) const;
    /// The indices of the outputs of the node at this position that run at
    /// least one node, ascending (a sequence node fires only these).
    [[nodiscard]] std::span<const std::uint32_t> LinkedOutputs(std::uint32_t position) const;
    /// The ids of the tick-event nodes, in node order (a repeated id repeats).
    [[nodiscard]] const std::vector<std::uint32_t>& TickNodes() const { return m_tickNodes; }
    /// A node on a cycle of data links (a data node that reads itself through
    /// its inputs), or none when the data links form no cycle.
    [[nodiscard]] std::optional<std::uint32_t> DataCycleNode() const { return m_dataCycleNode; }

    /// The node and link counts the index was built from: a graph that grew
    /// since needs a new index.
    [[nodiscard]] bool IsBuiltFrom(std::size_t nodes, std::size_t links) const {
        return nodes == m_nodeCount && links == m_linkCount;
    }

private:
    void FindDataCycle(const VisualScriptGraph& graph);

    std::size_t m_nodeCount = 0;
    std::size_t m_linkCount = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> m_positions;
    // Keyed by node id << 32 | pin id.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> m_targets;
    std::unordered_map<std::uint64_t, std::uint32_t> m_sources;
    // Per node position, a range of m_linkedOutputIndices.
    std::vector<std::uint32_t> m_linkedOutputStart;
    std::vector<std::uint32_t> m_linkedOutputIndices;
    std::vector<std::uint32_t> m_tickNodes;
    std::optional<std::uint32_t> m_dataCycleNode;
};

}  // namespace kavo::editor
