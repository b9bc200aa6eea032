// The visual-script runtime: flow execution with its budget, loops, data
// evaluation, shared variables, spawning and destroying, and the tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/editor/visual_script_system.h"
#include "tests/common/log_capture.h"

namespace kavo::editor {
namespace {

// Node n has input pins n*10+i and output pins n*10+5+i.
std::uint32_t In(std::uint32_t node, std::uint32_t index) { return node * 10 + index; }
std::uint32_t Out(std::uint32_t node, std::uint32_t index) { return node * 10 + 5 + index; }

class GraphBuilder {
public:
    GraphBuilder& Node(std::uint32_t id, std::uint8_t kind, std::uint32_t inputs = 3, std::uint32_t outputs = 2) {
        VisualScriptNode node;
        node.id = id;
        for (std::uint32_t i = 0; i < inputs; ++i) {
            node.inputs.push_back({In(id, i)});
        }
        for (std::uint32_t i = 0; i < outputs; ++i) {
            node.outputs.push_back({Out(id, i)});
        }
        m_graph->nodes.push_back(node);
        m_graph->nodeKinds[id] = kind;
        return *this;
    }
    GraphBuilder& Const(std::uint32_t id, VisualScriptValue value) {
        Node(id, 32, 0, 1);
        m_graph->constants[id] = std::move(value);
        return *this;
    }
    GraphBuilder& Text(std::uint32_t id, std::string text) {
        m_graph->texts[id] = std::move(text);
        return *this;
    }
    // Flow: output `output` of `from` runs `to`.
    GraphBuilder& Flow(std::uint32_t from, std::uint32_t output, std::uint32_t to) {
        m_graph->links.push_back({from, Out(from, output), to, In(to, 0)});
        return *this;
    }
    // Data: `from`'s value feeds input `input` of `to`.
    GraphBuilder& Data(std::uint32_t from, std::uint32_t to, std::uint32_t input) {
        m_graph->links.push_back({from, Out(from, 0), to, In(to, input)});
        return *this;
    }
    // Node `id` sets variable `name` to its own value plus one.
    GraphBuilder& Increment(std::uint32_t id, const std::string& name) {
        Node(id, 16).Text(id, name);
        Node(id + 1, 17, 0, 1).Text(id + 1, name);
        Const(id + 2, VisualScriptValue::MakeFloat(1.0f));
        Node(id + 3, 18, 2, 1);
        Data(id + 1, id + 3, 0).Data(id + 2, id + 3, 1).Data(id + 3, id, 1);
        return *this;
    }
    std::unique_ptr<VisualScriptGraph> Build() { return std::move(m_graph); }

private:
    std::unique_ptr<VisualScriptGraph> m_graph = std::make_unique<VisualScriptGraph>();
};

float Variable(VisualScriptRuntime& runtime, std::int32_t slot, const std::string& name) {
    const auto& vars = runtime.GetInstance(slot)->context.variables;
    const auto it = vars.find(name);
    return it == vars.end() ? std::numeric_limits<float>::quiet_NaN() : it->second.ToFloat();
}

struct Scene {
    core::World world;
    VisualScriptRuntime runtime;
    core::SystemDescriptor system = visual_script_system::MakeSystem(runtime);

    EntityID AddEntity(std::int32_t graphIndex, bool enabled = true) {
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        core::VisualScriptComponent component;
        component.graphIndex = graphIndex;
        component.enabled = enabled;
        world.AddComponent(id, component);
        return id;
    }
    void Step() { system.tick(world, 1.0 / 60.0); }
};

TEST(VisualScriptRuntimeTest, AFlowCycleStopsAtTheBudgetAndTheNextStepStartsAfresh) {
    Scene scene;
    EXPECT_EQ(scene.system.name, "VisualScriptUpdate");
    EXPECT_EQ(scene.system.phase, 1);
    EXPECT_EQ(scene.system.order, 80);
    // Tick -> increment, whose output leads back to itself.
    const auto slot = scene.runtime.AddInstance(GraphBuilder().Node(1, 0).Flow(1, 0, 10).Increment(10, "n").Flow(10, 0, 10).Build());
    (void)scene.AddEntity(slot);
    scene.Step();
    EXPECT_EQ(Variable(scene.runtime, slot, "n"), 255.0f);  // the tick node took one of 256
    scene.Step();
    EXPECT_EQ(Variable(scene.runtime, slot, "n"), 510.0f);
}

TEST(VisualScriptRuntimeTest, ForLoopsSpendTheBudgetOrRunAllTheirIterations) {
    struct Case {
        const char* what;
        bool bodyLinked;
        float start;
        float end;
        float count;  // body executions (NaN: no body)
        float index;  // "Index" at the end (NaN: never set)
        bool after;   // output 1 executed
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"a linked body spends the budget: 254 iterations", true, 0.0f, 1000.0f, 254.0f, 253.0f, false},
        {"an unlinked body runs all 1000", false, 0.0f, 1000.0f, none, 999.0f, true},
        {"an unlinked body stops at 65536 iterations", false, 0.0f, 1e9f, none, 65535.0f, true},
        {"an infinite end is clamped, then capped", false, 0.0f, std::numeric_limits<float>::infinity(), none,
         65535.0f, true},
        {"a NaN start reads as 0", false, none, 3.0f, none, 2.0f, true},
        {"a NaN end reads as 0", false, 3.0f, none, none, none, true},
        {"bounds truncate toward zero", false, -2.7f, 1.9f, none, 0.0f, true},
        {"a start below the 32-bit range is clamped", false, -1e20f, -2147483392.0f, none, -2147483392.0f,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        GraphBuilder builder;
        builder.Node(1, 0).Node(2, 7).Flow(1, 0, 2);
        builder.Const(3, VisualScriptValue::MakeFloat(c.start)).Const(4, VisualScriptValue::MakeFloat(c.end));
        builder.Data(3, 2, 1).Data(4, 2, 2);
        if (c.bodyLinked) {
            builder.Increment(10, "count").Flow(2, 0, 10);
        }
        builder.Increment(20, "after").Flow(2, 1, 20);
        const auto slot = scene.runtime.AddInstance(builder.Build());
        (void)scene.AddEntity(slot);
        scene.Step();
        const float count = Variable(scene.runtime, slot, "count");
        const float index = Variable(scene.runtime, slot, "Index");
        EXPECT_TRUE(std::isnan(c.count) ? std::isnan(count) : count == c.count) << count;
        EXPECT_TRUE(std::isnan(c.index) ? std::isnan(index) : index == c.index) << index;
        EXPECT_EQ(!std::isnan(Variable(scene.runtime, slot, "after")), c.after);
    }
}

TEST(VisualScriptRuntimeTest, NestedLoopsShareOneIterationCapPerEvent) {
    Scene scene;
    GraphBuilder builder;
    // Tick -> outer loop 0..1e9 whose body is an inner loop 0..1e9 with an
    // unlinked body; after the outer loop, count once.
    builder.Node(1, 0).Node(2, 7).Node(3, 7).Flow(1, 0, 2).Flow(2, 0, 3);
    builder.Const(4, VisualScriptValue::MakeFloat(0.0f)).Const(5, VisualScriptValue::MakeFloat(1e9f));
    builder.Data(4, 2, 1).Data(5, 2, 2).Data(4, 3, 1).Data(5, 3, 2);
    builder.Increment(20, "after").Flow(2, 1, 20);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    (void)scene.AddEntity(slot);
    scene.Step();
    const VisualScriptContext& context = scene.runtime.GetInstance(slot)->context;
    EXPECT_EQ(context.loopIterationsInEvent, VisualScriptRuntime::kMaxLoopIterations);
    // The outer loop's one iteration counts too: the inner one runs 65,535.
    EXPECT_EQ(Variable(scene.runtime, slot, "Index"), 65534.0f);
    EXPECT_EQ(Variable(scene.runtime, slot, "after"), 1.0f);
    scene.Step();  // a fresh cap for the next event
    EXPECT_EQ(Variable(scene.runtime, slot, "after"), 2.0f);
}

TEST(VisualScriptRuntimeTest, EvaluatesDataNodesWithTheirFallbacks) {
    using V = VisualScriptValue;
    struct Case {
        const char* what;
        std::uint8_t kind;
        V a;
        V b;
        V expected;
    };
    const Case cases[] = {
        {"add", 18, V::MakeFloat(2), V::MakeFloat(3), V::MakeFloat(5)},
        {"subtract", 19, V::MakeFloat(2), V::MakeFloat(3), V::MakeFloat(-1)},
        {"multiply a bool", 20, V::MakeBool(true), V::MakeFloat(3), V::MakeFloat(3)},
        {"divide", 21, V::MakeFloat(3), V::MakeFloat(2), V::MakeFloat(1.5f)},
        {"divide by 0 is 0", 21, V::MakeFloat(3), V::MakeFloat(0), V::MakeFloat(0)},
        {"a string reads as 0", 18, V::MakeString("7"), V::MakeFloat(1), V::MakeFloat(1)},
        {"greater", 26, V::MakeFloat(2), V::MakeFloat(1), V::MakeBool(true)},
        {"less", 27, V::MakeFloat(2), V::MakeFloat(1), V::MakeBool(false)},
        {"equal within 0.0001", 28, V::MakeFloat(0.00005f), V::MakeFloat(0), V::MakeBool(true)},
        {"not equal at 0.0002", 28, V::MakeFloat(0.0002f), V::MakeFloat(0), V::MakeBool(false)},
        {"and", 29, V::MakeBool(true), V::MakeFloat(0), V::MakeBool(false)},
        {"or with a nonzero float", 30, V::MakeBool(false), V::MakeFloat(0.5f), V::MakeBool(true)},
        {"not", 31, V::MakeFloat(0), V::MakeFloat(0), V::MakeBool(true)},
        {"a kind without a value", 22, V::MakeFloat(1), V::MakeFloat(1), V::MakeFloat(0)},
        {"a flow kind evaluates to 0", 9, V::MakeFloat(1), V::MakeFloat(1), V::MakeFloat(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        core::World world;
        VisualScriptRuntime runtime;
        const auto graph = GraphBuilder().Node(1, c.kind).Const(2, c.a).Const(3, c.b).Data(2, 1, 0).Data(3, 1, 1).Build();
        const V value = runtime.EvaluateNode(*graph, 1, world, EntityID{});
        EXPECT_EQ(value.tag, c.expected.tag);
        EXPECT_EQ(value.ToFloat(), c.expected.ToFloat());
        EXPECT_EQ(value.ToBool(), c.expected.ToBool());
    }
}

TEST(VisualScriptRuntimeTest, ConstantsAndMissingPiecesFallBack) {
    core::World world;
    VisualScriptRuntime runtime;
    auto graph = GraphBuilder().Node(1, 33, 0, 1).Node(2, 34, 0, 1).Node(3, 35, 0, 1).Node(4, 18, 2, 1).Build();
    graph->nodes.push_back({5, {}, {}});  // no kind entry: a float constant
    graph->constants[5] = VisualScriptValue::MakeString("any tag");
    EXPECT_EQ(runtime.EvaluateNode(*graph, 1, world, {}).tag, VisualScriptValue::Bool);
    EXPECT_EQ(runtime.EvaluateNode(*graph, 2, world, {}).tag, VisualScriptValue::Vec3);
    EXPECT_EQ(runtime.EvaluateNode(*graph, 3, world, {}).tag, VisualScriptValue::String);
    EXPECT_EQ(runtime.EvaluateNode(*graph, 4, world, {}).ToFloat(), 0.0f);  // unlinked inputs
    EXPECT_EQ(runtime.EvaluateNode(*graph, 5, world, {}).GetString(), "any tag");
    EXPECT_EQ(runtime.EvaluateNode(*graph, 99, world, {}).ToFloat(), 0.0f);    // no such node
    EXPECT_EQ(runtime.EvaluateInput(*graph, 4, 7, world, {}).ToFloat(), 0.0f);  // no such input
    EXPECT_EQ(VisualScriptValue::MakeFloat(2.0f).ToVec3(), glm::vec3(2.0f));
    EXPECT_EQ(VisualScriptValue::MakeBool(true).ToVec3(), glm::vec3(0.0f));
}

TEST(VisualScriptRuntimeTest, RandomRangeStaysWithinItsBounds) {
    core::World world;
    VisualScriptRuntime runtime;
    const auto graph = GraphBuilder()
                           .Node(1, 25, 2, 1)
                           .Const(2, VisualScriptValue::MakeFloat(2.0f))
                           .Const(3, VisualScriptValue::MakeFloat(5.0f))
                           .Data(2, 1, 0)
                           .Data(3, 1, 1)
                           .Build();
    float low = 5.0f;
    float high = 2.0f;
    for (int i = 0; i < 2000; ++i) {
        const float value = runtime.EvaluateNode(*graph, 1, world, EntityID{}).ToFloat();
        ASSERT_GE(value, 2.0f);
        ASSERT_LE(value, 5.0f);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    EXPECT_LT(low, 2.5f);  // the draws spread over the range
    EXPECT_GT(high, 4.5f);
}

// The warning lines of the capture.
std::vector<std::string> Warnings(const test::LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        if (line.level == core::LogLevel::Warning) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

std::size_t LinesStartingWith(const test::LogCapture& log, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const auto& line) {
        return line.message.rfind(prefix, 0) == 0;
    }));
}

TEST(VisualScriptRuntimeTest, ADataCycleReadsAsZeroWhereItClosesWithOneWarning) {
    using V = VisualScriptValue;
    struct Case {
        const char* what;
        void (*build)(GraphBuilder&);  // node 1 is the value read
        float expected;
        std::uint32_t computed;  // data nodes computed in a step
    };
    const Case cases[] = {
        {"add(itself, 1)", [](GraphBuilder& b) { b.Node(1, 18, 2, 1).Const(2, V::MakeFloat(1)).Data(1, 1, 0).Data(2, 1, 1); },
         1.0f, 2},
        {"add(itself, itself)", [](GraphBuilder& b) { b.Node(1, 18, 2, 1).Data(1, 1, 0).Data(1, 1, 1); }, 0.0f, 1},
        {"node 1 = node 3 + 1, node 3 = node 1 + 10",
         [](GraphBuilder& b) {
             b.Node(1, 18, 2, 1).Node(3, 18, 2, 1).Const(2, V::MakeFloat(1)).Const(4, V::MakeFloat(10));
             b.Data(3, 1, 0).Data(2, 1, 1).Data(1, 3, 0).Data(4, 3, 1);
         },
         11.0f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        Scene scene;
        GraphBuilder builder;
        builder.Node(100, 0).Node(101, 16).Text(101, "v").Flow(100, 0, 101).Data(1, 101, 1);
        c.build(builder);
        const auto slot = scene.runtime.AddInstance(builder.Build());
        (void)scene.AddEntity(slot);
        for (int step = 0; step < 3; ++step) {
            scene.Step();
            EXPECT_EQ(Variable(scene.runtime, slot, "v"), c.expected);
            EXPECT_EQ(scene.runtime.GetStepWork().nodes, 2 + c.computed);  // the tick and the set-variable node
        }
        // Said once, when the graph was added, not on every step.
        EXPECT_EQ(Warnings(log), std::vector<std::string>{"Visual script graph in slot 0 has a data cycle through "
                                                          "node 1: the input that closes it reads as 0"});
    }
}

TEST(VisualScriptRuntimeTest, EachDataNodeIsComputedOnceWhileNothingItReadsChanges) {
    using V = VisualScriptValue;
    test::LogCapture log;
    Scene scene;
    GraphBuilder builder;
    // Node k (2 to 25) adds node k - 1 to itself: read link by link, the
    // chain costs 2^24 evaluations.
    builder.Const(1, V::MakeFloat(1.0f));
    for (std::uint32_t k = 2; k <= 25; ++k) {
        builder.Node(k, 18, 2, 1).Data(k - 1, k, 0).Data(k - 1, k, 1);
    }
    // Tick -> branch on node 25 > 0 -> v = node 25: the branch computes the
    // chain, and the set-variable node, with nothing changed in between,
    // reads the kept value.
    builder.Node(100, 0).Node(101, 6).Node(102, 26, 2, 1).Node(103, 16).Text(103, "v");
    builder.Flow(100, 0, 101).Flow(101, 0, 103).Data(102, 101, 1).Data(25, 102, 0).Data(25, 103, 1);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    (void)scene.AddEntity(slot);
    for (int step = 0; step < 2; ++step) {
        scene.Step();
        EXPECT_EQ(Variable(scene.runtime, slot, "v"), 16777216.0f);
        EXPECT_EQ(scene.runtime.GetStepWork().nodes, 3u + 25u + 1u);  // executed, the chain, the comparison
    }
    EXPECT_TRUE(Warnings(log).empty());
}

TEST(VisualScriptRuntimeTest, ValuesThatChangeWithinAStepAreReadAfresh) {
    using V = VisualScriptValue;
    test::LogCapture log;
    Scene scene;
    GraphBuilder builder;
    // Tick -> for 0..5 with body sum = sum + Index -> p = position ->
    // translate by (60, 0, 0) x step -> q = position -> print r -> print r ->
    // d = r - r, where r is one random-range node.
    builder.Node(1, 0).Node(2, 7).Const(3, V::MakeFloat(0)).Const(4, V::MakeFloat(5)).Flow(1, 0, 2);
    builder.Data(3, 2, 1).Data(4, 2, 2);
    builder.Node(10, 16).Text(10, "sum").Node(11, 17, 0, 1).Text(11, "sum").Node(12, 17, 0, 1).Text(12, "Index");
    builder.Node(13, 18, 2, 1).Data(11, 13, 0).Data(12, 13, 1).Data(13, 10, 1).Flow(2, 0, 10);
    builder.Node(20, 16).Text(20, "p").Node(21, 11, 0, 1).Data(21, 20, 1).Flow(2, 1, 20);
    builder.Node(30, 12).Const(31, V::MakeVec3({60, 0, 0})).Data(31, 30, 1).Flow(20, 0, 30);
    builder.Node(40, 16).Text(40, "q").Data(21, 40, 1).Flow(30, 0, 40);
    builder.Node(51, 25, 2, 1).Const(52, V::MakeFloat(0)).Const(53, V::MakeFloat(1000)).Data(52, 51, 0).Data(53, 51, 1);
    builder.Node(80, 9).Data(51, 80, 1).Flow(40, 0, 80).Node(81, 9).Data(51, 81, 1).Flow(80, 0, 81);
    builder.Node(70, 16).Text(70, "d").Node(71, 19, 2, 1).Data(51, 71, 0).Data(51, 71, 1).Data(71, 70, 1);
    builder.Flow(81, 0, 70);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    // Two entities share the graph and its variables; each reads its own position.
    const EntityID first = scene.AddEntity(slot);
    const EntityID second = scene.AddEntity(slot);
    scene.world.GetComponent<Transform>(first)->position = {5, 0, 0};
    scene.world.GetComponent<Transform>(second)->position = {7, 0, 0};
    std::srand(7);
    scene.Step();
    EXPECT_EQ(Variable(scene.runtime, slot, "sum"), 20.0f);  // 0 + 1 + 2 + 3 + 4, once per entity
    const auto& variables = scene.runtime.GetInstance(slot)->context.variables;
    EXPECT_EQ(variables.at("p").ToVec3(), glm::vec3(7, 0, 0));
    EXPECT_NEAR(variables.at("q").ToVec3().x, 8.0f, 1e-5f);
    // A random range draws afresh for every node that reads it, and once for
    // the reads of one node.
    std::vector<std::string> printed;
    for (const auto& line : log.Lines()) {
        if (line.message.rfind("[VisualScript] PrintLog: ", 0) == 0) {
            printed.push_back(line.message);
        }
    }
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_NE(printed[0], printed[1]);
    EXPECT_NE(printed[2], printed[3]);
    EXPECT_EQ(Variable(scene.runtime, slot, "d"), 0.0f);
}

TEST(VisualScriptRuntimeTest, AStepStopsAtItsLimitsWithOneWarningAndTheNextStepRunsAgain) {
    using V = VisualScriptValue;
    using R = VisualScriptRuntime;
    // A string whose print-log line, "[VisualScript] " included, is 32 bytes.
    const std::string text17(17, 'x');
    struct Case {
        const char* what;
        std::uint32_t events;  // tick events, each running node 1000
        void (*body)(GraphBuilder&, const std::string&);
        std::string warning;  // after "Visual script graph in slot 0 stopped for the rest of the step: "
        void (*check)(Scene&, std::int32_t slot, const test::LogCapture& log);
    };
    const Case cases[] = {
        {"nodes: 1,100 events of 256 nodes each", 1100,
         [](GraphBuilder& b, const std::string&) { b.Node(1000, 1).Flow(1000, 0, 1000); },
         "more than 262144 nodes run in one step",
         [](Scene& scene, std::int32_t, const test::LogCapture&) {
             // 1,024 events spend the budget exactly; the tick of the next stops.
             EXPECT_EQ(scene.runtime.GetStepWork().nodes, R::kStepNodeBudget);
         }},
        {"nodes computed: a set-variable cycle re-reading 3,000 data nodes", 1,
         [](GraphBuilder& b, const std::string&) {
             // v = not(not(... not(v))): every write makes the whole chain stale.
             b.Node(1000, 16).Text(1000, "v").Flow(1000, 0, 1000).Node(1001, 17, 0, 1).Text(1001, "v");
             for (std::uint32_t k = 1002; k < 4001; ++k) {
                 b.Node(k, 31, 1, 1).Data(k - 1, k, 0);
             }
             b.Data(4000, 1000, 1);
         },
         "more than 262144 nodes run in one step",
         [](Scene& scene, std::int32_t, const test::LogCapture&) {
             // The evaluation under way finishes; the next node stops the step.
             EXPECT_GE(scene.runtime.GetStepWork().nodes, R::kStepNodeBudget);
             EXPECT_LE(scene.runtime.GetStepWork().nodes, R::kStepNodeBudget + 3000);
         }},
        {"loop iterations: 8 events of 65,536", 8,
         [](GraphBuilder& b, const std::string&) {
             b.Node(1000, 7).Const(1001, V::MakeFloat(0)).Const(1002, V::MakeFloat(1e9f));
             b.Data(1001, 1000, 1).Data(1002, 1000, 2).Increment(1010, "after").Flow(1000, 1, 1010);
         },
         "more than 262144 for-loop iterations in one step",
         [](Scene& scene, std::int32_t slot, const test::LogCapture&) {
             EXPECT_EQ(scene.runtime.GetStepWork().loopIterations, R::kStepLoopIterations);
             EXPECT_EQ(Variable(scene.runtime, slot, "after"), 4.0f);  // the fifth loop stops the step
             EXPECT_EQ(Variable(scene.runtime, slot, "Index"), 65535.0f);
         }},
        {"spawns: 5 events of 254", 5,
         [](GraphBuilder& b, const std::string&) {
             b.Node(1000, 7).Const(1001, V::MakeFloat(0)).Const(1002, V::MakeFloat(1000));
             b.Data(1001, 1000, 1).Data(1002, 1000, 2).Node(1003, 14).Flow(1000, 0, 1003);
         },
         "more than 1024 entities spawned in one step",
         [](Scene& scene, std::int32_t, const test::LogCapture& log) {
             std::size_t withoutScript = 0;
             scene.world.ForEach<Transform>([&](EntityID id, Transform&) {
                 withoutScript += scene.world.GetComponent<core::VisualScriptComponent>(id) == nullptr ? 1 : 0;
             });
             EXPECT_EQ(withoutScript, R::kStepSpawns);
             EXPECT_EQ(LinesStartingWith(log, "[VisualScript] Spawned entity "), R::kStepSpawns);
         }},
        {"log bytes: 9 events of 255 lines of 32 bytes", 9,
         [](GraphBuilder& b, const std::string& text) {
             b.Node(1000, 9).Const(1001, V::MakeString(text)).Data(1001, 1000, 1).Flow(1000, 0, 1000);
         },
         "more than 65536 bytes of print log in one step",
         [](Scene& scene, std::int32_t, const test::LogCapture& log) {
             EXPECT_EQ(LinesStartingWith(log, "[VisualScript] xxx"), R::kStepLogBytes / 32);
             EXPECT_EQ(scene.runtime.GetStepWork().loggedBytes, R::kStepLogBytes);
         }},
        {"log bytes: spawn lines count, 999 events of a spawn and a 32-byte line", 999,
         [](GraphBuilder& b, const std::string& text) {
             b.Node(1000, 14).Node(1001, 9).Const(1002, V::MakeString(text)).Data(1002, 1001, 1).Flow(1000, 0, 1001);
         },
         "more than 65536 bytes of log in one step",
         [](Scene& scene, std::int32_t, const test::LogCapture& log) {
             // 910 events of 40 + 32 bytes fit; the 911th spawn does not.
             const std::size_t fit = R::kStepLogBytes / (R::kSpawnLineBytes + 32);
             EXPECT_EQ(LinesStartingWith(log, "[VisualScript] Spawned entity "), fit);
             EXPECT_EQ(LinesStartingWith(log, "[VisualScript] xxx"), fit);
             EXPECT_EQ(scene.world.GetAliveCount(), 2 + fit);
         }},
        {"log bytes: one line of 1 MiB", 1,
         [](GraphBuilder& b, const std::string&) {
             b.Node(1000, 9).Const(1001, V::MakeString(std::string(1 << 20, 'y'))).Data(1001, 1000, 1);
             b.Increment(1010, "after").Flow(1000, 0, 1010);
         },
         "more than 65536 bytes of print log in one step",
         [](Scene& scene, std::int32_t slot, const test::LogCapture& log) {
             EXPECT_EQ(LinesStartingWith(log, "[VisualScript] y"), 0u);
             EXPECT_TRUE(std::isnan(Variable(scene.runtime, slot, "after")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        GraphBuilder builder;
        for (std::uint32_t e = 1; e <= c.events; ++e) {
            builder.Node(e, 0).Flow(e, 0, 1000);
        }
        c.body(builder, text17);
        const auto slot = scene.runtime.AddInstance(builder.Build());
        const auto other = scene.runtime.AddInstance(GraphBuilder().Node(1, 0).Flow(1, 0, 10).Increment(10, "n").Build());
        (void)scene.AddEntity(slot);
        (void)scene.AddEntity(other);  // its row comes after the stop
        test::LogCapture log;
        scene.Step();
        EXPECT_TRUE(scene.runtime.GetStepWork().stopped);
        c.check(scene, slot, log);
        EXPECT_TRUE(std::isnan(Variable(scene.runtime, other, "n")));
        const std::string warning = "Visual script graph in slot 0 stopped for the rest of the step: " + c.warning;
        EXPECT_EQ(Warnings(log), std::vector<std::string>{warning});
        scene.Step();  // stopped again, with a fresh budget and one more line
        EXPECT_TRUE(scene.runtime.GetStepWork().stopped);
        EXPECT_EQ(Warnings(log), (std::vector<std::string>{warning, warning}));
    }
}

// Every step's spawn limit together would still grow the world without end:
// at the world cap Lua scripts have, a spawn node makes nothing, with one
// warning until a spawn lands again, and the rest of the graph runs on.
TEST(VisualScriptRuntimeTest, SpawnsStopAtTheWorldCapWithOneWarning) {
    using R = VisualScriptRuntime;
    Scene scene;
    // Tick -> for 0..20 -> spawn; after the loop, count the steps.
    GraphBuilder builder;
    builder.Node(1, 0).Node(2, 7).Const(3, VisualScriptValue::MakeFloat(0)).Const(4, VisualScriptValue::MakeFloat(20));
    builder.Data(3, 2, 1).Data(4, 2, 2).Flow(1, 0, 2).Node(5, 14).Flow(2, 0, 5).Increment(10, "steps").Flow(2, 1, 10);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    (void)scene.AddEntity(slot);
    std::vector<EntityID> filler;
    while (scene.world.GetAliveCount() < R::kMaxWorldEntities - 5) {
        filler.push_back(scene.world.CreateEntity());
    }
    test::LogCapture log;
    scene.Step();
    EXPECT_EQ(scene.world.GetAliveCount(), R::kMaxWorldEntities);
    EXPECT_EQ(LinesStartingWith(log, "[VisualScript] Spawned entity "), 5u);
    const std::vector<std::string> full = {
        "Visual script graph in slot 0 spawned nothing: the world holds 1000000 entities, the most scripts may make"};
    EXPECT_EQ(Warnings(log), full);
    scene.Step();
    EXPECT_EQ(scene.world.GetAliveCount(), R::kMaxWorldEntities);
    EXPECT_EQ(Warnings(log), full) << "one line while the world stays full";
    EXPECT_EQ(Variable(scene.runtime, slot, "steps"), 2.0f) << "the graph runs on past the refused spawns";

    scene.world.DestroyEntity(filler.back());
    scene.Step();
    EXPECT_EQ(scene.world.GetAliveCount(), R::kMaxWorldEntities);
    EXPECT_EQ(LinesStartingWith(log, "[VisualScript] Spawned entity "), 6u);
    scene.Step();
    EXPECT_EQ(Warnings(log).size(), 2u) << "full again after a spawn landed: one more line, and only one";
}

TEST(VisualScriptRuntimeTest, HostileGraphsWithinTheFileLimitsFinishTheirStepsPromptly) {
    using V = VisualScriptValue;
    struct Case {
        const char* what;
        void (*build)(GraphBuilder&);
    };
    const Case cases[] = {
        {"the most nodes and links a file may hold, 1,100 events looping over the last node",
         [](GraphBuilder& b) {
             for (std::uint32_t e = 1; e <= 1100; ++e) {
                 b.Node(e, 0).Flow(e, 0, 5000);
             }
             constexpr std::uint32_t kConstants = 4096 - 1100 - 1;
             for (std::uint32_t n = 0; n < kConstants; ++n) {
                 b.Const(2001 + n, V::MakeFloat(1));
             }
             b.Node(5000, 1).Flow(5000, 0, 5000);  // the last of 4,096 nodes
             // Links between the constants, up to 16,384.
             for (std::uint32_t i = 0; i < 16384 - 1100 - 1; ++i) {
                 b.Data(2001 + i % kConstants, 2001 + (i + 1) % kConstants, 1);
             }
         }},
        {"a 4 MiB string copied by a flow cycle in 64 events",
         [](GraphBuilder& b) {
             for (std::uint32_t e = 1; e <= 64; ++e) {
                 b.Node(e, 0).Flow(e, 0, 100);
             }
             b.Node(100, 16).Text(100, "s").Const(101, V::MakeString(std::string(4 << 20, 's')));
             b.Data(101, 100, 1).Flow(100, 0, 100);
         }},
        {"a sequence of a million unlinked outputs in a flow cycle, 16 events",
         [](GraphBuilder& b) {
             for (std::uint32_t e = 1; e <= 16; ++e) {
                 b.Node(e, 0).Flow(e, 0, 100);
             }
             b.Node(100, 8, 0, 1000000).Flow(100, 0, 100);
         }},
        {"an output with 16,000 links back to its node, 1,000 events",
         [](GraphBuilder& b) {
             for (std::uint32_t e = 1; e <= 1000; ++e) {
                 b.Node(e, 0).Flow(e, 0, 2000);
             }
             b.Node(2000, 1);
             for (int i = 0; i < 16000; ++i) {
                 b.Flow(2000, 0, 2000);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        Scene scene;
        GraphBuilder builder;
        c.build(builder);
        const auto slot = scene.runtime.AddInstance(builder.Build());
        (void)scene.AddEntity(slot);
        // A wide bound against a stall of minutes; the step itself takes
        // milliseconds.
        const auto begin = std::chrono::steady_clock::now();
        scene.Step();
        scene.Step();
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 10.0);
    }
}

TEST(VisualScriptRuntimeTest, EntitiesSharingAGraphShareItsVariables) {
    Scene scene;
    // Tick -> n += 1 -> m = n (read at once by the next node).
    GraphBuilder builder;
    builder.Node(1, 0).Flow(1, 0, 10).Increment(10, "n").Flow(10, 0, 20);
    builder.Node(20, 16).Text(20, "m").Node(21, 17, 0, 1).Text(21, "n").Data(21, 20, 1);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    (void)scene.AddEntity(slot);
    (void)scene.AddEntity(slot);
    scene.Step();
    EXPECT_EQ(Variable(scene.runtime, slot, "n"), 2.0f);
    EXPECT_EQ(Variable(scene.runtime, slot, "m"), 2.0f);
    scene.Step();
    EXPECT_EQ(Variable(scene.runtime, slot, "n"), 4.0f);
}

TEST(VisualScriptRuntimeTest, FollowsEveryLinkOfAnOutputInLinkOrderAndSequencesInIndexOrder) {
    struct Case {
        const char* what;
        bool sequence;  // a sequence node (outputs 0, 1) instead of two links from one pin
        bool reversed;
        float expected;
    };
    const Case cases[] = {
        {"two links, first to 'x 10 + 1'", false, false, 12.0f},
        {"two links, first to 'x 10 + 2'", false, true, 21.0f},
        {"sequence outputs in index order", true, false, 12.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        GraphBuilder builder;
        builder.Node(1, 0);
        // Node 10+k sets "order" = order x 10 + k.
        for (std::uint32_t k = 1; k <= 2; ++k) {
            const std::uint32_t id = 10 * k;
            builder.Node(id, 16).Text(id, "order").Node(id + 1, 17, 0, 1).Text(id + 1, "order");
            builder.Const(id + 2, VisualScriptValue::MakeFloat(10.0f)).Const(id + 3, VisualScriptValue::MakeFloat(k));
            builder.Node(id + 4, 20, 2, 1).Node(id + 5, 18, 2, 1);
            builder.Data(id + 1, id + 4, 0).Data(id + 2, id + 4, 1).Data(id + 4, id + 5, 0).Data(id + 3, id + 5, 1);
            builder.Data(id + 5, id, 1);
        }
        if (c.sequence) {
            builder.Node(5, 8).Flow(1, 0, 5).Flow(5, 0, 10).Flow(5, 1, 20);
        } else if (c.reversed) {
            builder.Flow(1, 0, 20).Flow(1, 0, 10);
        } else {
            builder.Flow(1, 0, 10).Flow(1, 0, 20);
        }
        const auto slot = scene.runtime.AddInstance(builder.Build());
        (void)scene.AddEntity(slot);
        scene.Step();
        EXPECT_EQ(Variable(scene.runtime, slot, "order"), c.expected);
    }
}

TEST(VisualScriptRuntimeTest, BranchesMovesSpawnsAndDestroys) {
    test::LogCapture log;
    Scene scene;
    GraphBuilder builder;
    // Tick -> branch(true) -> set position (1,2,3) -> translate by (60,0,0) x step -> spawn -> set "after spawn"
    //      -> destroy -> set "after destroy" (never runs).
    builder.Node(1, 0).Node(2, 6).Const(3, VisualScriptValue::MakeBool(true)).Data(3, 2, 1).Flow(1, 0, 2);
    builder.Increment(30, "false branch").Flow(2, 1, 30);
    builder.Node(4, 10).Const(5, VisualScriptValue::MakeVec3({1, 2, 3})).Data(5, 4, 1).Flow(2, 0, 4);
    builder.Node(6, 12).Const(7, VisualScriptValue::MakeVec3({60, 0, 0})).Data(7, 6, 1).Flow(4, 0, 6);
    builder.Node(8, 14).Flow(6, 0, 8).Increment(40, "after spawn").Flow(8, 0, 40);
    builder.Node(9, 15).Flow(40, 0, 9).Increment(50, "after destroy").Flow(9, 0, 50);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    const EntityID doomed = scene.AddEntity(slot);
    // A second entity of the same graph proves the rows were taken first:
    // both run although the first destroys itself and spawns one.
    const EntityID second = scene.AddEntity(slot);
    scene.Step();
    EXPECT_FALSE(scene.world.IsAlive(doomed));
    EXPECT_FALSE(scene.world.IsAlive(second));
    EXPECT_EQ(Variable(scene.runtime, slot, "after spawn"), 2.0f);
    EXPECT_TRUE(std::isnan(Variable(scene.runtime, slot, "after destroy")));
    EXPECT_TRUE(std::isnan(Variable(scene.runtime, slot, "false branch")));
    // The spawned entities are left alone: identity Transform, no script.
    int spawned = 0;
    scene.world.ForEach<Transform>([&](EntityID id, Transform& transform) {
        ++spawned;
        EXPECT_EQ(transform.position, glm::vec3(0.0f));
        EXPECT_EQ(transform.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        EXPECT_EQ(transform.scale, glm::vec3(1.0f));
        EXPECT_TRUE(log.Has("[VisualScript] Spawned entity " + std::to_string(id.index)));
    });
    EXPECT_EQ(spawned, 2);
    std::size_t destroyedLines = 0;
    for (const auto& line : log.Lines()) {
        destroyedLines += line.message == "[VisualScript] Destroyed entity" ? 1 : 0;
    }
    EXPECT_EQ(destroyedLines, 2u);
}

TEST(VisualScriptRuntimeTest, SetAndTranslatePositionOfTheEntity) {
    Scene scene;
    GraphBuilder builder;
    builder.Node(1, 0).Node(4, 10).Const(5, VisualScriptValue::MakeFloat(2.0f)).Data(5, 4, 1).Flow(1, 0, 4);
    builder.Node(6, 12).Const(7, VisualScriptValue::MakeVec3({60, 0, -60})).Data(7, 6, 1).Flow(4, 0, 6);
    builder.Node(8, 16).Text(8, "p").Node(9, 11, 0, 1).Data(9, 8, 1).Flow(6, 0, 8);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    const EntityID id = scene.AddEntity(slot);
    scene.Step();
    const glm::vec3 expected(3.0f, 2.0f, 1.0f);
    const glm::vec3 position = scene.world.GetComponent<Transform>(id)->position;
    EXPECT_NEAR(position.x, expected.x, 1e-5f);
    EXPECT_NEAR(position.y, expected.y, 1e-5f);
    EXPECT_NEAR(position.z, expected.z, 1e-5f);
    EXPECT_EQ(scene.runtime.GetInstance(slot)->context.variables.at("p").ToVec3(), position);
}

TEST(VisualScriptRuntimeTest, PrintsStringsAsIsAndOtherValuesAsFloats) {
    test::LogCapture log;
    Scene scene;
    GraphBuilder builder;
    builder.Node(1, 0).Node(2, 9).Const(3, VisualScriptValue::MakeString("hello")).Data(3, 2, 1).Flow(1, 0, 2);
    builder.Node(4, 9).Const(5, VisualScriptValue::MakeBool(true)).Data(5, 4, 1).Flow(2, 0, 4);
    builder.Node(6, 9).Const(7, VisualScriptValue::MakeFloat(2.5f)).Data(7, 6, 1).Flow(4, 0, 6);
    const auto slot = scene.runtime.AddInstance(builder.Build());
    (void)scene.AddEntity(slot);
    scene.Step();
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        if (line.message.rfind("[VisualScript]", 0) == 0) {
            EXPECT_EQ(line.category, "Scripting");
            EXPECT_EQ(line.level, core::LogLevel::Info);
            lines.push_back(line.message);
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"[VisualScript] hello", "[VisualScript] PrintLog: 1",
                                                "[VisualScript] PrintLog: 2.5"}));
}

TEST(VisualScriptRuntimeTest, TheTickSkipsRowsWithoutARunnableGraph) {
    Scene scene;
    for (int i = 0; i < 3; ++i) {
        (void)scene.runtime.AddInstance(GraphBuilder().Node(1, 0).Flow(1, 0, 10).Increment(10, "n").Build());
    }
    const std::int32_t nullGraph = scene.runtime.AddInstance(nullptr);
    (void)scene.AddEntity(3 + 1);  // past the last slot
    (void)scene.AddEntity(nullGraph);
    (void)scene.AddEntity(-1);
    (void)scene.AddEntity(0, /*enabled=*/false);
    (void)scene.AddEntity(1);
    scene.Step();
    EXPECT_TRUE(std::isnan(Variable(scene.runtime, 0, "n")));
    EXPECT_EQ(Variable(scene.runtime, 1, "n"), 1.0f);
    EXPECT_TRUE(std::isnan(Variable(scene.runtime, 2, "n")));
}

TEST(VisualScriptRuntimeTest, AnIndexEqualToTheSlotCountIsSkipped) {
    Scene scene;
    for (int i = 0; i < 3; ++i) {
        (void)scene.runtime.AddInstance(GraphBuilder().Node(1, 0).Flow(1, 0, 10).Increment(10, "n").Build());
    }
    (void)scene.AddEntity(3);
    scene.Step();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(Variable(scene.runtime, i, "n")));
    }
}

}  // namespace
}  // namespace kavo::editor
