// Which project files stay out of a package.

#include "engine/tools/package/ship_filter.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

// Runs a table of project paths through IsExcludedFromShip and compares each answer with the
// expected one. The paths are plain strings, so none of these files has to exist on disk. Many
// rows are near misses that mark where a rule ends: "src/notes.txt" stays out but "sub/src/a.txt"
// ships, and "README.txt" stays out but "sub/README.txt" ships. Letter case matters for some rules
// ("SAVED/x" and "Notes.MD" ship) and not for others ("SOURCE/x.json" and "Art/Make.PY" stay out).
TEST(ShipFilter, DevelopmentFilesStayOut) {
    // For folders starting with "build" a prefix is enough, so "buildings/house.png" stays out
    // too, while "Sources/a.txt" shows that the code folder must match as a whole name.
    const std::pair<const char*, bool> cases[] = {
        {"Content/hero.png", false},     {"src/notes.txt", true},        {"build-x64/out.txt", true},
        {"buildings/house.png", true},   {"build", true},                {"Saved/Logs/a.log", true},
        {".git/config", true},           {".vs/x.json", true},           {"dist/Game/Game.pak", true},
        {"docs/guide.md", true},         {"sub/LICENSE.txt", false},     {"LICENSE.txt", true},
        {"README.txt", true},            {"sub/README.txt", false},      {"Dockerfile.dev", true},
        {"tools/Dockerfile", true},      {".md", false},                 {"a/CMakeLists.txt", true},
        {"CMakePresets.json", true},     {".gitignore", true},           {"x/.dockerignore", true},
        {"Scripts/tool.py", true},       {"run.sh", true},               {"setup.ps1", true},
        {"go.bat", true},                {"go.cmd", true},               {"config.h.in", true},
        {"Game.pdb", true},              {"Game.ilk", true},             {"Notes.MD", false},
        {"Src/main.cpp", true},          {"Data/items.csv", false},      {"sub/src/a.txt", false},
        {"archive.tar.md", true},        {"Showcase.kavoproj", false},   {"SAVED/x", false},
        // The code folder in any case, and code, build and script files anywhere.
        {"Source/game.cpp", true},       {"source/readme.txt", true},    {"SOURCE/x.json", true},
        {"Sources/a.txt", false},        {"Data/Source/a.txt", false},   {"Data/gen/table.h", true},
        {"Plugins/x/main.CPP", true},    {"a.hpp", true},                {"a.cc", true},
        {"Art/make_models.py", true},    {"Art/Make.PY", true},          {"cmake/toolchain.cmake", true},
        {"Art/rock.png", false},         {"Scripts/ai.lua", false},      {"Shaders/a.hlsl", false},
    };
    for (const auto& [path, excluded] : cases) {
        EXPECT_EQ(tools::IsExcludedFromShip(path), excluded) << path;
    }
}

}  // namespace
}  // namespace kavo::test
