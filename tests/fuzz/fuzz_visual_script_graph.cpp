// Fuzz target: a visual-script graph file (".kavograph") from outside is read
// and, when accepted, its tick events run once for one entity.
// Any crash, sanitizer report, hang or huge allocation is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/editor/visual_script_graph_file.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/editor/visual_script_system.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto graph = kavo::editor::ParseVisualScriptGraph(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.kavograph");
    if (!graph) {
        return 0;
    }
    kavo::core::World world;
    kavo::editor::VisualScriptRuntime runtime;
    kavo::core::VisualScriptComponent component;
    component.graphIndex = runtime.AddInstance(std::move(graph));
    const kavo::EntityID id = world.CreateEntity();
    world.AddComponent(id, kavo::Transform{});
    world.AddComponent(id, component);
    kavo::editor::visual_script_system::MakeSystem(runtime).tick(world, 1.0 / 60.0);
    return 0;
}
