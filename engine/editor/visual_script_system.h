#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::editor {

class VisualScriptRuntime;

namespace visual_script_system {

/// "VisualScriptUpdate" (phase 1, order 80): every fixed step, loads the graph
/// files that VisualScriptComponents name (once per path), then runs every
/// tick-event node of each enabled entity's graph. Keeps a pointer to the
/// runtime, which must outlive the world's use of the system.
[[nodiscard]] core::SystemDescriptor MakeSystem(VisualScriptRuntime& runtime);

}  // namespace visual_script_system
}  // namespace kavo::editor
