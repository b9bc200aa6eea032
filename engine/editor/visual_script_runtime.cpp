/*
 * Runs visual-script graphs in two ways. Flow nodes are pushed: ExecuteNode enters ExecuteAt, Act
 * does the node's work, and FireOutput recurses into the linked nodes. Data nodes are pulled when
 * a flow node reads an input, and EvaluateAt keeps their results in m_memo, which the counters
 * m_state and m_flow make stale. Flow work is charged to the event's counters in the context and
 * to the step's budgets through Spend; once a step budget refuses, no further node runs until
 * BeginStep is called again.
 */
#include "engine/editor/visual_script_runtime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/editor/visual_script_graph_file.h"
#include "engine/editor/visual_script_graph_index.h"
#include "engine/editor/visual_script_node_kind.h"

namespace kavo::editor {

using core::Log;
using core::LogLevel;

namespace {

using Value = VisualScriptValue;

// EvaluateAt returns a reference and keeps pointers to input values, so the fallback has to be an
// object that outlives the call, not a temporary.
const Value kZero = Value::MakeFloat(0.0f);

// A loop bound from a float: NaN reads as 0 and the range is clamped first,
// so the conversion is always defined.
std::int64_t LoopBound(float value) {
    // NaN compares false with both limits, so clamp would let it through, and converting it to an
    // integer is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    // Clamped as double because float cannot hold 2147483647 exactly. An input of 1e20 becomes
    // 2147483647.
    const double clamped = std::clamp(static_cast<double>(value),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(clamped);
}

}  // namespace

// Slots are appended, so the new index is the old count. A null graph still takes a slot; it only
// skips the cycle check.
std::int32_t VisualScriptRuntime::AddInstance(std::unique_ptr<VisualScriptGraph> graph) {
    auto instance = std::make_unique<VisualScriptInstance>();
    instance->graph = std::move(graph);
    // Stored before the check below, because Describe finds an unnamed graph's slot by searching
    // m_instances.
    m_instances.push_back(std::move(instance));
    const auto slot = static_cast<std::int32_t>(m_instances.size() - 1);
    if (const VisualScriptGraph* added = m_instances.back()->graph.get()) {
        // Built now, so that the first step does not pay for it.
        if (const auto node = added->GetIndex().DataCycleNode()) {
            // A cycle does not keep the graph from running: EvaluateAt breaks it on every
            // evaluation.
            Log(LogLevel::Warning, "Scripting",
                "Visual script graph {} has a data cycle through node {}: the input that closes it reads as 0",
                Describe(*added), *node);
        }
    }
    return slot;
}

// Instances live on the heap behind unique_ptr, so the returned pointer stays good when
// m_instances grows.
VisualScriptInstance* VisualScriptRuntime::GetInstance(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_instances.size()) {
        return nullptr;
    }
    return m_instances[static_cast<std::size_t>(index)].get();
}

// Callers that ask for the same path get the same slot, and so share its graph and its context,
// variables included.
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
    // Only slots made here are known by path; a graph handed straight to AddInstance is not found
    // by this lookup.
    m_slotByPath.emplace(path, slot);
    return slot;
}

// Clears the counters and the stopped flag together. The kept values and m_worldFullLogged
// survive, so a world that stays full is not reported again each step.
void VisualScriptRuntime::BeginStep() { m_step = StepWork{}; }

// An unknown id is passed on as kNoNode instead of returning early, so it still counts toward the
// event's budget. The context's counters are not zeroed here: calls with the same context go on
// spending the same budget.
void VisualScriptRuntime::ExecuteNode(VisualScriptContext& context, const VisualScriptGraph& graph,
                                      std::uint32_t nodeId, core::World& world, EntityID entity, float step) {
    EnterFromOutside(graph);
    const VisualScriptGraphIndex& index = graph.GetIndex();
    ExecuteAt(context, graph, index, index.FindNode(nodeId).value_or(Index::kNoNode), world, entity, step);
}

void VisualScriptRuntime::ExecuteAt(VisualScriptContext& context, const VisualScriptGraph& graph,
                                    const VisualScriptGraphIndex& index, std::uint32_t position, core::World& world,
                                    EntityID entity, float step) {
    if (m_step.stopped) {
        return;
    }
    // The test sees the count before the increment: counts 0 to 255 pass, and the 257th attempt is
    // refused.
    if (context.executedInEvent++ >= kEventBudget) {
        // Keep the counter pinned so a long-running event cannot wrap it.
        context.executedInEvent = kEventBudget;
        return;
    }
    // The missing-node test comes first, so a link to no node costs the event one count but costs
    // the step nothing.
    if (position == Index::kNoNode || !Spend(graph, m_step.nodes, 1, kStepNodeBudget, "nodes run")) {
        return;
    }
    // Each executed node gets its own number. Two inputs of one node that read the same random
    // range see one draw; the next node sees a new one.
    ++m_flow;
    // Data nodes read variables through the context of the running event.
    VisualScriptContext* const outer = m_current;
    m_current = &context;
    const Frame frame{context, graph, index, position, world, entity, step};
    Act(frame);
    // Restored, not cleared: a nested node returns into one that is still running and may read
    // variables again. When the outermost node returns, this puts back the value from before the
    // event.
    m_current = outer;
}

// Recursion passes through here once per nested node. Each level has spent one of the event's
// executions, so at most kEventBudget levels can stack up.
void VisualScriptRuntime::Act(const Frame& frame) {
    VisualScriptContext& context = frame.context;
    core::World& world = frame.world;
    const EntityID entity = frame.entity;
    const std::uint8_t kind = frame.index.Kind(frame.position);
    if (IsVisualScriptEvent(kind)) {
        FireOutput(frame, 0);
        return;
    }
    switch (kind) {
        case kBranch:
            // Input 1 holds the condition. True runs output 0 and false runs output 1, never both.
            FireOutput(frame, EvaluateInputOf(frame, 1).ToBool() ? 0 : 1);
            break;
        case kForLoop:
            RunForLoop(frame);
            break;
        case kSequence:
            // Outputs run in ascending order, each with everything behind it finished before the
            // next starts.
            for (const Index::LinkedOutput& linked : frame.index.LinkedOutputs(frame.position)) {
                // Only the outputs that lead somewhere: a node may list millions of pins.
                if (context.executedInEvent >= kEventBudget || m_step.stopped) {
                    break;
                }
                RunTargets(frame, linked.targets);
            }
            break;
        case kPrintLog:
            PrintLog(frame);
            FireOutput(frame, 0);
            break;
        case kSetPosition:
        case kTranslate: {
            // Read before the entity is checked, so the input is evaluated, and its nodes counted,
            // even when the entity is gone.
            const glm::vec3 value = EvaluateInputOf(frame, 1).ToVec3();
            if (world.IsAlive(entity)) {
                if (Transform* transform = world.GetComponent<Transform>(entity)) {
                    // Set replaces the position; translate treats the value as a velocity. From x
                    // = 1 with value 3 and a step of 0.02, x becomes 1.06.
                    transform->position = kind == kSetPosition ? value : transform->position + value * frame.step;
                    Changed();
                }
            }
            // The flow goes on whether or not there was a transform to move.
            FireOutput(frame, 0);
            break;
        }
        case kSpawnEntity:
            SpawnEntity(frame);
            FireOutput(frame, 0);
            break;
        case kDestroyEntity:
            // No output fires from this kind, so this path ends here. Nodes still to run
            // elsewhere, such as later outputs of a sequence, do run, which is why the entity
            // kinds test IsAlive themselves.
            if (world.IsAlive(entity)) {
                world.DestroyEntity(entity);
                Changed();
                Log(LogLevel::Info, "Scripting", "[VisualScript] Destroyed entity");
            }
            break;
        case kSetVariable: {
            // Evaluated before the lookup: the input may itself read the variable.
            Value value = EvaluateInputOf(frame, 1);
            // The node's text is the variable's name; the first write creates the entry.
            context.variables[frame.index.Text(frame.position)] = std::move(value);
            // Without this, a variable read kept from before the write would still be returned to
            // the nodes that follow.
            Changed();
            FireOutput(frame, 0);
            break;
        }
        default:
            // Data nodes and unknown kinds do nothing when executed.
            break;
    }
}

void VisualScriptRuntime::FireOutput(const Frame& frame, std::uint32_t outputIndex) {
    RunTargets(frame, frame.index.Targets(frame.position, outputIndex));
}

// Depth first: everything behind one target runs before the next target. The limits are tested
// again for each one because the target before it may have used them up.
void VisualScriptRuntime::RunTargets(const Frame& frame, std::span<const Index::Target> targets) {
    for (const Index::Target& target : targets) {
        // Nothing more would run: an output with thousands of links must not
        // be walked once the budget is spent.
        if (frame.context.executedInEvent >= kEventBudget || m_step.stopped) {
            break;
        }
        ExecuteAt(frame.context, frame.graph, frame.index, target.position, frame.world, frame.entity, frame.step);
    }
}

// Both bounds are read once, before the first iteration, so writes in the body cannot move them.
// The end is exclusive: 0 to 3 runs the body with 0, 1 and 2, then fires output 1.
void VisualScriptRuntime::RunForLoop(const Frame& frame) {
    VisualScriptContext& context = frame.context;
    const std::int64_t start = LoopBound(EvaluateInputOf(frame, 1).ToFloat());
    const std::int64_t end = LoopBound(EvaluateInputOf(frame, 2).ToFloat());
    // An unlinked body spends no node budget, so the iteration caps are what
    // keep a huge range from stalling the fixed step.
    for (std::int64_t i = start; i < end && context.executedInEvent < kEventBudget &&
                                 context.loopIterationsInEvent < kMaxLoopIterations && !m_step.stopped;
         ++i) {
        // A refused step budget leaves without output 1, while reaching the event's iteration cap
        // ends the loop and still fires it.
        if (!Spend(frame.graph, m_step.loopIterations, 1, kStepLoopIterations, "for-loop iterations")) {
            return;
        }
        // Counted in the context, so nested loops add up. An outer loop of 200 around an inner one
        // of 1000 with no body stops at 65536 iterations in total, not 200200.
        ++context.loopIterationsInEvent;
        // Written before the body fires so that it reads its own index. The name is fixed, so an
        // inner loop overwrites the outer loop's value.
        context.variables["Index"] = Value::MakeFloat(static_cast<float>(i));
        Changed();
        FireOutput(frame, 0);
    }
    // Also reached when the range is empty, as with 5 to 5.
    FireOutput(frame, 1);
}

void VisualScriptRuntime::PrintLog(const Frame& frame) {
    const Value value = EvaluateInputOf(frame, 1);
    constexpr std::string_view kPrefix = "[VisualScript] ";
    // Text is charged by its length plus the 15 bytes of the prefix, so "hello" costs 20. Any
    // other tag is printed through ToFloat and must be formatted before its length is known.
    if (value.tag == Value::String) {
        // Measured before anything is formatted: the text may be megabytes.
        if (Spend(frame.graph, m_step.loggedBytes, kPrefix.size() + value.GetString().size(), kStepLogBytes,
                  "bytes of print log")) {
            // Passed as an argument, not as the format, so braces in a script's text are printed
            // as they are.
            Log(LogLevel::Info, "Scripting", "[VisualScript] {}", value.GetString());
        }
        return;
    }
    const std::string message = fmt::format("[VisualScript] PrintLog: {}", value.ToFloat());
    if (Spend(frame.graph, m_step.loggedBytes, message.size(), kStepLogBytes, "bytes of print log")) {
        Log(LogLevel::Info, "Scripting", "{}", message);
    }
}

void VisualScriptRuntime::SpawnEntity(const Frame& frame) {
    // A full world only skips this spawn. The step is not stopped, and the caller still fires
    // output 0.
    if (frame.world.GetAliveCount() >= kMaxWorldEntities) {
        if (!m_worldFullLogged) {
            m_worldFullLogged = true;
            Log(LogLevel::Warning, "Scripting",
                "Visual script graph {} spawned nothing: the world holds {} entities, the most scripts may make",
                Describe(frame.graph), frame.world.GetAliveCount());
        }
        return;
    }
    // Both charges come before CreateEntity, so no entity appears without its log line being paid
    // for. A full 1024 spawns take 40960 of the 65536 log bytes, which leaves 24576 for print
    // logs.
    if (!Spend(frame.graph, m_step.spawned, 1, kStepSpawns, "entities spawned") ||
        !Spend(frame.graph, m_step.loggedBytes, kSpawnLineBytes, kStepLogBytes, "bytes of log")) {
        return;
    }
    // Rearms the warning, so a world that fills up again is reported again.
    m_worldFullLogged = false;
    const EntityID spawned = frame.world.CreateEntity();
    frame.world.AddComponent(spawned, Transform{});
    Changed();
    Log(LogLevel::Info, "Scripting", "[VisualScript] Spawned entity {}", spawned.index);
}

// Matches by the graph's address, not its name. A graph outside the slots gives null, and its
// variables then read as float 0.
const VisualScriptContext* VisualScriptRuntime::FindContext(const VisualScriptGraph& graph) const {
    for (const auto& instance : m_instances) {
        if (instance && instance->graph.get() == &graph) {
            return &instance->context;
        }
    }
    return nullptr;
}

// Must run before any evaluation, since EvaluateAt indexes m_memo unchecked. The table is shared
// by all graphs and never cleared: the new state number is what keeps one graph from reading
// values left by another at the same positions.
void VisualScriptRuntime::EnterFromOutside(const VisualScriptGraph& graph) {
    // Between calls from outside anything may have changed: variables, the
    // world, the entity, the graph.
    Changed();
    if (m_memo.size() < graph.nodes.size()) {
        m_memo.resize(graph.nodes.size());
    }
}

// Fresh entries have state 0 while m_state starts at 1, so they are never taken for kept. A value
// that varies, stored at flow 7, serves every read by that flow node and is recomputed at flow 8.
bool VisualScriptRuntime::IsKept(const Memo& memo) const {
    return memo.state == m_state && !memo.pending && (!memo.varies || memo.flow == m_flow);
}

VisualScriptValue VisualScriptRuntime::EvaluateNode(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                    core::World& world, EntityID entity) {
    EnterFromOutside(graph);
    const VisualScriptGraphIndex& index = graph.GetIndex();
    const auto position = index.FindNode(nodeId);
    return position ? EvaluateAt(graph, index, *position, world, entity)
                    : ComputeMissing(graph, nodeId, world, entity);
}

// An id without a node gives float 0 here, unlike in EvaluateNode, because there is no input to
// follow.
VisualScriptValue VisualScriptRuntime::EvaluateInput(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                     std::uint32_t inputIndex, core::World& world, EntityID entity) {
    EnterFromOutside(graph);
    const VisualScriptGraphIndex& index = graph.GetIndex();
    const auto position = index.FindNode(nodeId);
    return position ? EvaluateInputAt(graph, index, *position, inputIndex, world, entity) : kZero;
}

// Returns a copy, so a caller can hold one input's value while evaluating the next, which may
// overwrite entries in m_memo.
VisualScriptValue VisualScriptRuntime::EvaluateInputAt(const VisualScriptGraph& graph,
                                                       const VisualScriptGraphIndex& index, std::uint32_t position,
                                                       std::uint32_t inputIndex, core::World& world,
                                                       EntityID entity) {
    const Index::Input input = index.GetInput(position, inputIndex);
    if (!input.linked) {
        return kZero;
    }
    if (input.sourcePosition == Index::kNoNode) {
        return ComputeMissing(graph, input.sourceId, world, entity);
    }
    return EvaluateAt(graph, index, input.sourcePosition, world, entity);
}

// Nothing is kept for such an id, so each read computes and counts it again. Both operands are
// float 0: kAdd gives 0 and kEqual gives true.
VisualScriptValue VisualScriptRuntime::ComputeMissing(const VisualScriptGraph& graph, std::uint32_t nodeId,
                                                      core::World& world, EntityID entity) {
    // No such node: its kind (a constant, a variable) may still give a value;
    // it has no inputs to read.
    ++m_step.nodes;
    const auto constant = graph.constants.find(nodeId);
    return Compute(graph, graph.GetNodeKind(nodeId), constant != graph.constants.end() ? &constant->second : nullptr,
                   graph.GetNodeText(nodeId), kZero, kZero, world, entity);
}

// The reference points into m_memo or at kZero. It holds only until that entry is recomputed or
// the table is resized, so callers copy it at once.
const VisualScriptValue& VisualScriptRuntime::EvaluateAt(const VisualScriptGraph& graph,
                                                         const VisualScriptGraphIndex& index, std::uint32_t root,
                                                         core::World& world, EntityID entity) {
    if (IsKept(m_memo[root])) {
        return m_memo[root].value;
    }
    if (IsPending(m_memo[root])) {
        return kZero;
    }
    // Depth first without recursion (a chain of thousands of data nodes must
    // not exhaust the stack); the stack holds the path from the root, so an
    // input that is pending closes a cycle.
    const auto start = [&](std::uint32_t position) {
        Memo& memo = m_memo[position];
        // Stamped on entry, not only on completion, because IsPending trusts the flag only
        // together with the current state.
        memo.state = m_state;
        memo.pending = true;
        m_evaluationStack.push_back(position);
    };
    m_evaluationStack.clear();
    start(root);
    // A node stays on the stack until its inputs are ready and is looked at again after each. For
    // an add of constants 2 and 3 the top goes add, 2, add, 3, add, and the last look stores 5.
    while (!m_evaluationStack.empty()) {
        const std::uint32_t position = m_evaluationStack.back();
        const std::uint8_t kind = index.Kind(position);
        const std::uint32_t inputs = VisualScriptDataInputCount(kind);
        Index::Input read[2];
        bool waiting = false;
        for (std::uint32_t i = 0; i < inputs && !waiting; ++i) {
            read[i] = index.GetInput(position, i);
            const std::uint32_t source = read[i].sourcePosition;
            // Nothing in this loop may advance m_state or m_flow: input 0 would turn stale while
            // input 1 is computed, and the node would start it over without end.
            if (source != Index::kNoNode && !IsKept(m_memo[source]) && !IsPending(m_memo[source])) {
                start(source);  // input 0 is computed before input 1
                waiting = true;
            }
        }
        if (waiting) {
            continue;
        }
        // Spreads from a random range to everything that reads it, so a sum over a draw is
        // recomputed along with the draw.
        bool varies = kind == kRandomRange;
        Value missing[2];
        // These defaults stay in place for an unlinked input and for one that closes a cycle.
        const Value* values[2] = {&kZero, &kZero};
        for (std::uint32_t i = 0; i < inputs; ++i) {
            if (!read[i].linked) {
                continue;
            }
            if (read[i].sourcePosition == Index::kNoNode) {
                // There is no memo entry to point at, so the value needs storage that lasts until
                // Compute has read it.
                missing[i] = ComputeMissing(graph, read[i].sourceId, world, entity);
                varies = varies || graph.GetNodeKind(read[i].sourceId) == kRandomRange;
                values[i] = &missing[i];
                continue;
            }
            const Memo& input = m_memo[read[i].sourcePosition];
            // Results in a cycle depend on where it is entered. With two nodes that each add 1 to
            // the other, the one asked for first gives 2 and the other 1.
            if (input.pending) {
                continue;  // the cycle closes here: float 0
            }
            values[i] = &input.value;
            varies = varies || input.varies;
        }
        Value computed = Compute(graph, kind, index.Constant(position), index.Text(position), *values[0], *values[1],
                                 world, entity);
        Memo& memo = m_memo[position];
        memo.value = std::move(computed);
        memo.pending = false;
        memo.varies = varies;
        memo.flow = m_flow;
        ++m_step.nodes;
        m_evaluationStack.pop_back();
    }
    // The root went onto the stack first, so an empty stack means its entry is filled.
    return m_memo[root].value;
}

// Operands a kind does not read arrive as float 0. Only the position, variable and random kinds
// depend on anything beyond the arguments' values.
VisualScriptValue VisualScriptRuntime::Compute(const VisualScriptGraph& graph, std::uint8_t kind,
                                               const Value* constant, const std::string& text, const Value& a,
                                               const Value& b, core::World& world, EntityID entity) {
    switch (kind) {
        case kGetPosition:
            if (world.IsAlive(entity)) {
                if (const Transform* transform = world.GetComponent<Transform>(entity)) {
                    return Value::MakeVec3(transform->position);
                }
            }
            return Value::MakeVec3(glm::vec3(0.0f));
        case kGetVariable: {
            // The running event's context wins; the owning slot is searched only for evaluation
            // outside an event.
            const VisualScriptContext* context = m_current != nullptr ? m_current : FindContext(graph);
            if (context != nullptr) {
                const auto it = context->variables.find(text);
                if (it != context->variables.end()) {
                    return it->second;
                }
            }
            return kZero;
        }
        case kAdd:
            return Value::MakeFloat(a.ToFloat() + b.ToFloat());
        case kSubtract:
            return Value::MakeFloat(a.ToFloat() - b.ToFloat());
        case kMultiply:
            return Value::MakeFloat(a.ToFloat() * b.ToFloat());
        case kDivide:
            // Dividing by zero gives 0 instead of infinity or NaN: 6 / 4 is 1.5 and 6 / 0 is 0.
            return Value::MakeFloat(b.ToFloat() == 0.0f ? 0.0f : a.ToFloat() / b.ToFloat());
        case kRandomRange: {
            const float low = a.ToFloat();
            const float high = b.ToFloat();
            // The C library's rand reaches 32767 on some platforms and 2^31 - 1
            // on others; its low 15 bits keep the draw inside [min, max] on all.
            const float r = static_cast<float>(std::rand() & 0x7FFF);
            // Both ends can come up: with low 2 and high 4, a draw of 0 gives 2 and a draw of
            // 32767 gives 4.
            return Value::MakeFloat(r / 32767.0f * (high - low) + low);
        }
        case kGreater:
            return Value::MakeBool(a.ToFloat() > b.ToFloat());
        case kLess:
            return Value::MakeBool(a.ToFloat() < b.ToFloat());
        case kEqual:
            // The tolerance is absolute: 1.0 equals 1.00005 but not 1.001. From 1024 up,
            // neighbouring floats lie further apart than this, so only identical values match.
            return Value::MakeBool(std::fabs(a.ToFloat() - b.ToFloat()) < 0.0001f);
        case kAnd:
            // Both inputs were computed before this point, so a false first input does not save
            // evaluating the second.
            return Value::MakeBool(a.ToBool() && b.ToBool());
        case kOr:
            return Value::MakeBool(a.ToBool() || b.ToBool());
        case kNot:
            return Value::MakeBool(!a.ToBool());
        case kFloatConstant:
            // The table's value is returned with whatever tag it has; the kind only decides the
            // default when there is no entry.
            return constant != nullptr ? *constant : kZero;
        case kBoolConstant:
            return constant != nullptr ? *constant : Value::MakeBool(false);
        case kVec3Constant:
            return constant != nullptr ? *constant : Value::MakeVec3(glm::vec3(0.0f));
        case kStringConstant:
            return constant != nullptr ? *constant : Value::MakeString("");
        default:
            // Flow nodes, events and unknown kinds read as data end up here.
            return kZero;
    }
}

// All or nothing: a refused amount leaves the counter as it was. With 65530 log bytes used, a
// 20-byte line is refused although 6 bytes remain. Comparing with what is left, after ruling out
// used >= limit, avoids both a wrapped subtraction and an overflowing sum.
bool VisualScriptRuntime::Spend(const VisualScriptGraph& graph, std::uint32_t& used, std::size_t amount,
                                std::uint32_t limit, const char* what) {
    // Evaluation may have counted nodes past the limit.
    if (used >= limit || amount > limit - used) {
        StopStep(graph, limit, what);
        return false;
    }
    // The amount is at most the limit by now, so narrowing it loses nothing.
    used += static_cast<std::uint32_t>(amount);
    return true;
}

// Only raises a flag that the execution code tests before starting more work. A node already
// acting finishes its own part while the recursion unwinds.
void VisualScriptRuntime::StopStep(const VisualScriptGraph& graph, std::uint32_t limit, const char* what) {
    if (m_step.stopped) {
        return;
    }
    m_step.stopped = true;
    Log(LogLevel::Warning, "Scripting", "Visual script graph {} stopped for the rest of the step: more than {} {} in one step",
        Describe(graph), limit, what);
}

std::string VisualScriptRuntime::Describe(const VisualScriptGraph& graph) const {
    if (!graph.name.empty()) {
        return "'" + graph.name + "'";
    }
    for (std::size_t i = 0; i < m_instances.size(); ++i) {
        if (m_instances[i] && m_instances[i]->graph.get() == &graph) {
            return "in slot " + std::to_string(i);
        }
    }
    return "(not in a slot)";
}

}  // namespace kavo::editor
