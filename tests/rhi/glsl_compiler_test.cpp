// Run-time GLSL compilation against the real glslc.
#include "engine/rhi/glsl_compiler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/engine_process.h"
#include "tests/common/log_capture.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"

namespace kavo::rhi {
namespace {

namespace fs = std::filesystem;

using kavo::test::ScopedEnv;

// Writes gl_Position, which a fragment shader does not have; the fallback test relies on this
// source failing as a fragment shader.
constexpr const char* kVertex = R"(#version 450
layout(location = 0) in vec3 inPosition;
void main() { gl_Position = vec4(inPosition, 1.0); }
)";
constexpr const char* kFragment = R"(#version 450
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(1.0, 0.5, 0.25, 1.0); }
)";
constexpr const char* kCompute = R"(#version 450
layout(local_size_x = 8) in;
layout(std430, binding = 0) buffer Data { float values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 2.0; }
)";
// The output counts are set before any vertex or index is written, as the mesh shader extension
// demands.
constexpr const char* kMesh = R"(#version 450
#extension GL_EXT_mesh_shader : require
layout(local_size_x = 1) in;
layout(triangles, max_vertices = 3, max_primitives = 1) out;
void main() {
    SetMeshOutputsEXT(3, 1);
    gl_MeshVerticesEXT[0].gl_Position = vec4(0.0);
    gl_MeshVerticesEXT[1].gl_Position = vec4(1.0, 0.0, 0.0, 1.0);
    gl_MeshVerticesEXT[2].gl_Position = vec4(0.0, 1.0, 0.0, 1.0);
    gl_PrimitiveTriangleIndicesEXT[0] = uvec3(0, 1, 2);
}
)";
constexpr const char* kTask = R"(#version 450
#extension GL_EXT_mesh_shader : require
layout(local_size_x = 1) in;
void main() { EmitMeshTasksEXT(1, 1, 1); }
)";

// spirv-val's verdict on the bytes, for a Vulkan 1.3 target.
bool SpirvValAccepts(const std::vector<std::uint8_t>& spirv, std::string& output) {
    // The folder lives until the function returns, so the module file outlasts the validator's run
    // and is then removed.
    test::TempDir dir;
    test::WriteTestFile(dir.Path() / "module.spv", std::string(spirv.begin(), spirv.end()));
    const test::ProcessResult r =
        test::RunProcess("/usr/bin/spirv-val", {"--target-env", "vulkan1.3", dir / "module.spv"});
    // Filled on success too; the caller prints it only when its expectation fails.
    output = r.out + r.err;
    return r.exitCode == 0;
}

// Throws when the folder itself is missing, so a passing check also shows that the compiler did
// not remove the temporary directory it was given.
bool IsEmptyDir(const fs::path& dir) {
    return fs::is_empty(dir);
}

TEST(GlslCompilerTest, StageFlags) {
    struct Case {
        std::uint32_t stage;
        const char* flag;
    };
    // The stages are single bits. The values 3 (two bits at once), 256 (a bit with no flag) and 0
    // all fall back to fragment.
    const Case cases[] = {
        {1, "-fshader-stage=vertex"},    {2, "-fshader-stage=fragment"}, {3, "-fshader-stage=fragment"},
        {4, "-fshader-stage=compute"},   {8, "-fshader-stage=mesh"},     {16, "-fshader-stage=task"},
        {32, "-fshader-stage=rgen"},     {64, "-fshader-stage=rmiss"},   {128, "-fshader-stage=rchit"},
        {256, "-fshader-stage=fragment"}, {0, "-fshader-stage=fragment"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(GlslcStageFlag(static_cast<ShaderStage>(c.stage)), c.flag) << c.stage;
    }
}

// Every stage compiles to a module spirv-val accepts, and the scratch folder
// leaves nothing behind in the temporary directory.
TEST(GlslCompilerTest, EachStageCompilesToValidSpirvAndLeavesNothingBehind) {
    test::LogCapture log;
    test::TempDir temp;
    // Points the compiler at a fresh folder, so whatever is found there later was left by these
    // calls. Declared after temp, it is destroyed first, and the variable is restored before the
    // folder goes.
    ScopedEnv tmpdir("TMPDIR", temp.Str());
    struct Case {
        const char* source;
        std::uint32_t stage;
    };
    const Case cases[] = {{kVertex, 1}, {kFragment, 2}, {kCompute, 4}, {kMesh, 8}, {kTask, 16}};
    for (const Case& c : cases) {
        const ShaderCompileResult result = CompileGLSL(c.source, static_cast<ShaderStage>(c.stage));
        // A SPIR-V header is five words, or 20 bytes. This is an ASSERT because the next check
        // indexes the first four bytes, which should be 03 02 23 07.
        ASSERT_GE(result.spirv.size(), 20u) << c.stage;
        EXPECT_EQ(result.spirv[0] | result.spirv[1] << 8 | result.spirv[2] << 16 | result.spirv[3] << 24,
                  0x07230203)
            << c.stage;  // the SPIR-V magic, little-endian
        EXPECT_EQ(result.stage, c.stage);
        EXPECT_EQ(result.entryPoint, "main");
        std::string output;
        EXPECT_TRUE(SpirvValAccepts(result.spirv, output)) << c.stage << ": " << output;
        EXPECT_TRUE(log.Has("CompileGLSL: stage=" + std::to_string(c.stage) +
                            ", source=" + std::to_string(std::string(c.source).size()) + " bytes"));
        EXPECT_TRUE(log.Has("CompileGLSL: compiled " + std::to_string(result.spirv.size()) + " bytes SPIR-V"));
        // Checked inside the loop so that a leftover is blamed on the stage that made it.
        EXPECT_TRUE(IsEmptyDir(temp.Path())) << c.stage;
    }
}

TEST(GlslCompilerTest, AStageWithoutAFlagOfItsOwnIsFragment) {
    test::LogCapture log;
    // Written for a vertex shader: as a fragment shader it cannot compile.
    const ShaderCompileResult asFragment = CompileGLSL(kVertex, static_cast<ShaderStage>(3));
    EXPECT_TRUE(asFragment.spirv.empty());
    // The counterpart of the failure above: a fragment source under an unknown stage value
    // compiles, so the fallback really is fragment.
    EXPECT_FALSE(CompileGLSL(kFragment, static_cast<ShaderStage>(256)).spirv.empty());
}

TEST(GlslCompilerTest, FailuresGiveTheErrorLineAndAnEmptyResultWithTheStage) {
    test::LogCapture log;
    test::TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.Str());

    // Even a failed compile keeps the requested stage and the entry point, so callers must judge
    // success by whether spirv is empty.
    const ShaderCompileResult broken = CompileGLSL("#version 450\nvoid main() { oops }\n", ShaderStage::Compute);
    EXPECT_TRUE(broken.spirv.empty());
    EXPECT_EQ(broken.stage, 4u);
    EXPECT_EQ(broken.entryPoint, "main");
    EXPECT_TRUE(log.Has("CompileGLSL: glslc failed (exit code 1)"));
    EXPECT_TRUE(IsEmptyDir(temp.Path()));

    {
        // With PATH naming an empty folder glslc cannot be found, which is reported as exit code
        // 127, the usual "command not found". The block's end restores PATH.
        test::TempDir emptyPath;
        ScopedEnv path("PATH", emptyPath.Str());
        const ShaderCompileResult missing = CompileGLSL(kVertex, ShaderStage::Mesh);
        EXPECT_TRUE(missing.spirv.empty());
        EXPECT_EQ(missing.stage, 8u);
        EXPECT_EQ(missing.entryPoint, "main");
        EXPECT_TRUE(log.Has("CompileGLSL: glslc failed (exit code 127)"));
    }
    EXPECT_TRUE(IsEmptyDir(temp.Path()));

    // Drops the earlier messages so that the checks below can match only this call.
    log.Clear();
    // Unlike a failed compile, an empty source returns the default result: stage 1 comes back
    // although fragment (2) was asked for, and the log still shows the 2.
    const ShaderCompileResult empty = CompileGLSL("", ShaderStage::Fragment);
    EXPECT_TRUE(empty.spirv.empty());
    EXPECT_EQ(empty.stage, 1u);  // the default result
    EXPECT_EQ(empty.entryPoint, "main");
    EXPECT_TRUE(log.Has("CompileGLSL: stage=2, source=0 bytes"));
    EXPECT_TRUE(log.Has("CompileGLSL: empty source provided"));
}

// A stand-in compiler on PATH records its arguments, the mode of the folder
// it writes into and the source it was given: the scratch files live in a
// fresh owner-only folder under the temporary directory, so a link planted
// under the scratch names in the shared directory is never written through.
TEST(GlslCompilerTest, ScratchFilesLiveInAPrivateFolderThatIsRemoved) {
    test::TempDir bin;
    test::TempDir temp;
    test::TempDir record;
    const fs::path fake = bin.Path() / "glslc";
    // The script relies on the argument order checked below: $4 is the output file and $5 the
    // source. Its tools are named by full path because PATH will hold nothing but this folder. A
    // change to the order of CompileGLSL's arguments must be made here too.
    test::WriteTestFile(fake,
                        "#!/bin/sh\n"
                        "printf '%s\\n' \"$@\" > \"$KAVO_GLSLC_RECORD/args\"\n"
                        "/usr/bin/stat -c %a \"$(/usr/bin/dirname \"$4\")\" > \"$KAVO_GLSLC_RECORD/mode\"\n"
                        "/usr/bin/cp \"$5\" \"$KAVO_GLSLC_RECORD/source\"\n"
                        "printf 'SPIRVOUT' > \"$4\"\n");
    // Without the execute permission the script could not be run as glslc.
    fs::permissions(fake, fs::perms::owner_all);
    ScopedEnv path("PATH", bin.Str());
    ScopedEnv tmpdir("TMPDIR", temp.Str());
    ScopedEnv recordDir("KAVO_GLSLC_RECORD", record.Str());

    // Links planted under the names of the next calls' scratch files.
    const fs::path target = record.Path() / "planted-target";
    const std::string pid = std::to_string(::getpid());
    // The number in a scratch name comes from a counter shared by the whole process, so earlier
    // tests may have moved it on. Planting 0 to 63 covers the next calls as long as the counter is
    // still below that range.
    for (int n = 0; n < 64; ++n) {
        const std::string base = "kavo_shader_" + pid + "_" + std::to_string(n);
        // The target does not exist yet, so the links dangle. Any write through one of them would
        // create it, which the last check would notice.
        fs::create_symlink(target, temp.Path() / (base + ".spv"));
        fs::create_symlink(target, temp.Path() / (base + ".glsl"));
    }

    std::vector<std::string> numbers;
    // Two calls are needed to see the counter move.
    for (int call = 0; call < 2; ++call) {
        const ShaderCompileResult result = CompileGLSL(kVertex, ShaderStage::Vertex);
        // These eight bytes are no SPIR-V module, yet they come back unchanged: the output file is
        // returned as it is.
        EXPECT_EQ(std::string(result.spirv.begin(), result.spirv.end()), "SPIRVOUT");

        std::ifstream argsFile(record.Path() / "args");
        std::vector<std::string> args;
        // The script writes one argument per line and overwrites the file on each call, so this
        // sees the current call alone.
        for (std::string line; std::getline(argsFile, line);) {
            args.push_back(line);
        }
        ASSERT_EQ(args.size(), 5u);
        EXPECT_EQ(args[0], "-fshader-stage=vertex");
        EXPECT_EQ(args[1], "--target-env=vulkan1.3");
        EXPECT_EQ(args[2], "-o");
        const fs::path spv = args[3];
        const fs::path glsl = args[4];
        EXPECT_EQ(spv.parent_path(), glsl.parent_path());
        // The files sit exactly one folder below the temporary directory, not in it.
        EXPECT_EQ(spv.parent_path().parent_path(), temp.Path());
        EXPECT_NE(spv.parent_path(), temp.Path());
        EXPECT_FALSE(fs::exists(spv.parent_path())) << "the private folder is removed";
        const std::string prefix = "kavo_shader_" + pid + "_";
        // rfind from position 0 is a starts-with test. It is an ASSERT because the number is cut
        // off after this prefix further down.
        ASSERT_EQ(spv.stem().string().rfind(prefix, 0), 0u) << spv;
        EXPECT_EQ(spv.extension(), ".spv");
        EXPECT_EQ(glsl.stem(), spv.stem());
        EXPECT_EQ(glsl.extension(), ".glsl");
        numbers.push_back(spv.stem().string().substr(prefix.size()));

        std::ifstream modeFile(record.Path() / "mode");
        std::string mode;
        modeFile >> mode;
        // Recorded while the compiler ran, since the folder is gone by now; 700 means access for
        // the owner alone.
        EXPECT_EQ(mode, "700");
        std::ifstream sourceFile(record.Path() / "source");
        std::stringstream source;
        source << sourceFile.rdbuf();
        EXPECT_EQ(source.str(), kVertex);
    }
    ASSERT_EQ(numbers.size(), 2u);
    // Compared as numbers, because a step from 9 to 10 would not follow as text.
    EXPECT_EQ(std::stoul(numbers[1]), std::stoul(numbers[0]) + 1) << "one process-wide counter";
    EXPECT_FALSE(fs::exists(target)) << "nothing was written through a planted link";
}

// A shader compiled from its file, as hot reload does: its includes are found
// beside it, the words are those the build's own compile gives, and a
// failure's lines name the file (or the include) and the line.
TEST(GlslCompilerTest, AShaderFileFindsItsIncludesAndIsNamedInTheMessages) {
    test::LogCapture log;
    test::TempDir dir;
    const fs::path shader = dir.Path() / "lit.frag";
    const std::string body =
        "#version 450\n#extension GL_GOOGLE_include_directive : require\n"
        "#include \"tint.glsl\"\nlayout(location = 0) out vec4 outColor;\n";
    test::WriteTestFile(dir.Path() / "tint.glsl", "vec4 Tint() { return vec4(1.0, 0.5, 0.25, 1.0); }\n");
    test::WriteTestFile(shader, body + "void main() { outColor = Tint(); }\n");
    GlslCompileOptions options;
    // The text is still passed in separately; the path serves to find includes and to name the
    // file in messages.
    options.sourcePath = shader.string();
    options.optimize = true;

    // The reference compile, with -O to match options.optimize. It runs /usr/bin/glslc while
    // CompileGLSL looks on PATH, so equal bytes need both to be the same compiler.
    const test::ProcessResult build = test::RunProcess(
        "/usr/bin/glslc", {"--target-env=vulkan1.3", "-O", "-o", (dir.Path() / "build.spv").string(), shader.string()});
    ASSERT_EQ(build.exitCode, 0) << build.out << build.err;
    const std::string expected = test::ReadTestFile(dir.Path() / "build.spv");
    const ShaderCompileResult good = CompileGLSL(test::ReadTestFile(shader), ShaderStage::Fragment, options);
    EXPECT_EQ(std::string(good.spirv.begin(), good.spirv.end()), expected);

    struct Case {
        const char* broken;
        std::string main;
        std::string tint;
        std::string line;
    };
    // Each case breaks one file and keeps the other valid, so the error must name the right one.
    const Case cases[] = {
        {"the shader", "void main() { outColor = oops; }\n", "vec4 Tint() { return vec4(1.0); }\n",
         (dir.Path() / "lit.frag").string() + ":5: error: 'oops' : undeclared identifier"},
        {"its include", "void main() { outColor = Tint(); }\n", "vec4 Tint() { return oops; }\n",
         (dir.Path() / "tint.glsl").string() + ":1: error: 'oops' : undeclared identifier"},
    };
    for (const Case& c : cases) {
        log.Clear();
        // Both files are rewritten on each pass, or the break from the previous case would linger.
        test::WriteTestFile(shader, body + c.main);
        test::WriteTestFile(dir.Path() / "tint.glsl", c.tint);
        const ShaderCompileResult failed = CompileGLSL(test::ReadTestFile(shader), ShaderStage::Fragment, options);
        EXPECT_TRUE(failed.spirv.empty()) << c.broken;
        EXPECT_TRUE(log.Has("CompileGLSL: glslc failed (exit code 1)")) << c.broken;
        EXPECT_TRUE(log.Has("CompileGLSL: " + c.line)) << c.broken;
        EXPECT_NE(failed.messages.find(c.line), std::string::npos) << c.broken;
        // The scratch file's name must not reach the user in place of the shader's own path.
        EXPECT_EQ(failed.messages.find("kavo_shader_"), std::string::npos) << failed.messages;
    }
}

TEST(GlslCompilerTest, TemporaryDirectoryWithSpacesAndQuotes) {
    test::TempDir temp;
    // Spaces, both kinds of quote, a semicolon and a dollar sign would each upset a shell command
    // line that was not quoted properly.
    const fs::path odd = temp.Path() / "a dir with 'single' and \"double\" quotes; $x";
    fs::create_directories(odd);
    ScopedEnv tmpdir("TMPDIR", odd.string());
    EXPECT_FALSE(CompileGLSL(kVertex, ShaderStage::Vertex).spirv.empty());
    EXPECT_TRUE(IsEmptyDir(odd));
}

// Without a usable temporary directory the scratch files go to the current
// directory, and are removed from there too.
TEST(GlslCompilerTest, UnusableTemporaryDirectoryFallsBackToTheCurrentOne) {
    test::TempDir work;
    // The current directory belongs to the whole process, so it must be put back before the work
    // folder is removed. The check in between is an EXPECT, which lets a failure still reach the
    // restore.
    const fs::path previous = fs::current_path();
    fs::current_path(work.Path());
    {
        // This path is never created, and the final emptiness check would also fail if the
        // compiler had made it.
        ScopedEnv tmpdir("TMPDIR", (work.Path() / "no such dir").string());
        EXPECT_FALSE(CompileGLSL(kFragment, ShaderStage::Fragment).spirv.empty());
    }
    fs::current_path(previous);
    EXPECT_TRUE(IsEmptyDir(work.Path()));
}

}  // namespace
}  // namespace kavo::rhi
