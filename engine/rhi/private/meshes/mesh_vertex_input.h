#pragma once

#include <vector>

#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"

namespace kavo::rhi {

/// The 100-byte MeshVertex as pipelines read it from binding 0: position (0),
/// normal (1), texture coordinate (2), tangent (3), joint indices (4) and
/// joint weights (5). The scene pipelines add their own locations after these.
[[nodiscard]] std::vector<VertexAttributeDesc> MeshVertexAttributes();

/// Binding 0: one MeshVertex per vertex.
[[nodiscard]] VertexBindingDesc MeshVertexBinding();

}  // namespace kavo::rhi
