// Graph files: what they may hold, what is refused and why, and how the
// tick binds the files that components name to runtime slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/editor/visual_script_graph_file.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/editor/visual_script_system.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/editor/counter_graph.h"

namespace kavo::editor {
namespace {

TEST(VisualScriptGraphFileTest, ReadsNodesKindsConstantsTextsAndLinks) {
    const auto graph = ParseVisualScriptGraph(R"({"version": 1, "nodes": [
        {"id": 1, "kind": 32, "inputs": [], "outputs": [15], "value": 2.5},
        {"id": 2, "kind": 33, "outputs": [25], "value": true},
        {"id": 3, "kind": 34, "outputs": [35], "value": [1, 2, 3]},
        {"id": 4, "kind": 34, "outputs": [45], "value": [1, 2, 3, 4]},
        {"id": 5, "kind": 35, "inputs": [50, 51], "value": "hi", "text": "label"},
        {"id": 6, "kind": 200}
      ], "links": [[1, 15, 5, 50], [5, 55, 5, 51]]})", "inline");
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->nodes.size(), 6u);
    EXPECT_EQ(graph->nodes[4].inputs.size(), 2u);
    EXPECT_EQ(graph->nodes[4].inputs[1].id, 51u);
    EXPECT_EQ(graph->GetNodeKind(6), 200);
    EXPECT_EQ(graph->GetNodeKind(99), VisualScriptGraph::kDefaultKind);
    EXPECT_EQ(graph->FindConstant(1)->ToFloat(), 2.5f);
    EXPECT_EQ(graph->FindConstant(2)->tag, VisualScriptValue::Bool);
    EXPECT_EQ(graph->FindConstant(3)->ToVec3(), glm::vec3(1, 2, 3));
    EXPECT_EQ(graph->FindConstant(4)->tag, VisualScriptValue::Vec4);
    EXPECT_EQ(graph->FindConstant(4)->f[3], 4.0f);
    EXPECT_EQ(graph->FindConstant(5)->GetString(), "hi");
    EXPECT_FALSE(graph->FindConstant(6).has_value());
    EXPECT_EQ(graph->GetNodeText(5), "label");
    EXPECT_EQ(graph->GetNodeText(1), "");
    EXPECT_EQ(graph->name, "inline");
    ASSERT_EQ(graph->links.size(), 2u);  // a data cycle is accepted; evaluation cuts it off
    EXPECT_EQ(graph->links[1].fromNode, 5u);
    EXPECT_EQ(graph->links[1].toPin, 51u);
    // A variable name of 64 bytes is the longest taken.
    EXPECT_NE(ParseVisualScriptGraph(R"({"version": 1, "nodes": [{"id": 1, "kind": 16, "text": ")" +
                                         std::string(64, 'n') + R"("}]})",
                                     "inline"),
              nullptr);
}

TEST(VisualScriptGraphFileTest, RefusesBadContentWithOneLineNamingTheFileAndTheReason) {
    std::string manyNodes = R"({"version": 1, "nodes": [)";
    for (int i = 0; i <= 4096; ++i) {
        manyNodes += (i ? "," : "") + std::string(R"({"id": 1, "kind": 0})");
    }
    manyNodes += "]}";
    std::string manyLinks = R"({"version": 1, "nodes": [], "links": [)";
    for (int i = 0; i <= 16384; ++i) {
        manyLinks += (i ? "," : "") + std::string("[1, 2, 3, 4]");
    }
    manyLinks += "]}";
    struct Case {
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"{", "not valid JSON"},
        {"[1]", "not a JSON object"},
        {R"({"version": 2, "nodes": []})", "\"version\" must be 1"},
        {R"({"version": "1", "nodes": []})", "\"version\" must be 1"},
        {R"({"version": 1, "nodes": {}})", "\"nodes\" must be an array"},
        {R"({"version": 1, "nodes": [], "links": 3})", "\"links\" must be an array"},
        {R"({"version": 1, "nodes": [7]})", "node 0 is not an object"},
        {R"({"version": 1, "nodes": [{"id": -1, "kind": 0}]})", "node 0: \"id\" must be an unsigned 32-bit integer"},
        {R"({"version": 1, "nodes": [{"id": 4294967296, "kind": 0}]})",
         "node 0: \"id\" must be an unsigned 32-bit integer"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 256}]})", "node 0: unknown kind 256"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 1.5}]})", "node 0: \"kind\" must be an unsigned integer"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 0, "inputs": [1, "a"]}]})",
         "node 0: \"inputs\" and \"outputs\" must be arrays of unsigned 32-bit pin ids"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 32, "value": [1, 2]}]})",
         "node 0: \"value\" must be a number, a bool, three or four numbers, or a string"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 32, "value": 1e300}]})",
         "node 0: \"value\" must be a number, a bool, three or four numbers, or a string"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 32, "value": null}]})",
         "node 0: \"value\" must be a number, a bool, three or four numbers, or a string"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 32, "text": 5}]})", "node 0: \"text\" must be a string"},
        {R"({"version": 1, "nodes": [{"id": 1, "kind": 16, "text": ")" + std::string(65, 'n') + R"("}]})",
         "node 0: \"text\" is longer than 64 bytes"},
        {R"({"version": 1, "nodes": [], "links": [[1, 2, 3]]})", "link 0 must be four unsigned 32-bit integers"},
        {manyNodes, "more than 4096 nodes"},
        {manyLinks, "more than 16384 links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        test::LogCapture log;
        EXPECT_EQ(ParseVisualScriptGraph(c.text, "bad.kavograph"), nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].message, std::string("Visual script graph 'bad.kavograph' refused: ") + c.reason);
        EXPECT_EQ(log.Lines()[0].level, core::LogLevel::Warning);
    }
}

TEST(VisualScriptGraphFileTest, LoadsOnlyContentPathsOfGraphFiles) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "scripts/counter.kavograph", test::kCounterGraph);
    test::WriteTestFile(dir.Path() / "scripts/counter.json", test::kCounterGraph);
    const test::ScopedVfsRoot root(dir.Path().string());
    EXPECT_NE(LoadVisualScriptGraph("scripts/counter.kavograph"), nullptr);
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {(dir.Path() / "scripts/counter.kavograph").string(), "not a path inside the content"},
        {"../counter.kavograph", "not a path inside the content"},
        {"scripts/counter.json", "not a .kavograph file"},
        {"scripts/missing.kavograph", "missing, unreadable or larger than 16 MiB"},
        {"scripts", "not a .kavograph file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::LogCapture log;
        EXPECT_EQ(LoadVisualScriptGraph(c.path), nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].message, "Visual script graph '" + c.path + "' refused: " + c.reason);
    }
}

TEST(VisualScriptGraphFileTest, TheTickLoadsEachNamedFileOnceAndSharesItsSlot) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "counter.kavograph", test::kCounterGraph);
    test::WriteTestFile(dir.Path() / "broken.kavograph", "{");
    const test::ScopedVfsRoot root(dir.Path().string());
    test::LogCapture log;
    core::World world;
    VisualScriptRuntime runtime;
    const auto system = visual_script_system::MakeSystem(runtime);
    const auto add = [&world](const char* path) {
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        core::VisualScriptComponent component;
        std::strncpy(component.graph, path, sizeof(component.graph) - 1);
        world.AddComponent(id, component);
        return id;
    };
    const EntityID a = add("counter.kavograph");
    const EntityID b = add("counter.kavograph");
    const EntityID broken = add("broken.kavograph");
    for (int step = 0; step < 2; ++step) {
        system.tick(world, 1.0 / 60.0);
    }
    EXPECT_EQ(runtime.GetInstanceCount(), 1u);
    EXPECT_EQ(world.GetComponent<core::VisualScriptComponent>(a)->graphIndex, 0);
    EXPECT_EQ(world.GetComponent<core::VisualScriptComponent>(b)->graphIndex, 0);
    EXPECT_EQ(world.GetComponent<core::VisualScriptComponent>(broken)->graphIndex, -1);
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        lines.push_back(line.message);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Visual script graph 'broken.kavograph' refused: not valid JSON",
                         "[VisualScript] PrintLog: 1", "[VisualScript] PrintLog: 2", "[VisualScript] PrintLog: 3", "[VisualScript] PrintLog: 4"}));
}

}  // namespace
}  // namespace kavo::editor
