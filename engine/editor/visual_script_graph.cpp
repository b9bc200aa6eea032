#include "engine/editor/visual_script_graph.h"

#include "engine/core/hashing/fnv1a.h"

namespace kavo::editor {

std::size_t VisualScriptIdHash::operator()(std::uint32_t id) const noexcept {
    const char bytes[4] = {static_cast<char>(id & 0xFFu), static_cast<char>((id >> 8) & 0xFFu),
                           static_cast<char>((id >> 16) & 0xFFu), static_cast<char>((id >> 24) & 0xFFu)};
    return static_cast<std::size_t>(core::Fnv1a64(std::string_view(bytes, 4)));
}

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

std::string VisualScriptGraph::GetNodeText(std::uint32_t nodeId) const {
    const auto it = texts.find(nodeId);
    return it == texts.end() ? std::string() : it->second;
}

const VisualScriptNode* VisualScriptGraph::FindNode(std::uint32_t nodeId) const {
    for (const VisualScriptNode& node : nodes) {
        if (node.id == nodeId) {
            return &node;
        }
    }
    return nullptr;
}

}  // namespace kavo::editor
