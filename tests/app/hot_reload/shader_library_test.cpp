// The shader library's reloads: a change recompiles exactly the shaders built
// from the file, on the library's compile thread while the caller goes on,
// and a shader that fails keeps its last good code; the engine's callback.
#include "engine/app/hot_reload/shader_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"

namespace kavo::app {
namespace {

constexpr const char* kFragment = R"(#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0); }
)";

/// A compiler that records the file of each call and the thread it ran on,
/// and gives four bytes of "SPIR-V" holding the call's number. The first call
/// waits until `Release`.
class RecordingCompiler {
public:
    ShaderLibrary::Compiler Get() {
        return [this](std::string_view, rhi::ShaderStage stage, const rhi::GlslCompileOptions& options) {
            std::size_t call = 0;
            {
                const std::lock_guard lock(m_mutex);
                call = m_files.size();
                m_files.push_back(std::filesystem::path(options.sourcePath).filename().string());
                m_threads.push_back(std::this_thread::get_id());
            }
            if (call == 0) {
                m_gate.wait();
            }
            rhi::ShaderCompileResult result;
            result.stage = static_cast<std::uint32_t>(stage);
            result.spirv = {static_cast<std::uint8_t>(call), 0, 0, 0};
            return result;
        };
    }
    void Release() { m_open.set_value(); }
    std::vector<std::string> Files() {
        const std::lock_guard lock(m_mutex);
        return m_files;
    }
    std::vector<std::thread::id> Threads() {
        const std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::promise<void> m_open;
    std::shared_future<void> m_gate = m_open.get_future().share();
    std::mutex m_mutex;
    std::vector<std::string> m_files;
    std::vector<std::thread::id> m_threads;
};

// While the compiler works on the first change, the caller's frames go on
// and collect nothing; changes queued meanwhile join one pass, each shader
// once. An include's change recompiles its includers and nothing else.
TEST(ShaderLibraryTest, AChangeRecompilesItsShadersOnTheCompileThread) {
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "common.glsl", "\n");
    test::WriteTestFile(dir.Path() / "a.frag", "#include \"common.glsl\"\n");
    test::WriteTestFile(dir.Path() / "b.frag", "#include \"common.glsl\"\n");
    test::WriteTestFile(dir.Path() / "c.comp", "\n");
    RecordingCompiler compiler;
    ShaderLibrary library(compiler.Get());
    ASSERT_EQ(library.AddShadersFromFolder(dir.Str()), 3u);

    ASSERT_EQ(library.QueueReload(dir / "a.frag"), 1u);
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_TRUE(library.CollectReloads().empty());
        EXPECT_TRUE(library.IsReloading());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(compiler.Files(), std::vector<std::string>{"a.frag"});
    EXPECT_NE(compiler.Threads()[0], std::this_thread::get_id());
    EXPECT_EQ(library.QueueReload(dir / "b.frag"), 1u);
    EXPECT_EQ(library.QueueReload(dir / "common.glsl"), 2u);
    EXPECT_EQ(library.QueueReload(dir / "other.glsl"), 0u);
    compiler.Release();
    std::vector<std::uint32_t> replaced;  // ids: a.frag 1, b.frag 2, c.comp 3
    for (int waited = 0; library.IsReloading() && waited < 10000; ++waited) {
        const std::vector<std::uint32_t> ids = library.CollectReloads();
        replaced.insert(replaced.end(), ids.begin(), ids.end());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(library.IsReloading());
    EXPECT_EQ(compiler.Files(), (std::vector<std::string>{"a.frag", "b.frag", "a.frag"}));
    // The two passes may end before one collection: each id once per call.
    std::sort(replaced.begin(), replaced.end());
    replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    EXPECT_EQ(replaced, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(library.GetGeneration(), 2u);
    EXPECT_EQ(library.GetEntries().at(1).spirv, (std::vector<std::uint8_t>{2, 0, 0, 0}));  // the later compile
    EXPECT_TRUE(library.GetEntries().at(3).spirv.empty());  // c.comp: never compiled
}

// Through the real compiler: every includer of the changed file is compiled;
// one that fails, or whose source is gone, keeps its last good module.
TEST(ShaderLibraryTest, AShaderThatFailsKeepsItsLastGoodCode) {
    test::LogCapture log;
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "common.glsl", "const float kOne = 1.0;\n");
    test::WriteTestFile(dir.Path() / "good.frag", std::string(kFragment) + "#include \"common.glsl\"\n");
    test::WriteTestFile(dir.Path() / "broken.frag", "#version 450\n#include \"common.glsl\"\nvoid main() { oops }\n");

    ShaderLibrary library;
    const std::uint32_t good = library.AddShader("good", dir / "good.frag", rhi::ShaderStage::Fragment);
    const std::uint32_t broken = library.AddShader("broken", dir / "broken.frag", rhi::ShaderStage::Fragment);
    const std::uint32_t missing = library.AddShader("missing", dir / "missing.frag", rhi::ShaderStage::Fragment);
    EXPECT_EQ(good, 1u);
    EXPECT_EQ(library.AddShader("good", dir / "good.frag", rhi::ShaderStage::Fragment), good);  // same name, same id

    EXPECT_EQ(library.QueueReload(dir / "common.glsl"), 2u);
    library.WaitForCompiles();
    EXPECT_EQ(library.CollectReloads(), std::vector<std::uint32_t>{good});
    EXPECT_EQ(library.QueueReload(dir / "missing.frag"), 1u);
    library.WaitForCompiles();
    EXPECT_TRUE(library.CollectReloads().empty());
    std::vector<std::string> messages;
    for (const auto& line : log.Lines()) {
        if (line.category == "RHI" && line.message.starts_with("ShaderLibrary")) {
            messages.push_back(line.message);
        }
    }
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "ShaderLibrary: reloading 2 shaders built from '" + dir / "common.glsl" + "'...",
                            "ShaderLibrary: reloaded 'good'",
                            "ShaderLibrary: failed to recompile 'broken'",
                            "ShaderLibrary: reload complete",
                            "ShaderLibrary: reloading 1 shaders built from '" + dir / "missing.frag" + "'...",
                            "ShaderLibrary: failed to reload 'missing' from '" + dir / "missing.frag" + "'",
                            "ShaderLibrary: reload complete",
                        }));
    // The compiler's message names the file and line of the error.
    EXPECT_TRUE(log.Contains("CompileGLSL: " + dir / "broken.frag" + ":3: error:")) << messages.size();
    const ShaderLibraryEntry* entry = library.Find(good);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->spirv.empty());
    EXPECT_EQ(entry->entryPoint, "main");
    ASSERT_NE(entry->info, nullptr);
    EXPECT_EQ(entry->info->GetStage(), 2u);
    EXPECT_TRUE(library.Find(broken)->spirv.empty());  // nothing compiled yet, nothing replaced
    EXPECT_EQ(library.Find(broken)->info, nullptr);
    EXPECT_EQ(library.Find(missing)->info, nullptr);
    EXPECT_EQ(library.GetGeneration(), 1u);

    // A later failure keeps the last good module.
    const std::vector<std::uint8_t> before = entry->spirv;
    test::WriteTestFile(dir.Path() / "good.frag", "not glsl");
    EXPECT_EQ(library.QueueReload(dir / "good.frag"), 1u);
    library.WaitForCompiles();
    EXPECT_TRUE(library.CollectReloads().empty());
    EXPECT_EQ(library.Find(good)->spirv, before);
    EXPECT_EQ(library.GetGeneration(), 1u);
}

// The renderer's shader folder: each shader file by its name with the stage
// its extension gives; include files and other files are not shaders.
TEST(ShaderLibraryTest, AFolderAddsItsShadersByName) {
    test::TempDir dir;
    for (const char* name : {"e.task", "d.mesh", "c.comp", "b.frag", "a.vert", "common.glsl", "notes.txt", "B.FRAG"}) {
        test::WriteTestFile(dir.Path() / name, "not glsl");
    }
    std::filesystem::create_directories(dir.Path() / "folder.frag");

    ShaderLibrary library;
    EXPECT_EQ(library.AddShadersFromFolder(dir.Str() + "/missing"), 0u);
    ASSERT_EQ(library.AddShadersFromFolder(dir.Str()), 5u);
    std::vector<std::tuple<std::uint32_t, std::string, std::string, std::uint32_t>> entries;
    for (const auto& [id, entry] : library.GetEntries()) {
        entries.emplace_back(id, entry.name, entry.sourcePath, entry.stage);
    }
    const std::string d = dir.Str() + "/";
    EXPECT_EQ(entries, (std::vector<std::tuple<std::uint32_t, std::string, std::string, std::uint32_t>>{
                           {1, "a.vert", d + "a.vert", 1},
                           {2, "b.frag", d + "b.frag", 2},
                           {3, "c.comp", d + "c.comp", 4},
                           {4, "d.mesh", d + "d.mesh", 8},
                           {5, "e.task", d + "e.task", 16},
                       }));
}

TEST(ShaderLibraryTest, EngineCallbackQueuesNothingForAFileNoShaderUses) {
    test::LogCapture log;
    ReloadShadersOnChange("engine/rhi/private/vulkan/shaders/any.frag");
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().message,
              "ShaderLibrary: no shader is built from 'engine/rhi/private/vulkan/shaders/any.frag'");
    EXPECT_FALSE(ShaderLibrary::Get().IsReloading());
}

}  // namespace
}  // namespace kavo::app
