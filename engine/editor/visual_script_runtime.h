#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/ecs/entity_id.h"
#include "engine/editor/visual_script_instance.h"

namespace kavo::core {
class World;
}

namespace kavo::editor {

/// Holds the visual-script graphs in slots and executes them: flow nodes by
/// ExecuteNode, data nodes by EvaluateNode. Owned by the engine.
class VisualScriptRuntime {
public:
    /// Nodes one started event may execute; cuts off flow cycles.
    static constexpr std::uint32_t kEventBudget = 256;
    /// Data links one evaluation follows before an input reads as float 0;
    /// cuts off data cycles.
    static constexpr std::uint32_t kMaxEvaluationDepth = 64;
    /// Iterations one execution of a for-loop node runs at most, and all the
    /// loops of one started event together (loops nested in loop bodies would
    /// otherwise multiply the cap by the node budget).
    static constexpr std::uint32_t kMaxLoopIterations = 65536;

    /// Adds a slot owning the graph, with an empty context; returns its index.
    std::int32_t AddInstance(std::unique_ptr<VisualScriptGraph> graph);
    /// The number of slots (null ones included).
    [[nodiscard]] std::size_t GetInstanceCount() const { return m_instances.size(); }
    /// The slot, or null when the index is out of range or the slot is empty.
    [[nodiscard]] VisualScriptInstance* GetInstance(std::int32_t index);

    /// The slot of a graph file (a content path): loaded on first request,
    /// shared by later ones; none when it failed to load, now or before (a
    /// failed path is logged once and not read again).
    [[nodiscard]] std::optional<std::int32_t> FindOrLoadGraph(const std::string& path);

    /// Executes one node for the entity (flow), spending the context's budget.
    void ExecuteNode(VisualScriptContext& context, const VisualScriptGraph& graph, std::uint32_t nodeId,
                     core::World& world, EntityID entity, float step);
    /// The value of a data node.
    [[nodiscard]] VisualScriptValue EvaluateNode(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                 core::World& world, EntityID entity);
    /// The value reaching a node's input: its first linked source, else float 0.
    [[nodiscard]] VisualScriptValue EvaluateInput(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                  std::uint32_t inputIndex, core::World& world, EntityID entity);

private:
    // What one ExecuteNode call acts on, handed down to FireOutput.
    struct Frame {
        VisualScriptContext& context;
        const VisualScriptGraph& graph;
        const VisualScriptNode& node;
        core::World& world;
        EntityID entity;
        float step;
    };

    // Acts on one node by its kind (the body of ExecuteNode).
    void Act(const Frame& frame);
    // The context of the slot that owns the graph, or null.
    [[nodiscard]] const VisualScriptContext* FindContext(const VisualScriptGraph& graph) const;
    // Executes every node linked from the output, in link order, depth first.
    void FireOutput(const Frame& frame, std::uint32_t outputIndex);
    void RunForLoop(const Frame& frame);
    void PrintLog(const Frame& frame);
    // The evaluation pair with the depth of data links followed so far.
    VisualScriptValue EvaluateNodeAt(const VisualScriptGraph& graph, std::uint32_t nodeId, core::World& world,
                                     EntityID entity, std::uint32_t depth);
    VisualScriptValue EvaluateInputAt(const VisualScriptGraph& graph, std::uint32_t nodeId, std::uint32_t inputIndex,
                                      core::World& world, EntityID entity, std::uint32_t depth);

    std::vector<std::unique_ptr<VisualScriptInstance>> m_instances;
    // The context of the event being executed; evaluation outside an event
    // falls back to the context of the slot that owns the graph.
    VisualScriptContext* m_current = nullptr;
    std::unordered_map<std::string, std::int32_t> m_slotByPath;
    std::unordered_set<std::string> m_failedPaths;
};

}  // namespace kavo::editor
