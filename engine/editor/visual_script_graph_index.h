#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/editor/visual_script_value.h"

namespace kavo::editor {

class VisualScriptGraph;

/// The lookups the runtime makes on every executed and evaluated node,
/// resolved once from a graph's nodes, links and tables so that running the
/// graph neither scans it nor hashes: nodes by position in the node vector,
/// each input's source, each output's targets in link order, the tick events,
/// and whether data links form a cycle.
class VisualScriptGraphIndex {
public:
    /// A position that names no node.
    static constexpr std::uint32_t kNoNode = 0xFFFFFFFFu;

    /// What an input reads: the first link into its pin names the source.
    struct Input {
        bool linked = false;
        std::uint32_t sourceId = 0;
        std::uint32_t sourcePosition = kNoNode;  // kNoNode when no node has the id
    };
    /// A node that a link from an output runs.
    struct Target {
        std::uint32_t id = 0;
        std::uint32_t position = kNoNode;
    };
    /// An output that runs at least one node, with those nodes in link order.
    struct LinkedOutput {
        std::uint32_t output = 0;
        std::span<const Target> targets;
    };

    explicit VisualScriptGraphIndex(const VisualScriptGraph& graph);
    VisualScriptGraphIndex(const VisualScriptGraphIndex&) = delete;
    VisualScriptGraphIndex& operator=(const VisualScriptGraphIndex&) = delete;

    /// The position of the first node with this id.
    [[nodiscard]] std::optional<std::uint32_t> FindNode(std::uint32_t nodeId) const;
    /// The kind, constant (null when none) and text ("" when none) of the
    /// node at a position.
    [[nodiscard]] std::uint8_t Kind(std::uint32_t position) const { return m_nodes[position].kind; }
    [[nodiscard]] const VisualScriptValue* Constant(std::uint32_t position) const { return m_nodes[position].constant; }
    [[nodiscard]] const std::string& Text(std::uint32_t position) const;
    /// What input `inputIndex` of the node at a position reads.
    [[nodiscard]] Input GetInput(std::uint32_t position, std::uint32_t inputIndex) const;
    /// The outputs of the node at a position that run nodes, ascending; an
    /// output whose pin id is 0 is never among them.
    [[nodiscard]] std::span<const LinkedOutput> LinkedOutputs(std::uint32_t position) const;
    /// The nodes output `outputIndex` of the node at a position runs.
    [[nodiscard]] std::span<const Target> Targets(std::uint32_t position, std::uint32_t outputIndex) const;
    /// The ids of the tick-event nodes, in node order (a repeated id repeats).
    [[nodiscard]] const std::vector<std::uint32_t>& TickNodes() const { return m_tickNodes; }
    /// A node on a cycle of data links (a data node that reads itself through
    /// its inputs), or none when the data links form no cycle.
    [[nodiscard]] std::optional<std::uint32_t> DataCycleNode() const { return m_dataCycleNode; }

    /// Whether the graph still has the counts of nodes, links, kinds,
    /// constants and texts the index was built from (it holds pointers into
    /// the tables): a graph that gained or lost entries needs a new index.
    [[nodiscard]] bool IsBuiltFrom(const VisualScriptGraph& graph) const;

private:
    struct NodeEntry {
        std::uint8_t kind = 0;
        const VisualScriptValue* constant = nullptr;  // into the graph's table
        const std::string* text = nullptr;            // into the graph's table
        std::uint32_t inputsBegin = 0;                // into m_inputs
        std::uint32_t outputsBegin = 0;               // into m_linkedOutputs
    };

    void FindDataCycle(const VisualScriptGraph& graph);

    // nodes, links, kinds, constants, texts
    std::size_t m_counts[5] = {};
    std::unordered_map<std::uint32_t, std::uint32_t> m_positions;
    // One more entry than nodes, so that a node's ranges end where the next
    // one's begin.
    std::vector<NodeEntry> m_nodes;
    std::vector<Input> m_inputs;
    std::vector<LinkedOutput> m_linkedOutputs;
    // Targets by output pin (node id << 32 | pin id); outputs that share a pin
    // share its vector.
    std::unordered_map<std::uint64_t, std::vector<Target>> m_targets;
    std::vector<std::uint32_t> m_tickNodes;
    std::optional<std::uint32_t> m_dataCycleNode;
};

}  // namespace kavo::editor
