#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/ecs/entity_id.h"
#include "engine/editor/visual_script_graph_index.h"
#include "engine/editor/visual_script_instance.h"

namespace kavo::core {
class World;
}

namespace kavo::editor {

/// Holds the visual-script graphs in slots and executes them: flow nodes by
/// ExecuteNode, data nodes by EvaluateNode. Owned by the engine.
///
/// A data node is computed at most once while nothing it may read changes:
/// its value is kept until a flow node writes a variable (loop indices
/// included), moves or destroys the entity, or a new event or outside call
/// starts; a random range (and whatever reads one) is drawn afresh for every
/// executed node. A data node that reads itself through its inputs reads
/// float 0 where the cycle closes.
class VisualScriptRuntime {
public:
    /// Nodes one started event may execute; cuts off flow cycles.
    static constexpr std::uint32_t kEventBudget = 256;
    /// Iterations one execution of a for-loop node runs at most, and all the
    /// loops of one started event together (loops nested in loop bodies would
    /// otherwise multiply the cap by the node budget).
    static constexpr std::uint32_t kMaxLoopIterations = 65536;

    /// What one step (every event of every entity, from BeginStep on) may do.
    /// Past any of them the step stops where it is, with one warning, and
    /// the next step starts afresh.
    /// Nodes executed plus data nodes computed (values kept are not counted).
    static constexpr std::uint32_t kStepNodeBudget = 262144;
    /// For-loop iterations, all loops of all events together.
    static constexpr std::uint32_t kStepLoopIterations = 262144;
    /// Entities spawned.
    static constexpr std::uint32_t kStepSpawns = 1024;
    /// Bytes of log lines: print-log messages ("[VisualScript] " included)
    /// and the line of each spawn, charged kSpawnLineBytes.
    static constexpr std::uint32_t kStepLogBytes = 65536;
    /// What one spawn's line is charged: "[VisualScript] Spawned entity "
    /// and the longest slot number.
    static constexpr std::uint32_t kSpawnLineBytes = 40;
    /// Live entities past which a spawn node makes none (the cap Lua scripts
    /// have): every step's limits together would otherwise still grow the
    /// world without end.
    static constexpr std::uint32_t kMaxWorldEntities = kMaxScriptedWorldEntities;

    /// The work done since BeginStep.
    struct StepWork {
        std::uint32_t nodes = 0;           // executed plus computed
        std::uint32_t loopIterations = 0;
        std::uint32_t spawned = 0;
        std::uint32_t loggedBytes = 0;
        bool stopped = false;  // a limit was reached: nothing more runs until BeginStep
    };

    /// Adds a slot owning the graph, with an empty context; returns its index.
    /// A graph whose data links form a cycle is logged here, once.
    std::int32_t AddInstance(std::unique_ptr<VisualScriptGraph> graph);
    /// The number of slots (null ones included).
    [[nodiscard]] std::size_t GetInstanceCount() const { return m_instances.size(); }
    /// The slot, or null when the index is out of range or the slot is empty.
    [[nodiscard]] VisualScriptInstance* GetInstance(std::int32_t index);

    /// The slot of a graph file (a content path): loaded on first request,
    /// shared by later ones; none when it failed to load, now or before (a
    /// failed path is logged once and not read again).
    [[nodiscard]] std::optional<std::int32_t> FindOrLoadGraph(const std::string& path);

    /// Starts a step: its work counts from zero. The system calls it before
    /// the first event of every fixed step.
    void BeginStep();
    [[nodiscard]] const StepWork& GetStepWork() const { return m_step; }

    /// Executes one node for the entity (flow), spending the context's budget
    /// and the step's.
    void ExecuteNode(VisualScriptContext& context, const VisualScriptGraph& graph, std::uint32_t nodeId,
                     core::World& world, EntityID entity, float step);
    /// The value of a data node.
    [[nodiscard]] VisualScriptValue EvaluateNode(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                 core::World& world, EntityID entity);
    /// The value reaching a node's input: its first linked source, else float 0.
    [[nodiscard]] VisualScriptValue EvaluateInput(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                  std::uint32_t inputIndex, core::World& world, EntityID entity);

private:
    using Index = VisualScriptGraphIndex;

    // What one executed node acts on, handed down to FireOutput.
    struct Frame {
        VisualScriptContext& context;
        const VisualScriptGraph& graph;
        const VisualScriptGraphIndex& index;
        std::uint32_t position;  // of the node in the graph's node vector
        core::World& world;
        EntityID entity;
        float step;
    };

    // A data node's kept value. Valid while `state` is the current state and,
    // for a value that varies (a random draw), `flow` the current flow node.
    struct Memo {
        std::uint64_t state = 0;
        std::uint64_t flow = 0;
        bool pending = false;  // being computed: a read of it closes a cycle
        bool varies = false;
        VisualScriptValue value;
    };

    // ExecuteNode on a node by its position (kNoNode: no such node).
    void ExecuteAt(VisualScriptContext& context, const VisualScriptGraph& graph, const VisualScriptGraphIndex& index,
                   std::uint32_t position, core::World& world, EntityID entity, float step);
    // Acts on one node by its kind (the body of ExecuteNode).
    void Act(const Frame& frame);
    // The context of the slot that owns the graph, or null.
    [[nodiscard]] const VisualScriptContext* FindContext(const VisualScriptGraph& graph) const;
    // Executes every node linked from the output, in link order, depth first.
    void FireOutput(const Frame& frame, std::uint32_t outputIndex);
    void RunTargets(const Frame& frame, std::span<const VisualScriptGraphIndex::Target> targets);
    void RunForLoop(const Frame& frame);
    void PrintLog(const Frame& frame);
    void SpawnEntity(const Frame& frame);

    // A call from outside starts a new state, with room for the graph's nodes.
    void EnterFromOutside(const VisualScriptGraph& graph);
    // A flow node changed what data nodes may read: kept values are stale.
    void Changed() { ++m_state; }
    [[nodiscard]] bool IsKept(const Memo& memo) const;
    [[nodiscard]] bool IsPending(const Memo& memo) const { return memo.state == m_state && memo.pending; }
    // The value of the node at a position, computing what is not kept, inputs
    // first.
    [[nodiscard]] const VisualScriptValue& EvaluateAt(const VisualScriptGraph& graph,
                                                      const VisualScriptGraphIndex& index, std::uint32_t position,
                                                      core::World& world, EntityID entity);
    [[nodiscard]] VisualScriptValue EvaluateInputAt(const VisualScriptGraph& graph, const VisualScriptGraphIndex& index,
                                                    std::uint32_t position, std::uint32_t inputIndex,
                                                    core::World& world, EntityID entity);
    [[nodiscard]] VisualScriptValue EvaluateInputOf(const Frame& frame, std::uint32_t inputIndex) {
        return EvaluateInputAt(frame.graph, frame.index, frame.position, inputIndex, frame.world, frame.entity);
    }
    // The value of a node id that no node has, from the tables alone.
    [[nodiscard]] VisualScriptValue ComputeMissing(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                   core::World& world, EntityID entity);
    // A node's value from its kind, constant, text and input values.
    [[nodiscard]] VisualScriptValue Compute(const VisualScriptGraph& graph, std::uint8_t kind,
                                            const VisualScriptValue* constant, const std::string& text,
                                            const VisualScriptValue& a, const VisualScriptValue& b,
                                            core::World& world, EntityID entity);

    // Spends `amount` of one of the step's budgets (`used` of `limit`);
    // false, and the step stopped with its warning, when that is more than
    // is left. Evaluation counts its nodes without this check: it finishes,
    // and the next executed node stops the step.
    [[nodiscard]] bool Spend(const VisualScriptGraph& graph, std::uint32_t& used, std::size_t amount,
                             std::uint32_t limit, const char* what);
    void StopStep(const VisualScriptGraph& graph, std::uint32_t limit, const char* what);
    // What a log line calls the graph: its name, else its slot.
    [[nodiscard]] std::string Describe(const VisualScriptGraph& graph) const;

    std::vector<std::unique_ptr<VisualScriptInstance>> m_instances;
    // The context of the event being executed; evaluation outside an event
    // falls back to the context of the slot that owns the graph.
    VisualScriptContext* m_current = nullptr;
    std::unordered_map<std::string, std::int32_t> m_slotByPath;
    std::unordered_set<std::string> m_failedPaths;

    StepWork m_step;
    // A spawn refused at the world cap was logged: one line until a spawn
    // lands again.
    bool m_worldFullLogged = false;
    // Kept values, by node position in the graph being run, and the counters
    // that make them stale: m_state on every change and every call from
    // outside (which may name another graph), m_flow on every executed node.
    std::vector<Memo> m_memo;
    std::uint64_t m_state = 1;
    std::uint64_t m_flow = 1;
    std::vector<std::uint32_t> m_evaluationStack;
};

}  // namespace kavo::editor
