// Hostile scripts against the Lua VM in a whole headless engine: each one is
// only its own error line (or nothing) while the frames go on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// A project whose scene holds one entity per script, p/s<i>.lua.
void WriteScripts(const std::filesystem::path& dir, const std::vector<std::string>& scripts) {
    WriteTestFile(dir / "p" / "game.kavoproj",
                  R"({"name": "Hostile", "settings": {"startupScene": "p/game.kavoscene"}})");
    std::string entities;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const std::string n = std::to_string(i);
        entities += std::string(i == 0 ? "" : ", ") + R"({"Name": "S)" + n +
                    R"(", "Transform": {"position": [0, 0, 0], "rotation": [1, 0, 0, 0], "scale": [1, 1, 1]},
                       "Script": {"path": "p/s)" + n + R"(.lua"}})";
        WriteTestFile(dir / "p" / ("s" + n + ".lua"), scripts[i]);
    }
    WriteTestFile(dir / "p" / "game.kavoscene", R"({"version": 2, "entities": [)" + entities + "]}");
}

TEST(ScriptVmRun, HostileScriptsAreTheirOwnErrorsAndTheFramesGoOn) {
    EngineInstall install;
    WriteScripts(install.Dir(), {
        // s0 drives: it allocates on every frame and quits after a while.
        R"(local n = 0
           return { OnUpdate = function()
             local t = {} for i = 1, 1000 do t[i] = tostring(i) end
             n = n + 1
             if n == 12 then kavo.log('frames go on') kavo.quit() end
           end })",
        // A metamethod that swapped a checked menu row for a number crashed the engine.
        R"(local items = {{'a'}, {'b'}}
           kavo.defineMenu('m', setmetatable({items = items}, {__index = function() items[2] = 42 end}))
           kavo.log('menu defined'))",
        // Recursion through gsub overflowed the C stack, caught or not.
        "local function f() return (string.gsub('x', 'x', f)) end f()",
        R"(local t t = setmetatable({}, {__index = function() return (string.gsub('x', 'x', t)) end})
           kavo.log('caught: ' .. tostring(select(2, pcall(string.gsub, 'x', 'x', t)))))",
        R"(local function f() table.sort({2, 1}, function(a, b) f() return a < b end) end
           return { OnUpdate = f })",
        // A hoard runs out of its own share only.
        R"(local kept = {}
           return { OnUpdate = function() kept[#kept + 1] = string.rep('x', 8 * 2^20) .. #kept end })",
        // A flood of lines shows a few.
        "return { OnUpdate = function() for i = 1, 100000 do print('flood', i) end end }",
        R"(kavo.log('refused: ' .. select(2, pcall(kavo.exec, 'echo\0quit'))))",
    });
    const ProcessResult r = install.Run({"--headless", "--project=p/game.kavoproj"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("[Lua] menu defined\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Script error in 'p/s2.lua': "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kavo: C stack overflow (calls through C functions nested past 200 levels or 4 MiB)\n"), std::string::npos);
    EXPECT_NE(r.out.find("[Lua] caught: "), std::string::npos) << r.out;
    // An error repeated frame after frame is logged once; another error in
    // between (a frame's allowance spent on a loaded machine) logs it again.
    EXPECT_GE(Count(r.out, "OnUpdate error in 'p/s4.lua': "), 1u) << r.out;
    EXPECT_GE(Count(r.out, "OnUpdate error in 'p/s5.lua': not enough memory\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("flood\t32\n"), std::string::npos);
    EXPECT_EQ(r.out.find("flood\t33\n"), std::string::npos);
    EXPECT_NE(r.out.find("[Lua] refused: kavo.exec: 'echo\\x00quit' is not a command"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[Lua] frames go on\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[App] Engine shutdown complete\n"), std::string::npos);
}

}  // namespace
}  // namespace kavo::test
