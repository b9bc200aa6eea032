/*
 * Keeps nodes in an owning vector where a node's index is its position; a selection is stored
 * unchecked and only tested against the vector on lookup.
 */
#include "engine/audio/audio_graph.h"

namespace kavo::audio {

std::uint32_t AudioGraph::AddNode(std::unique_ptr<AudioGraphNode> node) {
    m_nodes.push_back(std::move(node));
    return static_cast<std::uint32_t>(m_nodes.size() - 1);
}

AudioGraphNode* AudioGraph::FindSelectedNode() const {
    if (m_selected < 0 || static_cast<std::size_t>(m_selected) >= m_nodes.size()) {
        return nullptr;
    }
    return m_nodes[static_cast<std::size_t>(m_selected)].get();
}

}  // namespace kavo::audio
