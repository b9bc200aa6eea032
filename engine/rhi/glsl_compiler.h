#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {

/// What CompileGLSL produced.
struct ShaderCompileResult {
    std::vector<std::uint8_t> spirv;  // the module's bytes; empty when compilation failed
    std::uint32_t stage = 1;          // the stage asked for (also on failure)
    std::string entryPoint = "main";
    std::string messages;  // what the compiler printed (warnings, errors), scratch names replaced
};

/// How CompileGLSL treats a shader that lives in a file (hot reload).
struct GlslCompileOptions {
    /// The source's file path: the compiler's messages name it instead of the
    /// scratch file, and its folder is searched for #include files. Empty:
    /// neither.
    std::string sourcePath;
    /// Optimise (-O) as the build does for the shaders compiled into the
    /// program, so an unchanged source gives the same words.
    bool optimize = false;
};

/// The stage of a compiled shader, as the shader library keeps it per entry.
class CompiledShaderInfo {
public:
    explicit CompiledShaderInfo(std::uint32_t stage) : m_stage(stage) {}
    virtual ~CompiledShaderInfo() = default;
    [[nodiscard]] virtual std::uint32_t GetStage() const { return m_stage; }

private:
    std::uint32_t m_stage;
};

/// The compiler's stage option for a stage: vertex, compute, mesh, task and
/// the three ray-tracing stages by their bits, every other value (fragment
/// included) as fragment.
[[nodiscard]] const char* GlslcStageFlag(ShaderStage stage);

/// Compiles GLSL source text to SPIR-V for Vulkan 1.3 by running the external
/// `glslc` (found on PATH, started without a shell) on scratch files in a
/// private folder of the temporary directory, which is removed afterwards.
/// Blocks until the compiler exits. Failures (empty source, an unwritable
/// scratch file, a compiler error or a missing compiler) log one error line
/// and give an empty `spirv`; a compiler error is followed by the compiler's
/// own lines (file, line, message). Safe to call from several threads.
[[nodiscard]] ShaderCompileResult CompileGLSL(std::string_view source, ShaderStage stage,
                                              const GlslCompileOptions& options = {});

}  // namespace kavo::rhi
