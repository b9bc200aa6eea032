// The graph's lookups by node and pin: the same answers as walking the node
// and link vectors in order, and data cycles found through the inputs that
// data nodes read.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/editor/visual_script_graph.h"
#include "engine/editor/visual_script_graph_index.h"

namespace kavo::editor {
namespace {

using Index = VisualScriptGraphIndex;

// The ids and positions of targets, as "id@position" ("id@-" for none).
std::vector<std::string> Describe(std::span<const Index::Target> targets) {
    std::vector<std::string> out;
    for (const Index::Target& t : targets) {
        out.push_back(std::to_string(t.id) + "@" + (t.position == Index::kNoNode ? "-" : std::to_string(t.position)));
    }
    return out;
}

// Node `id` has input pins 10 id + k and output pin 10 id + 5.
void Node(VisualScriptGraph& g, std::uint32_t id, std::uint8_t kind) {
    g.nodes.push_back({id, {{id * 10}, {id * 10 + 1}, {id * 10 + 2}}, {{id * 10 + 5}}});
    g.nodeKinds[id] = kind;
}

// `from`'s value feeds input `input` of `to`.
void Data(VisualScriptGraph& g, std::uint32_t from, std::uint32_t to, std::uint32_t input) {
    g.links.push_back({from, from * 10 + 5, to, to * 10 + input});
}

TEST(VisualScriptGraphIndexTest, AnswersAsTheVectorsInOrderWould) {
    using V = std::vector<std::string>;
    VisualScriptGraph graph;
    graph.nodes = {
        {1, {{10}, {11}}, {{15}, {16}, {0}, {15}, {17}}},
        {2, {{20}}, {{25}}},
        {1, {}, {{99}}},  // a repeated id: the first node wins
        {3, {}, {{35}}},
    };
    graph.nodeKinds = {{1, 0}, {2, 8}, {3, 0}};
    graph.constants[2] = VisualScriptValue::MakeFloat(4.0f);
    graph.texts[3] = "name";
    graph.links = {
        {1, 15, 3, 30}, {1, 15, 2, 20}, {2, 25, 1, 10}, {3, 35, 1, 10},  // a second link into pin 10
        {1, 16, 7, 70},                                                  // to a node that does not exist
        {7, 75, 2, 20},                                                  // into a pin already linked
        {1, 99, 3, 30},
    };
    const Index& index = graph.GetIndex();
    EXPECT_EQ(index.FindNode(1), std::optional<std::uint32_t>(0));
    EXPECT_EQ(index.FindNode(3), std::optional<std::uint32_t>(3));
    EXPECT_EQ(index.FindNode(4), std::nullopt);
    EXPECT_EQ(graph.FindNode(1), &graph.nodes[0]);
    EXPECT_EQ(index.Kind(1), 8);
    EXPECT_EQ(index.Kind(2), 0);  // a repeated id shares the kind of its id
    EXPECT_EQ(index.Constant(1)->ToFloat(), 4.0f);
    EXPECT_EQ(index.Constant(0), nullptr);
    EXPECT_EQ(index.Text(3), "name");
    EXPECT_EQ(index.Text(0), "");
    EXPECT_EQ(Describe(index.Targets(0, 0)), (V{"3@3", "2@1"}));  // link order
    EXPECT_EQ(Describe(index.Targets(0, 1)), (V{"7@-"}));
    EXPECT_TRUE(index.Targets(0, 2).empty());  // pin 0 is never followed
    EXPECT_EQ(Describe(index.Targets(0, 3)), (V{"3@3", "2@1"}));  // the same pin as output 0
    EXPECT_TRUE(index.Targets(0, 4).empty());  // pin 17 has no link
    EXPECT_TRUE(index.Targets(0, 5).empty());  // no such output
    EXPECT_EQ(Describe(index.Targets(2, 0)), (V{"3@3"}));  // pin 99 of id 1, which only the repeat lists
    std::vector<std::uint32_t> linked;
    for (const Index::LinkedOutput& output : index.LinkedOutputs(0)) {
        linked.push_back(output.output);
    }
    EXPECT_EQ(linked, (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_TRUE(index.LinkedOutputs(4).empty());  // past the last node
    const Index::Input first = index.GetInput(0, 0);  // the first link into pin 10
    EXPECT_TRUE(first.linked);
    EXPECT_EQ(first.sourceId, 2u);
    EXPECT_EQ(first.sourcePosition, 1u);
    EXPECT_FALSE(index.GetInput(0, 1).linked);
    EXPECT_FALSE(index.GetInput(0, 2).linked);  // no such input
    EXPECT_EQ(index.GetInput(1, 0).sourceId, 1u);
    EXPECT_EQ(index.GetInput(1, 0).sourcePosition, 0u);
    EXPECT_EQ(index.TickNodes(), (std::vector<std::uint32_t>{1, 1, 3}));  // node order, repeats included
    EXPECT_EQ(index.DataCycleNode(), std::nullopt);
}

TEST(VisualScriptGraphIndexTest, FindsDataCyclesThroughTheInputsThatDataNodesRead) {
    struct Case {
        const char* what;
        void (*build)(VisualScriptGraph&);
        std::optional<std::uint32_t> cycle;
    };
    const Case cases[] = {
        {"not(itself)", [](VisualScriptGraph& g) { Node(g, 1, 31); Data(g, 1, 1, 0); }, 1},
        {"a not node's second input is not read",
         [](VisualScriptGraph& g) { Node(g, 1, 31); Data(g, 1, 1, 1); }, std::nullopt},
        {"an add node's third input is not read",
         [](VisualScriptGraph& g) { Node(g, 1, 18); Data(g, 1, 1, 2); }, std::nullopt},
        {"a set-variable node reading itself is flow, not data",
         [](VisualScriptGraph& g) { Node(g, 1, 16); Data(g, 1, 1, 1); }, std::nullopt},
        {"a diamond is no cycle",
         [](VisualScriptGraph& g) {
             Node(g, 1, 18);
             Node(g, 2, 18);
             Node(g, 3, 18);
             Node(g, 4, 32);
             Data(g, 2, 1, 0);
             Data(g, 3, 1, 1);
             Data(g, 4, 2, 0);
             Data(g, 4, 3, 0);
         },
         std::nullopt},
        {"a chain of 4,096 nodes", [](VisualScriptGraph& g) {
             for (std::uint32_t i = 1; i <= 4096; ++i) {
                 Node(g, i, 31);
                 if (i > 1) {
                     Data(g, i, i - 1, 0);
                 }
             }
         },
         std::nullopt},
        {"a ring of 4,096 nodes", [](VisualScriptGraph& g) {
             for (std::uint32_t i = 1; i <= 4096; ++i) {
                 Node(g, i, 18);
                 Data(g, i % 4096 + 1, i, 1);
             }
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VisualScriptGraph graph;
        c.build(graph);
        EXPECT_EQ(graph.GetIndex().DataCycleNode(), c.cycle);
    }
}

TEST(VisualScriptGraphIndexTest, AGraphThatGainedOrLostEntriesIsIndexedAgain) {
    VisualScriptGraph graph;
    graph.nodes.push_back({1, {}, {{15}}});
    EXPECT_EQ(graph.FindNode(2), nullptr);
    graph.nodes.push_back({2, {{20}}, {}});
    ASSERT_NE(graph.FindNode(2), nullptr);
    EXPECT_TRUE(graph.GetIndex().Targets(0, 0).empty());
    graph.links.push_back({1, 15, 2, 20});
    EXPECT_EQ(Describe(graph.GetIndex().Targets(0, 0)), std::vector<std::string>{"2@1"});
    graph.nodeKinds[2] = 0;
    EXPECT_EQ(graph.GetIndex().TickNodes(), std::vector<std::uint32_t>{2});
    graph.constants[1] = VisualScriptValue::MakeFloat(3.0f);
    graph.texts[1] = "x";
    ASSERT_NE(graph.GetIndex().Constant(0), nullptr);
    EXPECT_EQ(graph.GetIndex().Text(0), "x");
    // An erased entry is no longer pointed at.
    graph.constants.erase(1);
    graph.texts.erase(1);
    EXPECT_EQ(graph.GetIndex().Constant(0), nullptr);
    EXPECT_EQ(graph.GetIndex().Text(0), "");
}

}  // namespace
}  // namespace kavo::editor
