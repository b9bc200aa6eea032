// The shader build rules (cmake/kavo_shaders.cmake) on a project of their
// own: a build compiles, embeds and copies the kernels into the build tree
// and writes nothing into the folder of the sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/common/engine_process.h"
#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// Every entry under the folder, by path relative to it, with the size and a
// hash of a file's bytes (a short line when a test fails).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string content = "folder";
        if (entry.is_regular_file()) {
            const std::string bytes = ReadTestFile(entry.path());
            content = std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        files[fs::relative(entry.path(), folder).string()] = content;
    }
    return files;
}

TEST(ShaderBuildRulesTest, ABuildLeavesTheSourceFolderAsItWas) {
    const char* repo = std::getenv("KAVO_SOURCE_DIR");
    ASSERT_NE(repo, nullptr);
    TempDir dir;
    const fs::path source = dir.Path() / "source";
    WriteTestFile(source / "shaders/fill.comp", "#version 460\n#include \"common.glsl\"\n"
                                                "layout(local_size_x = 1) in;\n"
                                                "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                                "void main() { v[0] = kValue; }\n");
    WriteTestFile(source / "shaders/common.glsl", "const uint kValue = 7u;\n");
    WriteTestFile(source / "shaders/flat.frag", "#version 460\nlayout(location = 0) out vec4 c;\n"
                                                "void main() { c = vec4(1.0); }\n");
    WriteTestFile(source / "probe.cpp", "int KavoProbe() { return 0; }\n");
    WriteTestFile(source / "CMakeLists.txt",
                  "cmake_minimum_required(VERSION 3.25)\n"
                  "project(ShaderRules CXX)\n"
                  "set(CMAKE_CXX_STANDARD 20)\n"
                  "set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)\n"
                  "include(" + std::string(repo) + "/cmake/kavo_shaders.cmake)\n"
                  "add_library(probe STATIC probe.cpp)\n"
                  "target_include_directories(probe PRIVATE " + std::string(repo) + ")\n"
                  "kavo_embed_shaders(probe ${CMAKE_CURRENT_SOURCE_DIR}/shaders)\n");
    const std::map<std::string, std::string> before = Snapshot(source);

    const fs::path build = dir.Path() / "build";
    const ProcessResult configure = RunProcess(
        "/usr/bin/cmake", {"-S", source.string(), "-B", build.string(), "-G", "Ninja"}, {.timeoutMs = 100000});
    ASSERT_EQ(configure.exitCode, 0) << configure.out << configure.err;
    const ProcessResult made = RunProcess("/usr/bin/cmake", {"--build", build.string()}, {.timeoutMs = 100000});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    EXPECT_EQ(Snapshot(source), before);
    // The kernel a program reads at run time, beside the executables.
    const std::string kernel = ReadTestFile(build / "bin/shaders/fill.comp.spv");
    EXPECT_FALSE(kernel.empty());
    EXPECT_EQ(kernel, ReadTestFile(build / "spirv/fill.comp.spv"));
    EXPECT_FALSE(fs::exists(build / "bin/shaders/flat.frag.spv"));
}

}  // namespace
}  // namespace kavo::test
