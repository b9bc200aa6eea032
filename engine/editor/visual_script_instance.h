#pragma once

#include <memory>

#include "engine/editor/visual_script_context.h"
#include "engine/editor/visual_script_graph.h"

namespace kavo::editor {

/// One runtime slot: an owned graph and its context.
struct VisualScriptInstance {
    std::unique_ptr<VisualScriptGraph> graph;
    VisualScriptContext context;
};

}  // namespace kavo::editor
