/*
 * Checks that scenes and prefabs keep their content when written to JSON and read back, and that a
 * failed load or save leaves the world or the earlier file as it was. Element and Scene build
 * document text, Write puts it into a directory owned by the running test, and SaveScene,
 * LoadScene or InstantiatePrefab then works on that path. Results are read back through FindByName
 * and ParentOf, and through the log lines caught in m_log. Since m_log gathers lines until it is
 * cleared, a test that looks at lines by position, or at all of them, clears it just before the
 * call under test.
 */
#include "engine/scene/scene_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/components/hierarchy_components.h"
#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/stop_request.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_vfs_root.h"
#include "tests/common/temp_dir.h"
#include "tests/scene/golden_scene.h"
#include "tests/scene/scene_test_world.h"

namespace kavo::scene {
namespace {

using core::VfsPathSource;
using core::World;
using nlohmann::json;

// Passed with paths in the temporary directory. Without it the loader takes a path as content
// below the virtual file system root, which refuses the m_dir paths used here, as
// ContentPathsGoThroughTheVirtualFileSystemRoot shows.
constexpr VfsPathSource kUser = VfsPathSource::User;

// Builds one entity object as text, with a Transform so that the loader accepts it. A negative
// parent leaves the key out, so no call can write "parent": -1. Element(1, 2, "child") ends in
// "id": 1, "parent": 2, "Name": "child"}.
std::string Element(int id, int parent = -1, const std::string& name = "") {
    std::string text =
        R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]}, "id": )" +
        std::to_string(id);
    if (parent >= 0) {
        text += R"(, "parent": )" + std::to_string(parent);
    }
    // The name goes in without escaping, so a quote or backslash in it would break the JSON. An
    // empty name adds no Name key at all.
    if (!name.empty()) {
        text += R"(, "Name": ")" + name + '"';
    }
    return text + "}";
}

// Joins the element texts in the order given, which the link and prefab tests rely on. The
// elements are not checked, so broken ones can be passed on purpose; an empty vector gives a valid
// empty array.
std::string Scene(const std::vector<std::string>& elements) {
    std::string text = R"({"version": 2, "entities": [)";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += (i == 0 ? "" : ", ") + elements[i];
    }
    return text + "]}";
}

// Pairs each slot index with the slot's current generation to form an id, then lets IsAlive drop
// the freed slots. With duplicate names the lowest slot wins, and kNullEntity means that no live
// entity has the name.
EntityID FindByName(World& world, const std::string& name) {
    for (std::uint32_t i = 0; i < world.GetSlots().size(); ++i) {
        const EntityID id{i, world.GetSlots()[i].generation};
        if (world.IsAlive(id) && world.HasComponent<core::Name>(id) &&
            name == world.GetComponent<core::Name>(id)->name) {
            return id;
        }
    }
    return kNullEntity;
}

// A missing Parent component and a null parent link both come out as a null id, so tests can ask
// IsNull() without first checking for the component.
EntityID ParentOf(World& world, EntityID id) {
    return world.HasComponent<core::Parent>(id) ? world.GetComponent<core::Parent>(id)->parent : kNullEntity;
}

// GoogleTest builds a new fixture for each test, so files and captured log lines do not carry over
// from one test to the next.
class SceneFileTest : public ::testing::Test {
protected:
    // Returns the full path as a string, in the same form the loader and saver put into their
    // messages, so tests can build the expected log line from it. Writing the same name again
    // replaces the text, which the table tests rely on.
    std::string Write(const std::string& name, const std::string& text) {
        test::WriteTestFile(m_dir.Path() / name, text);
        return m_dir / name;
    }
    test::TempDir m_dir;
    test::LogCapture m_log;
};

// Every component the format knows: write, read back, write again.
TEST_F(SceneFileTest, GoldenRoundTripOfEveryComponent) {
    // The golden text is compared twice: the first file checks the writer alone, the second checks
    // that reading lost nothing the writer can express.
    World source;
    test::BuildEveryComponentWorld(source);
    const std::string first = m_dir / "first.json";
    ASSERT_TRUE(SaveScene(source, first));
    EXPECT_EQ(test::ReadTestFile(first), test::kGoldenScene);
    EXPECT_TRUE(m_log.Has("Scene saved to '" + first + "' (6 entities)"));

    World copy;
    ASSERT_TRUE(LoadScene(copy, first, kUser));
    EXPECT_TRUE(m_log.Has("Scene loaded from '" + first + "' (6 entities)"));
    const std::string second = m_dir / "second.json";
    ASSERT_TRUE(SaveScene(copy, second));
    EXPECT_EQ(test::ReadTestFile(second), test::kGoldenScene);

    // The read records hold the written values, not just the same text.
    const EntityID lamp = FindByName(copy, "Lamp");
    EXPECT_EQ(ParentOf(copy, lamp), FindByName(copy, "Root"));
    // Exact float comparison is intended: 0.1f has no exact binary form, so this holds only if the
    // written digits lead back to the same float.
    EXPECT_EQ(copy.GetComponent<core::MaterialParams>(lamp)->metallic, 0.1f);
    EXPECT_EQ(copy.GetComponent<core::MeshComponent>(lamp)->materialID, 9u);
    const EntityID crate = FindByName(copy, "Crate");
    EXPECT_EQ(copy.GetComponent<core::Pickup>(crate)->itemID, -1);
    EXPECT_STREQ(copy.GetComponent<core::PrefabInstance>(crate)->path, "Prefabs/crate.json");
    EXPECT_TRUE(copy.HasComponent<core::PhysicsBodyTag>(crate));
    EXPECT_EQ(copy.GetComponent<core::Layer>(FindByName(copy, "Root"))->layer, 3u);
    const Transform* hero = copy.GetComponent<Transform>(FindByName(copy, "Hero"));
    // The opposite signs of w and x matter: a reader that swapped the two would give w = -0.5 and
    // fail here.
    EXPECT_EQ(hero->rotation.w, 0.5f);
    EXPECT_EQ(hero->rotation.x, -0.5f);
}

// Only entities with a Transform and without Transient are written. The Transient one sits between
// a and b, so the id checks also show that ids are slot indices and are not renumbered to close
// the gap.
TEST_F(SceneFileTest, SavesPersistentEntitiesOnly) {
    World world;
    const EntityID a = world.CreateEntity();
    world.AddComponent(a, Transform{});
    const EntityID spawned = world.CreateEntity();
    world.AddComponent(spawned, Transform{});
    world.AddComponent(spawned, core::Transient{});
    const EntityID b = world.CreateEntity();
    world.AddComponent(b, Transform{});
    world.AddComponent(b, core::Name("b"));
    const EntityID bare = world.CreateEntity();
    world.AddComponent(bare, core::Name("no transform"));

    const std::string path = m_dir / "scene.json";
    // Starts at a value the save cannot produce here, so a count that was never stored would show.
    std::size_t written = 99;
    ASSERT_TRUE(SaveScene(world, path, &written));
    EXPECT_EQ(written, 2u);  // of four live entities: what the file holds
    EXPECT_TRUE(m_log.Has("Scene saved to '" + path + "' (2 entities)"));
    const json document = json::parse(test::ReadTestFile(path));
    ASSERT_EQ(document["entities"].size(), 2u);
    EXPECT_EQ(document["entities"][0]["id"], a.index);
    EXPECT_EQ(document["entities"][1]["id"], b.index);
    EXPECT_EQ(document["version"], 2);
    // These 17 characters pin the layout: two-space indent, and "entities" ahead of "version"
    // because nlohmann's default object keeps its keys sorted.
    EXPECT_EQ(test::ReadTestFile(path).substr(0, 17), "{\n  \"entities\": [");
}

// Saves a family, then loads the file twice into one world that already holds an entity. The ids
// in the file are therefore in use from the start and appear again in the second load, so links
// must be resolved per load and not against the world's own indices.
TEST_F(SceneFileTest, ParentLinksAreRestoredWithinEachLoad) {
    World world;
    const EntityID parent = world.CreateEntity();
    world.AddComponent(parent, Transform{});
    world.AddComponent(parent, core::Name("parent"));
    const EntityID child = world.CreateEntity();
    world.AddComponent(child, Transform{});
    world.AddComponent(child, core::Name("child"));
    (void)world.SetParent(child, parent);
    const EntityID unsaved = world.CreateEntity();
    world.AddComponent(unsaved, Transform{});
    world.AddComponent(unsaved, core::Transient{});
    const EntityID orphan = world.CreateEntity();
    world.AddComponent(orphan, Transform{});
    world.AddComponent(orphan, core::Name("orphan"));
    (void)world.SetParent(orphan, unsaved);
    const std::string path = m_dir / "family.json";
    ASSERT_TRUE(SaveScene(world, path));

    World other;
    const EntityID existing = other.CreateEntity();
    other.AddComponent(existing, Transform{});
    m_log.Clear();
    ASSERT_TRUE(LoadScene(other, path, kUser));
    ASSERT_TRUE(LoadScene(other, path, kUser));
    // One existing entity plus three from each of two loads: 1 + 3 + 3 = 7. The Transient parent
    // was not saved, so each load adds parent, child and orphan.
    EXPECT_EQ(other.GetAliveCount(), 7u);
    EXPECT_FALSE(other.HasComponent<core::Parent>(existing));
    // Each load links its own copy; the orphan's parent was not saved.
    std::vector<EntityID> parents;
    // Scans all slots instead of calling FindByName, which would return only the first of the two
    // entities that share a name.
    for (std::uint32_t i = 0; i < other.GetSlots().size(); ++i) {
        const EntityID id{i, other.GetSlots()[i].generation};
        if (other.HasComponent<core::Name>(id) && std::string(other.GetComponent<core::Name>(id)->name) == "child") {
            const EntityID p = ParentOf(other, id);
            ASSERT_TRUE(other.IsAlive(p));
            EXPECT_STREQ(other.GetComponent<core::Name>(p)->name, "parent");
            parents.push_back(p);
        }
        if (other.HasComponent<core::Name>(id) && std::string(other.GetComponent<core::Name>(id)->name) == "orphan") {
            EXPECT_TRUE(ParentOf(other, id).IsNull());
        }
    }
    ASSERT_EQ(parents.size(), 2u);
    // Different parents prove that the second child was not attached to the parent made by the
    // first load.
    EXPECT_NE(parents[0], parents[1]);
    // A parent that was left out of the save is a normal case, so neither load may log anything
    // above Info for the orphan.
    for (const auto& line : m_log.Lines()) {
        EXPECT_EQ(line.level, core::LogLevel::Info) << line.message;
    }
}

TEST_F(SceneFileTest, LinksResolveAfterEveryElementIsRead) {
    // Child before parent; a self parent; two elements with id 5 (the later wins);
    // a parent id that names nothing.
    const std::string path =
        Write("links.json",
              Scene({Element(1, 2, "child"), Element(2, -1, "parent"), Element(3, 3, "self"), Element(5, -1, "first5"),
                     Element(5, -1, "second5"), Element(6, 5, "of5"), Element(7, 99, "lost")}));
    // Expected links: 1 goes to 2 although 2 comes later in the file, 6 goes to the second element
    // with id 5, and 3 and 7 stay without a parent. None of these makes the load fail.
    World world;
    ASSERT_TRUE(LoadScene(world, path, kUser));
    EXPECT_EQ(ParentOf(world, FindByName(world, "child")), FindByName(world, "parent"));
    EXPECT_TRUE(ParentOf(world, FindByName(world, "self")).IsNull());
    EXPECT_EQ(ParentOf(world, FindByName(world, "of5")), FindByName(world, "second5"));
    EXPECT_TRUE(ParentOf(world, FindByName(world, "lost")).IsNull());
}

// Elements 1, 2 and 3 form a ring: a under c, b under a, c under b. The load still succeeds, but
// at least one link has to be refused to open the ring. Element 4 names itself as parent.
TEST_F(SceneFileTest, ParentCyclesAreNotLinked) {
    const std::string path =
        Write("cycle.json", Scene({Element(1, 3, "a"), Element(2, 1, "b"), Element(3, 2, "c"), Element(4, 4, "d")}));
    World world;
    ASSERT_TRUE(LoadScene(world, path, kUser));
    EXPECT_TRUE(m_log.Contains("the link would make a cycle"));
    // Walking up from any entity ends within the entity count.
    for (const char* name : {"a", "b", "c", "d"}) {
        EntityID current = FindByName(world, name);
        int steps = 0;
        // The step limit makes the test fail instead of hang if a cycle is left. With three
        // entities in a chain the longest walk is two parents and then null, so 3 steps; a cycle
        // would run on to 5.
        while (!current.IsNull() && steps <= 4) {
            current = ParentOf(world, current);
            ++steps;
        }
        EXPECT_LE(steps, 3) << name;
    }
}

// A shutdown request stops a load between entities (a small file, parsed
// whole first) or while the document is parsed (a large one); either way the
// world keeps exactly what it had. The request is for good, so the loads run
// in a child process.
TEST_F(SceneFileTest, AShutdownRequestStopsALoadAndKeepsTheWorld) {
    // Each element is the child of the one before it. Element 0 gets parent -1, so it has no
    // parent key and heads the chain.
    std::vector<std::string> chain;
    for (int i = 0; i < 2000; ++i) {
        chain.push_back(Element(i, i - 1));
    }
    const std::string small = Write("small.json", Scene({Element(0), Element(1, 0)}));
    const std::string large = Write("large.json", Scene(chain));
    const std::pair<std::string, std::string> cases[] = {
        {small, "Loading '" + small + "' stopped by a shutdown request; no entity of the file was kept"},
        {large, "Reading '" + large + "' stopped by a shutdown request"},
    };
    // Runs in the child process that EXPECT_EXIT starts, so the lasting stop request does not
    // reach the tests that follow. The child has its own copy of m_log, so the results must come
    // back through the exit code.
    const auto loadAfterStop = [&] {
        core::RequestStop();
        int faults = 0;
        for (const auto& [path, line] : cases) {
            // The world starts with one entity so that the count of 1 below catches both kept file
            // entities and a lost existing one.
            World world;
            (void)world.CreateEntity();
            m_log.Clear();
            faults |= LoadScene(world, path, kUser) ? 1 : 0;
            faults |= world.GetAliveCount() != 1 ? 2 : 0;
            faults |= m_log.Has(line) ? 0 : 4;
        }
        // The faults are bits and add up over both files: 5 means that a load succeeded and an
        // expected line was missing. _Exit ends the child at once, without running exit handlers
        // or static destructors.
        std::_Exit(faults);
    };
    // Exit 1: a load succeeded; 2: the world changed; 4: the line is missing.
    EXPECT_EXIT(loadAfterStop(), ::testing::ExitedWithCode(0), "");
}

// Shows what the loader tolerates around good entities. Versions 1 and 3 and a missing version all
// load, and array items that are not objects or have no Transform are skipped. Only a missing or
// wrongly typed entities array, or a root that is not an object, fails the load.
TEST_F(SceneFileTest, DocumentsAroundTheEntities) {
    struct Case {
        std::string text;
        bool loads;
        std::uint32_t entities;
    };
    const std::vector<Case> cases = {
        {R"({"entities": []})", true, 0},
        {R"({"version": 1, "entities": [)" + Element(0) + "]}", true, 1},
        {R"({"version": 3, "entities": [)" + Element(0) + "]}", true, 1},
        {R"({"entities": [1, "two", null, [], {"Name": "no transform"}, )" + Element(0) + "]}", true, 1},
        {R"({"version": 2})", false, 0},
        {R"({"entities": {}})", false, 0},
        {R"([])", false, 0},
    };
    for (const Case& c : cases) {
        World world;
        // Needed because the path is the same for each case, so a line left from an earlier one
        // could satisfy the check.
        m_log.Clear();
        const std::string path = Write("doc.json", c.text);
        EXPECT_EQ(LoadScene(world, path, kUser), c.loads) << c.text;
        EXPECT_EQ(world.GetAliveCount(), c.entities) << c.text;
        if (c.loads) {
            EXPECT_TRUE(m_log.Has("Scene loaded from '" + path + "' (" + std::to_string(c.entities) + " entities)"));
        } else {
            EXPECT_TRUE(m_log.Has("Scene file has no entities array")) << c.text;
        }
    }
}

// Outside input that is broken in any way fails the load with a log line and
// leaves the world exactly as it was.
TEST_F(SceneFileTest, MalformedFilesFailWithoutChangingTheWorld) {
    const std::string good = Scene({Element(0, -1, "kept"), Element(1, 0, "child")});
    struct Case {
        std::string text;
        std::string message;  // a fragment of the first error line
    };
    // The first six texts are rejected by the parser: cut short, empty, trailing text, a comment,
    // a number too large for a double, and a byte pair that is not valid UTF-8. The deep nesting
    // is valid JSON and must parse without exhausting the stack; it fails only because its root is
    // an array. The rest parse but hold a bad entity after a good one, so entity 0 must be dropped
    // as well. An incomplete Transform fails the load, while a missing one only skips the element.
    const std::vector<Case> cases = {
        {good.substr(0, good.size() / 2), "Failed to parse JSON '"},
        {"", "Failed to parse JSON '"},
        {good + " x", "Failed to parse JSON '"},
        {"// comment\n" + good, "Failed to parse JSON '"},
        {R"({"entities": [{"Transform": {"position": [1e400, 0, 0]}}]})", "Failed to parse JSON '"},
        {"{\"entities\": [{\"Name\": \"\xC3\x28\"}]}", "Failed to parse JSON '"},
        {std::string(100000, '[') + std::string(100000, ']'), "Scene file has no entities array"},
        {Scene({Element(0), R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0]}})"}),
         "Invalid entity object: \"Transform.scale\" is missing"},
        {Scene({Element(0), R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
                                "id": "one"})"}),
         "entities[1]: \"id\" is not an integer; no entity of the file was kept"},
        {Scene({Element(0), R"({"Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
                                "parent": [0]})"}),
         "entities[1]: \"parent\" is not an integer; no entity of the file was kept"},
        {Scene({Element(0), Element(1, 0, "x").insert(1, R"("DirectionalLight": {"direction": [0, 1, 0]}, )")}),
         "Invalid entity object: \"DirectionalLight.color\" is missing"},
    };
    for (const Case& c : cases) {
        World world;
        // Stands for the world's earlier content: it must stay alive, and the count of 1 shows
        // that nothing was added.
        const EntityID before = world.CreateEntity();
        world.AddComponent(before, Transform{});
        m_log.Clear();
        const std::string path = Write("bad.json", c.text);
        EXPECT_FALSE(LoadScene(world, path, kUser)) << c.text.substr(0, 200);
        EXPECT_EQ(world.GetAliveCount(), 1u) << c.text.substr(0, 200);
        EXPECT_TRUE(world.IsAlive(before));
        // Must stop the test on failure, because the next lines index the first captured entry.
        ASSERT_FALSE(m_log.Lines().empty());
        EXPECT_NE(m_log.Lines()[0].message.find(c.message), std::string::npos)
            << m_log.Lines()[0].message << " | " << c.text.substr(0, 200);
        EXPECT_EQ(m_log.Lines()[0].level, core::LogLevel::Error);
        // The prefab path has to reject the same texts and also leave nothing behind, so the count
        // is checked again afterwards.
        EXPECT_EQ(EntityID{}, InstantiatePrefab(world, path, kUser)) << c.text.substr(0, 200);
        EXPECT_EQ(world.GetAliveCount(), 1u);
    }
}

// Pins the exact wording and number of lines. A missing file gives one line; a syntax error gives
// two, the parser's detail first and then the general failure to open.
TEST_F(SceneFileTest, MissingFilesAndSyntaxErrorsLogTheirMessages) {
    World world;
    const std::string missing = m_dir / "missing.json";
    EXPECT_FALSE(LoadScene(world, missing, kUser));
    ASSERT_EQ(m_log.Lines().size(), 1u);
    EXPECT_EQ(m_log.Lines()[0].message, "Failed to open scene file: " + missing);
    EXPECT_EQ(m_log.Lines()[0].category, "Core");

    m_log.Clear();
    const std::string broken = Write("broken.json", "{\"entities\": [");
    EXPECT_FALSE(LoadScene(world, broken, kUser));
    ASSERT_EQ(m_log.Lines().size(), 2u);
    // rfind with position 0 can only match at the start, so a result of 0 means that the message
    // begins with this text. The parser's own wording after it is left open.
    EXPECT_EQ(m_log.Lines()[0].message.rfind("Failed to parse JSON '" + broken + "': [json.exception.parse_error", 0),
              0u);
    EXPECT_EQ(m_log.Lines()[1].message, "Failed to open scene file: " + broken);

    m_log.Clear();
    EXPECT_TRUE(InstantiatePrefab(world, missing, kUser).IsNull());
    EXPECT_TRUE(m_log.Has("InstantiatePrefab: cannot open '" + missing + "'"));
    // The output argument must keep its old value when reading fails, so callers can hold a
    // default in it.
    json untouched = 7;
    EXPECT_FALSE(ReadJsonFile(broken, untouched, kUser));
    EXPECT_EQ(untouched, 7);
}

// Makes the test directory the content root for the life of the guard, then loads with the default
// source, so the relative path is looked up below that directory.
TEST_F(SceneFileTest, ContentPathsGoThroughTheVirtualFileSystemRoot) {
    const test::ScopedVfsRoot root(m_dir.Str());
    Write("Scenes/level.json", Scene({Element(0)}));
    World world;
    EXPECT_TRUE(LoadScene(world, "Scenes/level.json"));
    EXPECT_EQ(world.GetAliveCount(), 1u);
    // Content may not name files outside the content root.
    EXPECT_FALSE(LoadScene(world, m_dir / "Scenes/level.json"));
    EXPECT_FALSE(LoadScene(world, "../level.json"));
}

// A prefab file may be a bare entity object, an object under "entity", or a scene with an entities
// array. The returned entity gets a PrefabInstance holding the path it was loaded from.
TEST_F(SceneFileTest, PrefabFormsAndTheirRoot) {
    const std::string object = Element(0, -1, "crate");
    const std::string onlyObject = Write("object.json", object);
    const std::string wrapped = Write("wrapped.json", R"({"entity": )" + object + "}");
    const std::string list =
        Write("list.json", Scene({R"({"Name": "skipped"})", Element(4, 9, "child"), Element(9, -1, "root")}));
    const std::string empty = Write("empty.json", R"({"entities": []})");
    // substr(1) drops the opening brace of the object so that a "prefab" key can be put in front
    // of its other members.
    const std::string renamed =
        Write("renamed.json", R"({"entity": {"prefab": "Other/thing.json", )" + object.substr(1) + "}");

    World world;
    for (const std::string& path : {onlyObject, wrapped}) {
        const EntityID root = InstantiatePrefab(world, path, kUser);
        ASSERT_FALSE(root.IsNull());
        EXPECT_STREQ(world.GetComponent<core::Name>(root)->name, "crate");
        EXPECT_EQ(std::string(world.GetComponent<core::PrefabInstance>(root)->path), path);
    }

    // The returned entity is the first valid element in file order, not the top of the hierarchy.
    // The first item has no Transform and is skipped, so "child" is returned even though its
    // parent "root" comes later in the list.
    const EntityID first = InstantiatePrefab(world, list, kUser);
    ASSERT_FALSE(first.IsNull());
    EXPECT_STREQ(world.GetComponent<core::Name>(first)->name, "child");
    EXPECT_STREQ(world.GetComponent<core::Name>(ParentOf(world, first))->name, "root");
    // Only the returned entity is marked as the instance; the others from the same file are not.
    EXPECT_FALSE(world.HasComponent<core::PrefabInstance>(ParentOf(world, first)));

    m_log.Clear();
    EXPECT_TRUE(InstantiatePrefab(world, empty, kUser).IsNull());
    EXPECT_TRUE(m_log.Has("InstantiatePrefab: '" + empty + "' has no valid entity"));

    const EntityID named = InstantiatePrefab(world, renamed, kUser);
    // The path actually loaded wins over the "prefab" value stored in the file.
    EXPECT_EQ(std::string(world.GetComponent<core::PrefabInstance>(named)->path), renamed);

    // A path longer than the component's array is cut to 191 bytes.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + ".json";
    const std::string longPath = Write(deep, object);
    // The relative part alone has 120 + 1 + 120 + 5 = 246 characters, so the path is over the
    // limit wherever the temporary directory lies.
    ASSERT_GT(longPath.size(), 191u);
    const EntityID cut = InstantiatePrefab(world, longPath, kUser);
    EXPECT_EQ(std::string(world.GetComponent<core::PrefabInstance>(cut)->path), longPath.substr(0, 191));
}

TEST_F(SceneFileTest, FailedSavesSayWhyAndKeepThePreviousFile) {
    World world;
    const EntityID e = world.CreateEntity();
    world.AddComponent(e, Transform{});

    // The save must fail without creating the missing directory, which the exists check below
    // confirms.
    const std::string noDir = m_dir / "absent/scene.json";
    EXPECT_FALSE(SaveScene(world, noDir));
    EXPECT_TRUE(m_log.Has("Failed to open file for writing: " + noDir));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() / "absent"));

    // A directory as target must be refused before anything replaces it. It also counts as one of
    // the two entries at the end.
    std::filesystem::create_directories(m_dir.Path() / "adir");
    const std::string dirTarget = m_dir / "adir";
    EXPECT_FALSE(SaveScene(world, dirTarget));
    EXPECT_TRUE(m_log.Has("Failed to write scene file '" + dirTarget + "': it is not a regular file; left as it is"));

    const std::string path = Write("keep.json", "previous");
    Transform* t = world.GetComponent<Transform>(e);
    // JSON has no way to write infinity, and nlohmann would put null in its place, so the saver
    // has to refuse the value itself.
    t->position.x = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(SaveScene(world, path));
    EXPECT_TRUE(m_log.Has("Failed to save scene '" + path + "': entity 0 holds a number that is not finite"));
    // Made finite again so that the next failure can come only from the name, whose bytes are not
    // valid UTF-8. That error is raised while the text is being produced, and the old file must
    // survive it too.
    t->position.x = 0.0f;
    world.AddComponent(e, core::Name("\xFF\xFE"));
    EXPECT_FALSE(SaveScene(world, path));
    EXPECT_TRUE(m_log.Contains("Failed to save scene '" + path + "': [json.exception.type_error.316]"));
    EXPECT_EQ(test::ReadTestFile(path), "previous");
    // No temporary file is left behind by a failed save.
    std::size_t files = 0;
    // The iterator does not descend into subdirectories, so a temporary file left beside the
    // target would raise the count to 3 or more.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u);  // keep.json and adir
}

}  // namespace
}  // namespace kavo::scene
