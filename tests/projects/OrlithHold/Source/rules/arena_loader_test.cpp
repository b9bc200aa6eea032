/*
 * Feeds JSON texts to ParseArena and LoadArena and checks either the exact error string or the
 * fields that come out. The texts are built around a minimal valid arena, so a test writes just
 * the keys it is about and the rest stays valid. Failures come first, then defaults, then what
 * survives between two parses into one ArenaDef, then file paths. The last test reads the game's
 * own arena from the source tree and checks it against what a match needs.
 */
#include "projects/OrlithHold/Source/rules/arena_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/common/temp_dir.h"

namespace orlith {
namespace {

// The smallest valid arena, with a hole where a test puts its own keys.
std::string Arena(const std::string& extra, const std::string& teams = "", const std::string& platforms = "") {
    // An empty argument selects the default JSON. A replacement is pasted in as raw text, so a
    // test can hand the parser a broken list on purpose.
    const std::string t = teams.empty() ? R"([{"color": [1, 0, 0], "spire": [0, 0, -5], "spawns": [[0, 0, -4]]},
                                             {"color": [0, 0, 1], "spire": [0, 0, 5], "spawns": [[0, 0, 4]]}])"
                                        : teams;
    const std::string p = platforms.empty() ? R"([{"center": [0, -0.5, 0], "size": [10, 1, 10]}])" : platforms;
    // The comma is added only when there are extra keys, since a trailing one would break the
    // JSON. With extra = "killY": -3 the text ends in , "killY": -3}. An extra "orliths" stands
    // after the built-in one, so the wrong-type case for that key also needs the later of two
    // equal keys to win.
    return R"({"platforms": )" + p + R"(, "orliths": [{"position": [0, 0, 0]}], "teams": )" + t +
           (extra.empty() ? "" : ", " + extra) + "}";
}

TEST(ArenaLoaderTest, ErrorsNameTheFirstProblem) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Several texts hold more than one fault, and the expected error fixes the order of the
    // checks: platforms come before orliths, orliths before teams, and the first team is checked
    // through to its spawns before the second is looked at. That is why an empty {} can stand in
    // for the second team. Teams without a name are reported as 'Amber' and 'Azure' by index.
    const Case cases[] = {
        {"[1, 2]", "not a JSON object"},
        {"{\"name\": ", "not a JSON object"},
        {R"({"orliths": [{"position": [0, 0, 0]}]})", "the arena has no platforms"},
        {Arena(R"("cover": 5)"), "'cover' must be an array"},
        {Arena("", "", R"([{"center": [0, 0, 0], "size": [1, 2]}])"),
         "a 'platforms' entry needs center and size as [x, y, z]"},
        {Arena("", "", R"([{"center": [1, true, 3], "size": [1, 2, 3]}])"),
         "a 'platforms' entry needs center and size as [x, y, z]"},
        {Arena(R"("cover": [{"center": [0, 0, 0]}])"), "a 'cover' entry needs center and size as [x, y, z]"},
        {R"({"platforms": [{"center": [0, 0, 0], "size": [1, 1, 1]}]})", "the arena has no orliths"},
        {R"({"platforms": [{"center": [0, 0, 0], "size": [1, 1, 1]}], "orliths": [{"radius": 2}]})",
         "a orlith needs a position"},
        {Arena("", R"([{"color": [1, 0, 0], "spire": [0, 0, 0], "spawns": [[0, 0, 0]]}])"),
         "the arena needs exactly two teams"},
        {Arena("", R"([{}, {}, {}])"), "the arena needs exactly two teams"},
        {Arena("", R"([{"name": "Red", "spire": [0, 0, 0], "spawns": [[0, 0, 0]]}, {}])"),
         "team 'Red' needs color and spire"},
        {Arena("", R"([{"color": [1, 0, 0], "spire": [0, 0, 0], "spawns": [[0, 0, 0]]},
                       {"color": [0, 0, 1], "spire": [0, 0, 0]}])"),
         "team 'Azure' has no spawns"},
        {Arena("", R"([{"color": [1, 0, 0], "spire": [0, 0, 0], "spawns": [[0, 0]]}, {}])"),
         "team 'Amber' has a bad spawn"},
        {Arena(R"("dressing": [{"model": "", "position": [0, 0, 0]}])"), "a dressing entry needs a model and a position"},
        {Arena(R"("dressing": [{"model": "tree"}])"), "a dressing entry needs a model and a position"},
        {Arena(R"("nav": {"nodes": [{"position": [0, 0, 0]}]})"), "a nav node needs an id and a position"},
        {Arena(R"("nav": {"nodes": [{"id": "a", "position": [0, 0, 0]}], "edges": [["a"]]})"),
         "a nav edge must be [\"from\", \"to\"]"},
        {Arena(R"("nav": {"nodes": [{"id": "a", "position": [0, 0, 0]}], "edges": [["a", "b"]]})"),
         "a nav edge names an unknown node"},
        // Values of the wrong JSON type are failed loads, never exceptions.
        {Arena(R"("killY": "low")"), "arena.json: 'killY' has the wrong type"},
        {Arena(R"("name": 7)"), "arena.json: 'name' has the wrong type"},
        {Arena(R"("rules": {"spireMax": "full"})"), "arena.json: 'spireMax' has the wrong type"},
        {Arena(R"("orliths": {"position": [0, 0, 0]})"), "arena.json: 'orliths' has the wrong type"},
        {Arena("", "", R"([5])"), "arena.json: 'platforms' has the wrong type"},
        {Arena(R"("dressing": [{"model": "tree", "position": [0, 0, 0], "scale": [2]}])"),
         "arena.json: 'scale' has the wrong type"},
        {Arena(R"("nav": [])"), "arena.json: 'nav' has the wrong type"},
        {Arena(R"("nav": {"edges": {}})"), "arena.json: 'edges' has the wrong type"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh ArenaDef, because a failed parse can leave values behind that a
        // later one would keep.
        ArenaDef arena;
        std::string error;
        EXPECT_FALSE(ParseArena(arena, c.text, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ArenaLoaderTest, ReadsEveryFieldWithItsDefaults) {
    // The leading // line checks that comments are accepted in front of the JSON object.
    const std::string text = "// a comment\n" + Arena(R"(
        "cover": [{"name": "Block", "center": [1, 2, 3], "size": [1, 1.5, 1]}],
        "dressing": [{"model": "tree", "position": [1, 0, 1]},
                     {"model": "flag", "position": [2, 0, 2], "yaw": 90, "scale": 2, "team": 1},
                     {"model": "flag", "position": [2, 0, 2], "team": 7}],
        "nav": {"nodes": [{"id": "a", "position": [0, 0, 0]}, {"id": "b", "position": [3, 0, 4]}],
                "edges": [["a", "b"], ["a", "b"]]})");
    ArenaDef arena;
    std::string error;
    ASSERT_TRUE(ParseArena(arena, text, error)) << error;
    EXPECT_EQ(arena.name, "Arena");
    EXPECT_EQ(arena.killY, -12.0f);
    EXPECT_EQ(arena.matchSeconds, 360.0f);
    // The orlith written by Arena() gives only a position, so this radius is the default.
    EXPECT_EQ(arena.orliths[0].radius, 3.5f);
    EXPECT_EQ(arena.teams[0].name, "Amber");
    EXPECT_EQ(arena.teams[1].name, "Azure");
    EXPECT_EQ(arena.teams[1].spawns[0], glm::vec3(0, 0, 4));
    ASSERT_EQ(arena.cover.size(), 1u);
    EXPECT_EQ(arena.cover[0].size, glm::vec3(1, 1.5f, 1));
    ASSERT_EQ(arena.dressing.size(), 3u);
    // 255 stands for no team. The first flag's team 1 is kept, while the second flag's 7 falls
    // back to 255 without failing the load.
    EXPECT_EQ(arena.dressing[0].team, 255);
    EXPECT_EQ(arena.dressing[0].scale, 1.0f);
    EXPECT_EQ(arena.dressing[1].team, 1);
    EXPECT_EQ(arena.dressing[1].yaw, 90.0f);
    EXPECT_EQ(arena.dressing[2].team, 255);  // no tint for other values
    // An edge listed twice links twice.
    EXPECT_EQ(arena.navNodes[0].neighbours, (std::vector<std::int32_t>{1, 1}));
    // Edges link both ways: ["a", "b"] adds 1 to the list of node 0 and 0 to the list of node 1,
    // and the repeated edge does so again.
    EXPECT_EQ(arena.navNodes[1].neighbours, (std::vector<std::int32_t>{0, 0}));
}

TEST(ArenaLoaderTest, RulesOfAnEarlierParseStandWhereALaterFileOmitsThem) {
    ArenaDef arena;
    std::string error;
    // The parse fails on platforms, yet its rules have been stored by then, so rules must be read
    // before platforms.
    EXPECT_FALSE(ParseArena(arena, R"({"rules": {"spireMax": 50, "respawnSeconds": 9}, "platforms": 1})", error));
    ASSERT_TRUE(ParseArena(arena, Arena(R"("rules": {"respawnSeconds": 2}, "killY": -3, "name": "X")"), error));
    // 50 comes from the failed parse, as the second text names only respawnSeconds; that one goes
    // from 9 to 2.
    EXPECT_EQ(arena.spireMax, 50.0f);
    EXPECT_EQ(arena.respawnSeconds, 2.0f);
    EXPECT_EQ(arena.killY, -3.0f);
    EXPECT_EQ(arena.name, "X");
}

TEST(ArenaLoaderTest, LoadArenaPrefixesThePath) {
    kavo::test::TempDir dir;
    ArenaDef arena;
    std::string error;
    EXPECT_FALSE(LoadArena(arena, "Data/no_such_arena.json", error));
    EXPECT_EQ(error, "cannot read Data/no_such_arena.json");
    // LoadArena gets a relative path, so the test moves the process into the temporary directory.
    // The checks up to the restore are EXPECT, not ASSERT: an early return would leave later tests
    // in the wrong directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    kavo::test::WriteTestFile(dir.Path() / "Data" / "arena.json", "{}");
    EXPECT_FALSE(LoadArena(arena, "Data/arena.json", error));
    EXPECT_EQ(error, "Data/arena.json: the arena has no platforms");
    std::filesystem::current_path(previous);
}

// The arena the game ships: two teams of four, three orliths, named team
// bases, and a navigation graph that reaches every node.
TEST(ArenaLoaderTest, TheShippedArenaParsesAndMeetsTheGamesNeeds) {
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    // getenv returns null for an unset variable, and a path must not be built from null.
    ASSERT_NE(source, nullptr);
    const std::string text =
        kavo::test::ReadTestFile(std::filesystem::path(source) / "projects/OrlithHold/Data/arena.json");
    ArenaDef arena;
    std::string error;
    ASSERT_TRUE(ParseArena(arena, text, error)) << error;
    EXPECT_EQ(arena.orliths.size(), 3u);
    for (int team = 0; team < 2; ++team) {
        const TeamDef& def = arena.teams[static_cast<std::size_t>(team)];
        EXPECT_EQ(def.spawns.size(), 4u);
        int bases = 0;
        for (const ArenaBox& box : arena.platforms) {
            // rfind with position 0 can match only at the start, so this is a prefix test. A box
            // named "Amber Base" would add 1 for Amber; any other box adds 0.
            bases += box.name.rfind(def.name, 0) == 0 && box.name.find("Base") != std::string::npos;
        }
        EXPECT_EQ(bases, 1) << def.name;
    }
    ASSERT_FALSE(arena.navNodes.empty());
    for (std::size_t i = 0; i < arena.navNodes.size(); ++i) {
        // An empty path means unreachable. Edges link both ways, so reaching each node from node 0
        // shows that the whole graph is connected. Node 0 itself is included and must give a path
        // that is not empty.
        EXPECT_FALSE(arena.FindPath(0, static_cast<int>(i)).empty()) << arena.navNodes[i].id;
    }
    // Every spawn and orlith stands over a platform, above the kill height.
    const auto overPlatform = [&](const glm::vec3& p) {
        for (const ArenaBox& box : arena.platforms) {
            // size is the full extent, hence the halves: a platform at x = 0 with size 10 covers
            // -5 to 5, edges included. Height is not looked at here.
            if (std::abs(p.x - box.center.x) <= box.size.x / 2 && std::abs(p.z - box.center.z) <= box.size.z / 2) {
                return true;
            }
        }
        return false;
    };
    for (const TeamDef& team : arena.teams) {
        for (const glm::vec3& spawn : team.spawns) {
            EXPECT_TRUE(overPlatform(spawn));
        }
    }
    for (const OrlithDef& orlith : arena.orliths) {
        EXPECT_TRUE(overPlatform(orlith.position)) << orlith.name;
        EXPECT_GT(orlith.position.y, arena.killY);
    }
}

}  // namespace
}  // namespace orlith
