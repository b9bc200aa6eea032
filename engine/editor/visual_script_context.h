#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/core/hashing/fnv1a.h"
#include "engine/editor/visual_script_value.h"

namespace kavo::editor {

/// The run-time state of one graph slot: its variables (shared by every
/// entity that runs the slot, kept across steps) and the work done in the
/// current event: nodes executed and loop iterations run.
struct VisualScriptContext {
    std::unordered_map<std::string, VisualScriptValue, core::Fnv1a64Hash> variables;
    std::uint32_t executedInEvent = 0;
    /// For-loop iterations run in the current event, by all loop nodes.
    std::uint32_t loopIterationsInEvent = 0;
};

}  // namespace kavo::editor
