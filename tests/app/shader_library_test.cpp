// The shader library's reload pass and the engine's reload callback.
#include "engine/app/shader_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

// The one source in these tests that compiles. "not glsl" and the "oops" body stand for the
// failing kind, so writing this text over a file turns a failing entry into a good one.
constexpr const char* kFragment = R"(#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

// Three entries take the three ways through one reload: read and compiled, read but not compiled,
// and not readable at all.
TEST(ShaderLibraryTest, ReloadRecompilesEachEntryAndKeepsWhatFails) {
    test::LogCapture log;
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "good.frag", kFragment);
    test::WriteTestFile(dir.Path() / "broken.frag", "#version 450\nvoid main() { oops }\n");

    ShaderLibrary library;
    const std::uint32_t good = library.AddShader("good", dir / "good.frag", rhi::ShaderStage::Fragment);
    const std::uint32_t broken = library.AddShader("broken", dir / "broken.frag", rhi::ShaderStage::Fragment);
    // Adding a shader does not need its file: this entry exists (Find(missing) is dereferenced
    // below), and the absent file first shows in the reload's log.
    const std::uint32_t missing = library.AddShader("missing", dir / "missing.frag", rhi::ShaderStage::Fragment);
    EXPECT_EQ(good, 1u);
    EXPECT_EQ(library.AddShader("good", dir / "good.frag", rhi::ShaderStage::Fragment), good);  // same name, same id

    library.ReloadAll();
    std::vector<std::string> messages;
    // Only the library's own lines are kept, so that the exact comparison below does not depend on
    // what else gets logged.
    for (const auto& line : log.Lines()) {
        if (line.category == "RHI" && line.message.starts_with("ShaderLibrary")) {
            messages.push_back(line.message);
        }
    }
    // The whole list is compared, so order and count matter too: entries reload in the order they
    // were added, one failure does not stop the next entry, and "all 3" shows that adding "good"
    // twice made no fourth entry.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "ShaderLibrary: reloading all 3 shaders...",
                            "ShaderLibrary: reloaded 'good'",
                            "ShaderLibrary: failed to recompile 'broken'",
                            "ShaderLibrary: failed to reload 'missing' from '" + dir / "missing.frag" + "'",
                            "ShaderLibrary: reload complete",
                        }));
    const ShaderLibraryEntry* entry = library.Find(good);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->spirv.empty());
    EXPECT_EQ(entry->entryPoint, "main");
    ASSERT_NE(entry->info, nullptr);
    EXPECT_EQ(entry->info->GetStage(), 2u);
    EXPECT_TRUE(library.Find(broken)->spirv.empty());  // nothing compiled yet, nothing replaced
    EXPECT_EQ(library.Find(broken)->info, nullptr);
    EXPECT_EQ(library.Find(missing)->info, nullptr);

    // A later failure keeps the last good module.
    const std::vector<std::uint8_t> before = entry->spirv;
    // The bytes in before are a copy, so they stay as they were whatever the reload does to the
    // entry. The same path is overwritten because a reload reads the file again.
    test::WriteTestFile(dir.Path() / "good.frag", "not glsl");
    library.ReloadAll();
    EXPECT_EQ(library.Find(good)->spirv, before);
}

// The renderer's shader folder: each shader file by its name with the stage
// its extension gives; include files and other files are not shaders.
TEST(ShaderLibraryTest, AFolderAddsItsShadersAndOnlyAReplacingReloadCounts) {
    test::LogCapture log;
    test::TempDir dir;
    // Written in reverse name order, so ids that follow the names cannot come from the order of
    // creation. Five of the eight count; B.FRAG is left out because the extension match is
    // case-sensitive.
    for (const char* name : {"e.task", "d.mesh", "c.comp", "b.frag", "a.vert", "common.glsl", "notes.txt", "B.FRAG"}) {
        test::WriteTestFile(dir.Path() / name, "not glsl");
    }
    // A directory with a shader's extension must not be taken for a shader, or the count below
    // would be 6.
    std::filesystem::create_directories(dir.Path() / "folder.frag");

    ShaderLibrary library;
    // A folder that does not exist adds nothing and uses up no id: a.vert still gets id 1
    // afterwards.
    EXPECT_EQ(library.AddShadersFromFolder(dir.Str() + "/missing"), 0u);
    ASSERT_EQ(library.AddShadersFromFolder(dir.Str()), 5u);
    std::vector<std::tuple<std::uint32_t, std::string, std::string, std::uint32_t>> entries;
    for (const auto& [id, entry] : library.GetEntries()) {
        entries.emplace_back(id, entry.name, entry.sourcePath, entry.stage);
    }
    const std::string d = dir.Str() + "/";
    // Ids follow the sorted names, and each stage is a single bit: 1, 2, 4, 8, 16.
    EXPECT_EQ(entries, (std::vector<std::tuple<std::uint32_t, std::string, std::string, std::uint32_t>>{
                           {1, "a.vert", d + "a.vert", 1},
                           {2, "b.frag", d + "b.frag", 2},
                           {3, "c.comp", d + "c.comp", 4},
                           {4, "d.mesh", d + "d.mesh", 8},
                           {5, "e.task", d + "e.task", 16},
                       }));

    library.ReloadAll();  // nothing compiles: nothing replaced
    EXPECT_EQ(library.GetGeneration(), 0u);
    // Now one entry of five compiles while four still fail, and that is enough to move the
    // generation from 0 to 1.
    test::WriteTestFile(dir.Path() / "b.frag", kFragment);
    library.ReloadAll();
    EXPECT_EQ(library.GetGeneration(), 1u);
    EXPECT_FALSE(library.GetEntries().at(2).spirv.empty());
}

// The callback works on the process-wide library, so the count of 0 holds only while nothing in
// this test process adds shaders to it. The path need not exist: the whole library reloads, not
// the named file.
TEST(ShaderLibraryTest, EngineCallbackReloadsTheEmptyProcessLibrary) {
    test::LogCapture log;
    ReloadShadersOnChange("engine/rhi/private/vulkan/shaders/any.frag");
    // Must stop the test when it fails: with fewer than three lines, size() - 3 would wrap round
    // to a huge index.
    ASSERT_GE(log.Lines().size(), 3u);
    const auto& lines = log.Lines();
    EXPECT_EQ(lines[lines.size() - 3].message, "ShaderLibrary: reloading all 0 shaders...");
    EXPECT_EQ(lines[lines.size() - 2].message, "ShaderLibrary: reload complete");
    EXPECT_EQ(lines.back().message, "Shaders reloaded via hot-reload");
    EXPECT_EQ(lines.back().category, "Rendering");
}

}  // namespace
}  // namespace kavo::app
