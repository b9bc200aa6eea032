#pragma once

#include <string>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/commands/render_graph.h"

namespace kavo::rhi::vulkan {

/// The two ways a full-screen pass reads what earlier passes left, imported
/// into `graph` as the state they really are in, paired with the pass's use.

/// A colour image the last pass drew into (colour-attachment layout and
/// write), read by this pass's fragment shader: the graph moves it to
/// shader-read-only behind the attachment writes.
[[nodiscard]] RGResourceAccess SampleDrawnColor(RenderGraph& graph, std::string name, VkImage image);

/// A depth image already in read-only layout from its fragment reads, read
/// by this pass's fragment shader as well: nothing needs to move.
[[nodiscard]] RGResourceAccess SampleReadOnlyDepth(RenderGraph& graph, std::string name, VkImage image);

}  // namespace kavo::rhi::vulkan
