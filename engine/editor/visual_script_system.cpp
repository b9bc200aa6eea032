#include "engine/editor/visual_script_system.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/ecs/world.h"
#include "engine/editor/visual_script_graph_index.h"
#include "engine/editor/visual_script_runtime.h"

namespace kavo::editor::visual_script_system {

namespace {

struct Row {
    EntityID entity;
    std::int32_t graphIndex = -1;
};

// Gives each row that names a graph file the slot of that file; a path is
// read once, and a path that failed is not read again.
void BindGraphFiles(core::World& world, VisualScriptRuntime& runtime) {
    world.ForEach<core::VisualScriptComponent>([&runtime](core::VisualScriptComponent& component) {
        const std::size_t length = strnlen(component.graph, sizeof(component.graph));
        if (length == 0) {
            return;
        }
        if (const auto slot = runtime.FindOrLoadGraph(std::string(component.graph, length))) {
            component.graphIndex = *slot;
        }
    });
}

void Tick(VisualScriptRuntime& runtime, core::World& world, double dt) {
    runtime.BeginStep();
    BindGraphFiles(world, runtime);
    // Spawn and destroy nodes change the archetypes, so the rows are taken
    // before any graph runs.
    std::vector<Row> rows;
    world.ForEach<core::VisualScriptComponent>([&](EntityID id, core::VisualScriptComponent& component) {
        if (component.enabled && component.graphIndex >= 0 &&
            static_cast<std::size_t>(component.graphIndex) < runtime.GetInstanceCount()) {
            rows.push_back({id, component.graphIndex});
        }
    });
    const float step = static_cast<float>(dt);
    for (const Row& row : rows) {
        // A step that reached one of its limits runs nothing more.
        if (runtime.GetStepWork().stopped) {
            break;
        }
        // An earlier graph of this step may have destroyed the entity.
        if (!world.IsAlive(row.entity)) {
            continue;
        }
        VisualScriptInstance* instance = runtime.GetInstance(row.graphIndex);
        if (instance == nullptr || !instance->graph) {
            continue;
        }
        const VisualScriptGraph& graph = *instance->graph;
        for (const std::uint32_t id : graph.GetIndex().TickNodes()) {
            if (runtime.GetStepWork().stopped) {
                break;
            }
            instance->context.executedInEvent = 0;
            instance->context.loopIterationsInEvent = 0;
            runtime.ExecuteNode(instance->context, graph, id, world, row.entity, step);
        }
    }
}

}  // namespace

core::SystemDescriptor MakeSystem(VisualScriptRuntime& runtime) {
    core::SystemDescriptor descriptor;
    descriptor.name = "VisualScriptUpdate";
    descriptor.phase = 1;
    descriptor.order = 80;
    descriptor.tick = [runtime = &runtime](core::World& world, double dt) { Tick(*runtime, world, dt); };
    return descriptor;
}

}  // namespace kavo::editor::visual_script_system
