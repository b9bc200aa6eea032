/*
 * Flattens a graph into arrays addressed by node position, so that following a link needs no
 * search through the link list. The constructor maps ids to positions, groups the links by pin,
 * lays out the inputs and linked outputs of each node one after another, and last looks for a
 * cycle among the data links. The accessors then read slices of those arrays. Entries point into
 * the graph's constant and text tables, so the graph must outlive the index.
 */
#include "engine/editor/visual_script_graph_index.h"

#include <algorithm>
#include <iterator>

#include "engine/editor/visual_script_graph.h"
#include "engine/editor/visual_script_node_kind.h"

namespace kavo::editor {

namespace {

// The constructor and IsBuiltFrom both compare through this order of counts, so a table added to
// the graph needs a slot here too.
void CountsOf(const VisualScriptGraph& graph, std::size_t (&counts)[5]) {
    counts[0] = graph.nodes.size();
    counts[1] = graph.links.size();
    counts[2] = graph.nodeKinds.size();
    counts[3] = graph.constants.size();
    counts[4] = graph.texts.size();
}

// Node in the high half, pin in the low half, so no two pairs share a key: node 2, pin 5 gives
// 0x0000000200000005. The cast comes before the shift because a 32-bit value cannot be shifted by
// 32.
constexpr std::uint64_t Key(std::uint32_t nodeId, std::uint32_t pin) {
    return (static_cast<std::uint64_t>(nodeId) << 32) | pin;
}

}  // namespace

VisualScriptGraphIndex::VisualScriptGraphIndex(const VisualScriptGraph& graph) {
    CountsOf(graph, m_counts);
    const auto count = static_cast<std::uint32_t>(graph.nodes.size());
    m_positions.reserve(count);
    for (std::uint32_t p = 0; p < count; ++p) {
        m_positions.emplace(graph.nodes[p].id, p);  // the first node of an id wins
    }
    // Usable only once all positions are in, since a link may name any node in the list; an id
    // without a node gives kNoNode.
    const auto position = [this](std::uint32_t nodeId) { return FindNode(nodeId).value_or(kNoNode); };
    std::unordered_map<std::uint64_t, std::uint32_t> sources;
    for (const VisualScriptLink& link : graph.links) {
        m_targets[Key(link.fromNode, link.fromPin)].push_back({link.toNode, position(link.toNode)});
        sources.emplace(Key(link.toNode, link.toPin), link.fromNode);  // the first link into a pin wins
    }
    m_nodes.reserve(count + 1);
    for (const VisualScriptNode& node : graph.nodes) {
        NodeEntry entry;
        entry.kind = graph.GetNodeKind(node.id);
        if (const auto it = graph.constants.find(node.id); it != graph.constants.end()) {
            entry.constant = &it->second;
        }
        if (const auto it = graph.texts.find(node.id); it != graph.texts.end()) {
            entry.text = &it->second;
        }
        // Taken before this node's pins are appended. A node's slice ends where the next one
        // begins: nodes with 2, 0 and 3 inputs begin at 0, 2 and 2, and the closing entry holds 5.
        entry.inputsBegin = static_cast<std::uint32_t>(m_inputs.size());
        entry.outputsBegin = static_cast<std::uint32_t>(m_linkedOutputs.size());
        m_nodes.push_back(entry);
        for (const VisualScriptPin& pin : node.inputs) {
            Input input;
            if (const auto it = sources.find(Key(node.id, pin.id)); it != sources.end()) {
                input = {true, it->second, position(it->second)};
            }
            // Unlinked inputs are stored too, so that an input's index is its offset in the slice.
            m_inputs.push_back(input);
        }
        // Only linked outputs are stored, each with its own index. They go in ascending, which the
        // binary search in Targets relies on.
        for (std::uint32_t i = 0; i < node.outputs.size(); ++i) {
            if (node.outputs[i].id == 0) {
                continue;
            }
            if (const auto it = m_targets.find(Key(node.id, node.outputs[i].id)); it != m_targets.end()) {
                m_linkedOutputs.push_back({i, it->second});
            }
        }
        if (entry.kind == kTickEvent) {
            m_tickNodes.push_back(node.id);
        }
    }
    // The closing entry gives the last node an end to its slices; FindDataCycle reads it, so it
    // must be in place first.
    NodeEntry end;
    end.inputsBegin = static_cast<std::uint32_t>(m_inputs.size());
    end.outputsBegin = static_cast<std::uint32_t>(m_linkedOutputs.size());
    m_nodes.push_back(end);
    FindDataCycle(graph);
}

bool VisualScriptGraphIndex::IsBuiltFrom(const VisualScriptGraph& graph) const {
    std::size_t counts[5];
    CountsOf(graph, counts);
    return std::equal(std::begin(counts), std::end(counts), std::begin(m_counts));
}

std::optional<std::uint32_t> VisualScriptGraphIndex::FindNode(std::uint32_t nodeId) const {
    const auto it = m_positions.find(nodeId);
    return it == m_positions.end() ? std::nullopt : std::optional(it->second);
}

const std::string& VisualScriptGraphIndex::Text(std::uint32_t position) const {
    static const std::string kNone;
    const std::string* text = m_nodes[position].text;
    return text != nullptr ? *text : kNone;
}

// `position` must be that of a node, as it is not checked; an index past the node's inputs gives a
// default Input.
VisualScriptGraphIndex::Input VisualScriptGraphIndex::GetInput(std::uint32_t position, std::uint32_t inputIndex) const {
    const std::uint32_t begin = m_nodes[position].inputsBegin;
    if (inputIndex >= m_nodes[position + 1].inputsBegin - begin) {
        return {};
    }
    return m_inputs[begin + inputIndex];
}

std::span<const VisualScriptGraphIndex::LinkedOutput> VisualScriptGraphIndex::LinkedOutputs(
    std::uint32_t position) const {
    if (position + 1 >= m_nodes.size()) {
        return {};
    }
    const std::uint32_t begin = m_nodes[position].outputsBegin;
    return std::span<const LinkedOutput>(m_linkedOutputs).subspan(begin, m_nodes[position + 1].outputsBegin - begin);
}

std::span<const VisualScriptGraphIndex::Target> VisualScriptGraphIndex::Targets(std::uint32_t position,
                                                                                std::uint32_t outputIndex) const {
    const std::span<const LinkedOutput> outputs = LinkedOutputs(position);
    // Finds the first linked output not below the index asked for, which may be a later one: with
    // outputs 0 and 3 linked, asking for 2 lands on 3, and the comparison below turns that into an
    // empty span.
    const auto it = std::lower_bound(outputs.begin(), outputs.end(), outputIndex,
                                     [](const LinkedOutput& linked, std::uint32_t i) { return linked.output < i; });
    return it != outputs.end() && it->output == outputIndex ? it->targets : std::span<const Target>();
}

void VisualScriptGraphIndex::FindDataCycle(const VisualScriptGraph& graph) {
    // Depth first over the data links that evaluation follows, without
    // recursion: a chain of thousands of nodes must not exhaust the stack.
    enum : std::uint8_t { Unseen, OnPath, Done };
    // OnPath marks nodes whose inputs are still being followed, Done those finished without a
    // cycle. Each node is entered at most once, so two nodes reading the same source are no cycle.
    std::vector<std::uint8_t> state(graph.nodes.size(), Unseen);
    struct Step {
        std::uint32_t position;
        std::uint32_t nextInput;
    };
    std::vector<Step> path;
    for (std::uint32_t root = 0; root < graph.nodes.size() && !m_dataCycleNode; ++root) {
        if (state[root] != Unseen) {
            continue;
        }
        state[root] = OnPath;
        path.push_back({root, 0});
        while (!path.empty() && !m_dataCycleNode) {
            Step& step = path.back();
            // Follows only as many leading inputs as the kind reads as data, and no more than the
            // node has pins.
            const std::uint32_t inputs = std::min<std::uint32_t>(
                VisualScriptDataInputCount(Kind(step.position)),
                m_nodes[step.position + 1].inputsBegin - m_nodes[step.position].inputsBegin);
            if (step.nextInput >= inputs) {
                state[step.position] = Done;
                path.pop_back();
                continue;
            }
            // Advanced before the source is pushed, so this node resumes at its next input. The
            // push may move the path's storage, so `step` must not be used after it.
            const std::uint32_t next = GetInput(step.position, step.nextInput++).sourcePosition;
            if (next == kNoNode || state[next] == Done) {
                continue;
            }
            // Reached a node that is still being followed: if A reads B and B reads A, starting at
            // A ends here with A's id. The search stops at this first cycle.
            if (state[next] == OnPath) {
                m_dataCycleNode = graph.nodes[next].id;
                break;
            }
            state[next] = OnPath;
            path.push_back({next, 0});
        }
        path.clear();
    }
}

}  // namespace kavo::editor
