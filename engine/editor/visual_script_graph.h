#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/editor/visual_script_value.h"

namespace kavo::editor {

class VisualScriptGraphIndex;

/// One pin of a node; an output pin with id 0 is never followed.
struct VisualScriptPin {
    std::uint32_t id = 0;
};

/// One node: its id and its pins, addressed by index in these vectors.
struct VisualScriptNode {
    std::uint32_t id = 0;
    std::vector<VisualScriptPin> inputs;
    std::vector<VisualScriptPin> outputs;
};

/// A link from an output pin of one node to an input pin of another; flow
/// links and data links alike.
struct VisualScriptLink {
    std::uint32_t fromNode = 0;
    std::uint32_t fromPin = 0;
    std::uint32_t toNode = 0;
    std::uint32_t toPin = 0;
};

/// Hashes a u32 key with 64-bit FNV-1a over its four bytes (little-endian).
struct VisualScriptIdHash {
    [[nodiscard]] std::size_t operator()(std::uint32_t id) const noexcept;
};

/// A node graph: nodes and links in authoring order, plus the per-node kind,
/// constant and text tables the runtime reads. Built first, then run: entries
/// added to or removed from a graph that has run are seen, but an entry
/// changed in place (a link's ends, a node's pins) is not.
class VisualScriptGraph {
public:
    /// The kind a node without an entry counts as (float constant).
    static constexpr std::uint8_t kDefaultKind = 32;

    VisualScriptGraph();
    virtual ~VisualScriptGraph();
    VisualScriptGraph(const VisualScriptGraph&) = delete;
    VisualScriptGraph& operator=(const VisualScriptGraph&) = delete;

    /// The node's kind, or kDefaultKind when it has none.
    [[nodiscard]] std::uint8_t GetNodeKind(std::uint32_t nodeId) const;
    /// The node's constant, or none.
    [[nodiscard]] std::optional<VisualScriptValue> FindConstant(std::uint32_t nodeId) const;
    /// The node's text (a variable name, a label), or "" when it has none.
    [[nodiscard]] const std::string& GetNodeText(std::uint32_t nodeId) const;
    /// The node with this id, or null; the first one when ids repeat.
    [[nodiscard]] const VisualScriptNode* FindNode(std::uint32_t nodeId) const;
    /// The lookups by node and pin; built on first use, and again when nodes,
    /// links or table entries were added or removed since.
    [[nodiscard]] const VisualScriptGraphIndex& GetIndex() const;

    /// What log lines call the graph (its file); may be empty.
    std::string name;

    std::vector<VisualScriptNode> nodes;
    std::vector<VisualScriptLink> links;
    std::unordered_map<std::uint32_t, std::uint8_t, VisualScriptIdHash> nodeKinds;
    std::unordered_map<std::uint32_t, VisualScriptValue, VisualScriptIdHash> constants;
    std::unordered_map<std::uint32_t, std::string, VisualScriptIdHash> texts;

private:
    mutable std::unique_ptr<VisualScriptGraphIndex> m_index;
};

}  // namespace kavo::editor
