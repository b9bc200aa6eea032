#include "engine/rhi/glsl_compiler.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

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
// The compiler's printed messages kept for the log; a source with thousands
// of errors is cut here.
constexpr std::uint64_t kMaxMessageBytes = 64 * 1024;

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

// Runs glslc with an argument vector, its standard output and error going to
// the messages file; returns its exit code.
int RunGlslc(const char* stageFlag, const GlslCompileOptions& options, const std::string& spvPath,
             const std::string& glslPath, const std::string& messagesPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, messagesPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = {"glslc", stageFlag, "--target-env=vulkan1.3"};
    if (options.optimize) {
        args.emplace_back("-O");
    }
    if (!options.sourcePath.empty()) {
        const fs::path folder = fs::path(options.sourcePath).parent_path();
        args.emplace_back("-I");
        args.push_back(folder.empty() ? std::string(".") : folder.string());
    }
    args.insert(args.end(), {"-o", spvPath, glslPath});
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawnError = ::posix_spawnp(&pid, "glslc", &actions, nullptr, argv.data(), environ);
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

// The compiler's messages with the scratch file's name replaced by the
// source's, so a line reads "shaders/sky.frag:12: error: ...".
std::string ReadMessages(const std::string& messagesPath, const std::string& glslPath, const std::string& shownName) {
    const pal::BoundedRead read = pal::ReadFileBounded(messagesPath, kMaxMessageBytes, /*noFollow=*/true);
    std::string text = read.Ok() ? read.bytes : std::string();
    for (std::size_t at = text.find(glslPath); at != std::string::npos;
         at = text.find(glslPath, at + shownName.size())) {
        text.replace(at, glslPath.size(), shownName);
    }
    return text;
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
        case 32:
            return "-fshader-stage=rgen";
        case 64:
            return "-fshader-stage=rmiss";
        case 128:
            return "-fshader-stage=rchit";
        default:
            return "-fshader-stage=fragment";
    }
}

ShaderCompileResult CompileGLSL(std::string_view source, ShaderStage stage, const GlslCompileOptions& options) {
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
    const std::string messagesPath = (folder.path / (base + ".log")).string();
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
    const int exitCode = RunGlslc(GlslcStageFlag(stage), options, spvPath, glslPath, messagesPath);
    result.messages = ReadMessages(messagesPath, glslPath, options.sourcePath.empty() ? glslPath : options.sourcePath);
    if (exitCode != 0) {
        Log(LogLevel::Error, "RHI", "CompileGLSL: glslc failed (exit code {})", exitCode);
        // The compiler's own lines say where and why.
        std::size_t start = 0;
        while (start < result.messages.size()) {
            std::size_t end = result.messages.find('\n', start);
            end = end == std::string::npos ? result.messages.size() : end;
            if (end > start) {
                Log(LogLevel::Error, "RHI", "CompileGLSL: {}",
                    std::string_view(result.messages).substr(start, end - start));
            }
            start = end + 1;
        }
    } else if (const pal::BoundedRead spv = pal::ReadFileBounded(spvPath, kMaxSpirvBytes, /*noFollow=*/true);
               spv.Ok()) {
        result.spirv.assign(spv.bytes.begin(), spv.bytes.end());
        Log(LogLevel::Info, "RHI", "CompileGLSL: compiled {} bytes SPIR-V", result.spirv.size());
    }
    std::error_code error;
    fs::remove(glslPath, error);
    fs::remove(spvPath, error);
    fs::remove(messagesPath, error);
    return result;
}

}  // namespace kavo::rhi
