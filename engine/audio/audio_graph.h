#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace kavo::audio {

/// One node of an audio graph: renders mono frames on request.
class AudioGraphNode {
public:
    virtual ~AudioGraphNode() = default;

    /// Writes `frameCount` floats to `output` at the given sample rate (Hz).
    virtual void Render(float* output, std::uint32_t frameCount, float sampleRate) = 0;
};

/// The engine-owned audio graph: its nodes and the one selected for the
/// audio engine's per-frame preview. Main thread only.
class AudioGraph {
public:
    /// Adds a node; returns its index.
    std::uint32_t AddNode(std::unique_ptr<AudioGraphNode> node);

    [[nodiscard]] const std::vector<std::unique_ptr<AudioGraphNode>>& GetNodes() const { return m_nodes; }

    /// The node the preview renders; -1 (or any index without a node) for none.
    void SetSelectedNode(std::int32_t index) { m_selected = index; }
    [[nodiscard]] std::int32_t GetSelectedNode() const { return m_selected; }

    /// The selected node, or null.
    [[nodiscard]] AudioGraphNode* FindSelectedNode() const;

private:
    std::vector<std::unique_ptr<AudioGraphNode>> m_nodes;
    std::int32_t m_selected = -1;
};

}  // namespace kavo::audio
