#include "engine/editor/visual_script_graph_index.h"

#include <algorithm>

#include "engine/editor/visual_script_graph.h"
#include "engine/editor/visual_script_node_kind.h"

namespace kavo::editor {

namespace {

constexpr std::uint64_t Key(std::uint32_t nodeId, std::uint32_t pin) {
    return (static_cast<std::uint64_t>(nodeId) << 32) | pin;
}

}  // namespace

VisualScriptGraphIndex::VisualScriptGraphIndex(const VisualScriptGraph& graph)
    : m_nodeCount(graph.nodes.size()), m_linkCount(graph.links.size()) {
    m_positions.reserve(graph.nodes.size());
    for (std::uint32_t p = 0; p < graph.nodes.size(); ++p) {
        m_positions.emplace(graph.nodes[p].id, p);  // the first node of an id wins
        if (graph.GetNodeKind(graph.nodes[p].id) == kTickEvent) {
            m_tickNodes.push_back(graph.nodes[p].id);
        }
    }
    for (const VisualScriptLink& link : graph.links) {
        m_targets[Key(link.fromNode, link.fromPin)].push_back(link.toNode);
        m_sources.emplace(Key(link.toNode, link.toPin), link.fromNode);  // the first link into a pin wins
    }
    m_linkedOutputStart.reserve(graph.nodes.size() + 1);
    for (const VisualScriptNode& node : graph.nodes) {
        m_linkedOutputStart.push_back(static_cast<std::uint32_t>(m_linkedOutputIndices.size()));
        for (std::uint32_t i = 0; i < node.outputs.size(); ++i) {
            if (node.outputs[i].id != 0 && m_targets.contains(Key(node.id, node.outputs[i].id))) {
                m_linkedOutputIndices.push_back(i);
            }
        }
    }
    m_linkedOutputStart.push_back(static_cast<std::uint32_t>(m_linkedOutputIndices.size()));
    FindDataCycle(graph);
}

std::optional<std::uint32_t> VisualScriptGraphIndex::FindNode(std::uint32_t nodeId) const {
    const auto it = m_positions.find(nodeId);
    return it == m_positions.end() ? std::nullopt : std::optional(it->second);
}

std::span<const std::uint32_t> VisualScriptGraphIndex::Targets(std::uint32_t nodeId, std::uint32_t outputPin) const {
    const auto it = m_targets.find(Key(nodeId, outputPin));
    return it == m_targets.end() ? std::span<const std::uint32_t>() : std::span<const std::uint32_t>(it->second);
}

std::optional<std::uint32_t> VisualScriptGraphIndex::Source(std::uint32_t nodeId, std::uint32_t inputPin) const {
    const auto it = m_sources.find(Key(nodeId, inputPin));
    return it == m_sources.end() ? std::nullopt : std::optional(it->second);
}

std::span<const std::uint32_t> VisualScriptGraphIndex::LinkedOutputs(std::uint32_t position) const {
    if (position + 1 >= m_linkedOutputStart.size()) {
        return {};
    }
    const std::uint32_t begin = m_linkedOutputStart[position];
    return std::span<const std::uint32_t>(m_linkedOutputIndices).subspan(begin, m_linkedOutputStart[position + 1] - begin);
}

void VisualScriptGraphIndex::FindDataCycle(const VisualScriptGraph& graph) {
    // Depth first over the data links that evaluation follows, without
    // recursion: a chain of thousands of nodes must not exhaust the stack.
    enum : std::uint8_t { Unseen, OnPath, Done };
    std::vector<std::uint8_t> state(graph.nodes.size(), Unseen);
    struct Step {
        std::uint32_t position;
        std::uint32_t nextInput;
    };
    std::vector<Step> path;
    // The position of the node that input `input` of the node at `position`
    // reads, when that node exists.
    const auto read = [&](std::uint32_t position, std::uint32_t input) -> std::optional<std::uint32_t> {
        const VisualScriptNode& node = graph.nodes[position];
        const auto source = Source(node.id, node.inputs[input].id);
        return source ? FindNode(*source) : std::nullopt;
    };
    for (std::uint32_t root = 0; root < graph.nodes.size() && !m_dataCycleNode; ++root) {
        if (state[root] != Unseen) {
            continue;
        }
        state[root] = OnPath;
        path.push_back({root, 0});
        while (!path.empty() && !m_dataCycleNode) {
            Step& step = path.back();
            const VisualScriptNode& node = graph.nodes[step.position];
            const std::uint32_t inputs = std::min<std::uint32_t>(
                VisualScriptDataInputCount(graph.GetNodeKind(node.id)), static_cast<std::uint32_t>(node.inputs.size()));
            if (step.nextInput >= inputs) {
                state[step.position] = Done;
                path.pop_back();
                continue;
            }
            const auto next = read(step.position, step.nextInput++);
            if (!next || state[*next] == Done) {
                continue;
            }
            if (state[*next] == OnPath) {
                m_dataCycleNode = graph.nodes[*next].id;
                break;
            }
            state[*next] = OnPath;
            path.push_back({*next, 0});
        }
        path.clear();
    }
}

}  // namespace kavo::editor
