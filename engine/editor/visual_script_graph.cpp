/*
 * Answers lookups on a graph by node id. Kind, constant and text come straight from the graph's
 * hash tables, while a node is found through an index of positions that GetIndex builds when first
 * asked and checks again on every call.
 */
#include "engine/editor/visual_script_graph.h"

#include "engine/core/hashing/fnv1a.h"
#include "engine/editor/visual_script_graph_index.h"

namespace kavo::editor {

std::size_t VisualScriptIdHash::operator()(std::uint32_t id) const noexcept {
    const char bytes[4] = {static_cast<char>(id & 0xFFu), static_cast<char>((id >> 8) & 0xFFu),
                           static_cast<char>((id >> 16) & 0xFFu), static_cast<char>((id >> 24) & 0xFFu)};
    return static_cast<std::size_t>(core::Fnv1a64(std::string_view(bytes, 4)));
}

// Defined here, where the index type is complete: the unique_ptr member needs that to delete it.
VisualScriptGraph::VisualScriptGraph() = default;
VisualScriptGraph::~VisualScriptGraph() = default;

std::uint8_t VisualScriptGraph::GetNodeKind(std::uint32_t nodeId) const {
    const auto it = nodeKinds.find(nodeId);
    return it == nodeKinds.end() ? kDefaultKind : it->second;
}

std::optional<VisualScriptValue> VisualScriptGraph::FindConstant(std::uint32_t nodeId) const {
    const auto it = constants.find(nodeId);
    if (it == constants.end()) {
        return std::nullopt;
    }
    return it->second;
}

const std::string& VisualScriptGraph::GetNodeText(std::uint32_t nodeId) const {
    // Static, so the reference returned for a node without text stays valid after the call.
    static const std::string kNone;
    const auto it = texts.find(nodeId);
    return it == texts.end() ? kNone : it->second;
}

const VisualScriptNode* VisualScriptGraph::FindNode(std::uint32_t nodeId) const {
    const auto position = GetIndex().FindNode(nodeId);
    return position ? &nodes[*position] : nullptr;
}

const VisualScriptGraphIndex& VisualScriptGraph::GetIndex() const {
    // Replacing the index ends references to the old one.
    if (!m_index || !m_index->IsBuiltFrom(*this)) {
        m_index = std::make_unique<VisualScriptGraphIndex>(*this);
    }
    return *m_index;
}

}  // namespace kavo::editor
