#include "engine/app/shader_library.h"

#include <optional>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

ShaderLibrary& ShaderLibrary::Get() {
    static ShaderLibrary library;
    return library;
}

std::uint32_t ShaderLibrary::AddShader(const std::string& name, const std::string& sourcePath, rhi::ShaderStage stage) {
    auto [it, added] = m_idsByName.try_emplace(name, m_nextId);
    if (added) {
        ++m_nextId;
    }
    ShaderLibraryEntry& entry = m_entries[it->second];
    entry.name = name;
    entry.sourcePath = sourcePath;
    entry.stage = static_cast<std::uint32_t>(stage);
    return it->second;
}

const ShaderLibraryEntry* ShaderLibrary::Find(std::uint32_t id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? nullptr : &it->second;
}

void ShaderLibrary::ReloadAll() {
    Log(LogLevel::Info, "RHI", "ShaderLibrary: reloading all {} shaders...", m_entries.size());
    for (auto& [id, entry] : m_entries) {
        const std::optional<std::string> source = pal::ReadFile(entry.sourcePath);
        if (!source) {
            Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to reload '{}' from '{}'", entry.name,
                entry.sourcePath);
            continue;
        }
        rhi::ShaderCompileResult result = rhi::CompileGLSL(*source, static_cast<rhi::ShaderStage>(entry.stage));
        if (result.spirv.empty()) {
            Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to recompile '{}'", entry.name);
            continue;
        }
        entry.spirv = std::move(result.spirv);
        entry.stage = result.stage;
        entry.entryPoint = std::move(result.entryPoint);
        entry.info = std::make_unique<rhi::CompiledShaderInfo>(entry.stage);
        Log(LogLevel::Info, "RHI", "ShaderLibrary: reloaded '{}'", entry.name);
    }
    Log(LogLevel::Info, "RHI", "ShaderLibrary: reload complete");
}

void ReloadShadersOnChange(const std::string& /*changedPath*/) {
    ShaderLibrary::Get().ReloadAll();
    Log(LogLevel::Info, "Rendering", "Shaders reloaded via hot-reload");
}

}  // namespace kavo::app
