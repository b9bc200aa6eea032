#include "engine/editor/visual_script_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/editor/visual_script_graph_file.h"

namespace kavo::editor {

using core::Log;
using core::LogLevel;

namespace {

using Value = VisualScriptValue;

// A loop bound from a float: NaN reads as 0 and the range is clamped first,
// so the conversion is always defined.
std::int64_t LoopBound(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    const double clamped = std::clamp(static_cast<double>(value),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int64_t>(clamped);
}

}  // namespace

std::int32_t VisualScriptRuntime::AddInstance(std::unique_ptr<VisualScriptGraph> graph) {
    auto instance = std::make_unique<VisualScriptInstance>();
    instance->graph = std::move(graph);
    m_instances.push_back(std::move(instance));
    return static_cast<std::int32_t>(m_instances.size() - 1);
}

VisualScriptInstance* VisualScriptRuntime::GetInstance(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_instances.size()) {
        return nullptr;
    }
    return m_instances[static_cast<std::size_t>(index)].get();
}

std::optional<std::int32_t> VisualScriptRuntime::FindOrLoadGraph(const std::string& path) {
    if (const auto it = m_slotByPath.find(path); it != m_slotByPath.end()) {
        return it->second;
    }
    if (m_failedPaths.contains(path)) {
        return std::nullopt;
    }
    std::unique_ptr<VisualScriptGraph> graph = LoadVisualScriptGraph(path);
    if (!graph) {
        m_failedPaths.insert(path);
        return std::nullopt;
    }
    const std::int32_t slot = AddInstance(std::move(graph));
    m_slotByPath.emplace(path, slot);
    return slot;
}

void VisualScriptRuntime::ExecuteNode(VisualScriptContext& context, const VisualScriptGraph& graph,
                                      std::uint32_t nodeId, core::World& world, EntityID entity, float step) {
    if (context.executedInEvent++ >= kEventBudget) {
        // Keep the counter pinned so a long-running event cannot wrap it.
        context.executedInEvent = kEventBudget;
        return;
    }
    const VisualScriptNode* node = graph.FindNode(nodeId);
    if (node == nullptr) {
        return;
    }
    // Data nodes read variables through the context of the running event.
    VisualScriptContext* const outer = m_current;
    m_current = &context;
    const Frame frame{context, graph, *node, world, entity, step};
    Act(frame);
    m_current = outer;
}

void VisualScriptRuntime::Act(const Frame& frame) {
    VisualScriptContext& context = frame.context;
    const VisualScriptGraph& graph = frame.graph;
    const VisualScriptNode* node = &frame.node;
    const std::uint32_t nodeId = node->id;
    core::World& world = frame.world;
    const EntityID entity = frame.entity;
    const float step = frame.step;
    switch (graph.GetNodeKind(nodeId)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
            FireOutput(frame, 0);
            break;
        case 6:
            FireOutput(frame, EvaluateInput(graph, nodeId, 1, world, entity).ToBool() ? 0 : 1);
            break;
        case 7:
            RunForLoop(frame);
            break;
        case 8:
            for (std::uint32_t i = 0; i < node->outputs.size(); ++i) {
                FireOutput(frame, i);
            }
            break;
        case 9:
            PrintLog(frame);
            FireOutput(frame, 0);
            break;
        case 10: {
            const glm::vec3 position = EvaluateInput(graph, nodeId, 1, world, entity).ToVec3();
            if (world.IsAlive(entity)) {
                if (Transform* transform = world.GetComponent<Transform>(entity)) {
                    transform->position = position;
                }
            }
            FireOutput(frame, 0);
            break;
        }
        case 12: {
            const glm::vec3 velocity = EvaluateInput(graph, nodeId, 1, world, entity).ToVec3();
            if (world.IsAlive(entity)) {
                if (Transform* transform = world.GetComponent<Transform>(entity)) {
                    transform->position += velocity * step;
                }
            }
            FireOutput(frame, 0);
            break;
        }
        case 14: {
            const EntityID spawned = world.CreateEntity();
            world.AddComponent(spawned, Transform{});
            Log(LogLevel::Info, "Scripting", "[VisualScript] Spawned entity {}", spawned.index);
            FireOutput(frame, 0);
            break;
        }
        case 15:
            if (world.IsAlive(entity)) {
                world.DestroyEntity(entity);
                Log(LogLevel::Info, "Scripting", "[VisualScript] Destroyed entity");
            }
            break;
        case 16:
            // Evaluated before the lookup: the input may itself read the variable.
            {
                Value value = EvaluateInput(graph, nodeId, 1, world, entity);
                context.variables[graph.GetNodeText(nodeId)] = std::move(value);
            }
            FireOutput(frame, 0);
            break;
        default:
            // Data nodes and unknown kinds do nothing when executed.
            break;
    }
}

void VisualScriptRuntime::FireOutput(const Frame& frame, std::uint32_t outputIndex) {
    if (outputIndex >= frame.node.outputs.size()) {
        return;
    }
    const std::uint32_t pin = frame.node.outputs[outputIndex].id;
    if (pin == 0) {
        return;
    }
    // By index: the graph is not changed while it runs, but a reference into
    // the vector would still be the wrong habit here.
    const std::vector<VisualScriptLink>& links = frame.graph.links;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].fromNode == frame.node.id && links[i].fromPin == pin) {
            ExecuteNode(frame.context, frame.graph, links[i].toNode, frame.world, frame.entity, frame.step);
        }
    }
}

void VisualScriptRuntime::RunForLoop(const Frame& frame) {
    const std::uint32_t id = frame.node.id;
    const std::int64_t start = LoopBound(EvaluateInput(frame.graph, id, 1, frame.world, frame.entity).ToFloat());
    const std::int64_t end = LoopBound(EvaluateInput(frame.graph, id, 2, frame.world, frame.entity).ToFloat());
    // An unlinked body spends no budget, so the iteration cap is what keeps a
    // huge range from stalling the fixed step.
    for (std::int64_t i = start; i < end && frame.context.executedInEvent <= kEventBudget - 1 &&
                                 frame.context.loopIterationsInEvent < kMaxLoopIterations;
         ++i) {
        ++frame.context.loopIterationsInEvent;
        frame.context.variables["Index"] = Value::MakeFloat(static_cast<float>(i));
        FireOutput(frame, 0);
    }
    FireOutput(frame, 1);
}

void VisualScriptRuntime::PrintLog(const Frame& frame) {
    const Value value = EvaluateInput(frame.graph, frame.node.id, 1, frame.world, frame.entity);
    if (value.tag == Value::String) {
        Log(LogLevel::Info, "Scripting", "[VisualScript] {}", value.s);
    } else {
        Log(LogLevel::Info, "Scripting", "[VisualScript] PrintLog: {}", value.ToFloat());
    }
}

const VisualScriptContext* VisualScriptRuntime::FindContext(const VisualScriptGraph& graph) const {
    for (const auto& instance : m_instances) {
        if (instance && instance->graph.get() == &graph) {
            return &instance->context;
        }
    }
    return nullptr;
}

VisualScriptValue VisualScriptRuntime::EvaluateNode(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                    core::World& world, EntityID entity) {
    return EvaluateNodeAt(graph, nodeId, world, entity, 0);
}

VisualScriptValue VisualScriptRuntime::EvaluateInput(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                     std::uint32_t inputIndex, core::World& world, EntityID entity) {
    return EvaluateInputAt(graph, nodeId, inputIndex, world, entity, 0);
}

VisualScriptValue VisualScriptRuntime::EvaluateInputAt(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                       std::uint32_t inputIndex, core::World& world, EntityID entity,
                                                       std::uint32_t depth) {
    const VisualScriptNode* node = graph.FindNode(nodeId);
    if (node == nullptr || inputIndex >= node->inputs.size()) {
        return Value::MakeFloat(0.0f);
    }
    const std::uint32_t pin = node->inputs[inputIndex].id;
    for (const VisualScriptLink& link : graph.links) {
        if (link.toNode == nodeId && link.toPin == pin) {
            // A data cycle would recurse without end; past the depth limit the
            // input reads as unlinked.
            if (depth >= kMaxEvaluationDepth) {
                return Value::MakeFloat(0.0f);
            }
            return EvaluateNodeAt(graph, link.fromNode, world, entity, depth + 1);
        }
    }
    return Value::MakeFloat(0.0f);
}

VisualScriptValue VisualScriptRuntime::EvaluateNodeAt(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                      core::World& world, EntityID entity, std::uint32_t depth) {
    const auto input = [&](std::uint32_t index) {
        return EvaluateInputAt(graph, nodeId, index, world, entity, depth);
    };
    // Both inputs are always evaluated, first 0 then 1.
    const auto pair = [&]() {
        const float a = input(0).ToFloat();
        const float b = input(1).ToFloat();
        return std::pair<float, float>(a, b);
    };
    switch (graph.GetNodeKind(nodeId)) {
        case 11:
            if (world.IsAlive(entity)) {
                if (const Transform* transform = world.GetComponent<Transform>(entity)) {
                    return Value::MakeVec3(transform->position);
                }
            }
            return Value::MakeVec3(glm::vec3(0.0f));
        case 17: {
            const VisualScriptContext* context = m_current != nullptr ? m_current : FindContext(graph);
            if (context != nullptr) {
                const auto it = context->variables.find(graph.GetNodeText(nodeId));
                if (it != context->variables.end()) {
                    return it->second;
                }
            }
            return Value::MakeFloat(0.0f);
        }
        case 18: {
            const auto [a, b] = pair();
            return Value::MakeFloat(a + b);
        }
        case 19: {
            const auto [a, b] = pair();
            return Value::MakeFloat(a - b);
        }
        case 20: {
            const auto [a, b] = pair();
            return Value::MakeFloat(a * b);
        }
        case 21: {
            const auto [a, b] = pair();
            return Value::MakeFloat(b == 0.0f ? 0.0f : a / b);
        }
        case 25: {
            const auto [low, high] = pair();
            // The C library's rand reaches 32767 on some platforms and 2^31 - 1
            // on others; its low 15 bits keep the draw inside [min, max] on all.
            const float r = static_cast<float>(std::rand() & 0x7FFF);
            return Value::MakeFloat(r / 32767.0f * (high - low) + low);
        }
        case 26: {
            const auto [a, b] = pair();
            return Value::MakeBool(a > b);
        }
        case 27: {
            const auto [a, b] = pair();
            return Value::MakeBool(a < b);
        }
        case 28: {
            const auto [a, b] = pair();
            return Value::MakeBool(std::fabs(a - b) < 0.0001f);
        }
        case 29: {
            const bool a = input(0).ToBool();
            const bool b = input(1).ToBool();
            return Value::MakeBool(a && b);
        }
        case 30: {
            const bool a = input(0).ToBool();
            const bool b = input(1).ToBool();
            return Value::MakeBool(a || b);
        }
        case 31:
            return Value::MakeBool(!input(0).ToBool());
        case 32:
            return graph.FindConstant(nodeId).value_or(Value::MakeFloat(0.0f));
        case 33:
            return graph.FindConstant(nodeId).value_or(Value::MakeBool(false));
        case 34:
            return graph.FindConstant(nodeId).value_or(Value::MakeVec3(glm::vec3(0.0f)));
        case 35:
            return graph.FindConstant(nodeId).value_or(Value::MakeString(""));
        default:
            return Value::MakeFloat(0.0f);
    }
}

}  // namespace kavo::editor
