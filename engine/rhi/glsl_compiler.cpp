#include "engine/rhi/glsl_compiler.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

extern char** environ;

namespace kavo::rhi {

using core::Log;
using core::LogLevel;
namespace fs = std::filesystem;

namespace {

// The code a shell gives for a command it cannot start.
constexpr int kNotStartedExitCode = 127;
// Far beyond any shader module; glslc's output is read whole up to this.
constexpr std::uint64_t kMaxSpirvBytes = std::uint64_t{256} << 20;

std::atomic<std::uint32_t> g_scratchCounter{0};

// Where the scratch files go: a private folder (mode 0700) made inside the
// temporary directory, so no other user can plant a link under the names the
// compiler writes through; the current directory when no temporary
// directory can be used.
struct ScratchFolder {
    fs::path path;
    bool owned = false;  // made here, removed afterwards

    ScratchFolder() {
        std::error_code error;
        const fs::path temp = fs::temp_directory_path(error);
        if (!error && !temp.empty()) {
            std::string pattern = (temp / "kavo_shader_XXXXXX").string();
            if (::mkdtemp(pattern.data()) != nullptr) {
                path = pattern;
                owned = true;
                return;
            }
        }
        path = fs::current_path(error);
        if (error) {
            path = ".";
        }
    }
    ~ScratchFolder() {
        if (owned) {
            std::error_code error;
            fs::remove(path, error);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Runs glslc with an argument vector, its standard error joined to its
// standard output; returns its exit code.
int RunGlslc(const char* stageFlag, const std::string& spvPath, const std::string& glslPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string program = "glslc";
    std::string flag = stageFlag;
    std::string targetEnv = "--target-env=vulkan1.3";
    std::string output = "-o";
    std::string spv = spvPath;
    std::string glsl = glslPath;
    char* argv[] = {program.data(), flag.data(), targetEnv.data(), output.data(), spv.data(), glsl.data(), nullptr};
    pid_t pid = 0;
    const int spawnError = ::posix_spawnp(&pid, "glslc", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        return kNotStartedExitCode;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return kNotStartedExitCode;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : kNotStartedExitCode;
}

}  // namespace

const char* GlslcStageFlag(ShaderStage stage) {
    switch (static_cast<std::uint32_t>(stage)) {
        case 1:
            return "-fshader-stage=vertex";
        case 4:
            return "-fshader-stage=compute";
        case 8:
            return "-fshader-stage=mesh";
        case 16:
            return "-fshader-stage=task";
        default:
            return "-fshader-stage=fragment";
    }
}

ShaderCompileResult CompileGLSL(std::string_view source, ShaderStage stage) {
    const auto stageValue = static_cast<std::uint32_t>(stage);
    Log(LogLevel::Info, "RHI", "CompileGLSL: stage={}, source={} bytes", stageValue, source.size());
    if (source.empty()) {
        Log(LogLevel::Error, "RHI", "CompileGLSL: empty source provided");
        return {};
    }

    const ScratchFolder folder;
    const std::string base = "kavo_shader_" + std::to_string(::getpid()) + "_" + std::to_string(g_scratchCounter++);
    const std::string glslPath = (folder.path / (base + ".glsl")).string();
    const std::string spvPath = (folder.path / (base + ".spv")).string();
    {
        std::ofstream out(glslPath, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(source.data(), static_cast<std::streamsize>(source.size()));
        }
        if (!out) {
            Log(LogLevel::Error, "RHI", "CompileGLSL: cannot write scratch file '{}'", glslPath);
            std::error_code error;
            fs::remove(glslPath, error);
            return {};
        }
    }

    ShaderCompileResult result;
    result.stage = stageValue;
    const int exitCode = RunGlslc(GlslcStageFlag(stage), spvPath, glslPath);
    if (exitCode != 0) {
        Log(LogLevel::Error, "RHI", "CompileGLSL: glslc failed (exit code {})", exitCode);
    } else if (const pal::BoundedRead spv = pal::ReadFileBounded(spvPath, kMaxSpirvBytes, /*noFollow=*/true);
               spv.Ok()) {
        result.spirv.assign(spv.bytes.begin(), spv.bytes.end());
        Log(LogLevel::Info, "RHI", "CompileGLSL: compiled {} bytes SPIR-V", result.spirv.size());
    }
    std::error_code error;
    fs::remove(glslPath, error);
    fs::remove(spvPath, error);
    return result;
}

}  // namespace kavo::rhi
