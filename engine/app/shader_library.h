#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/rhi/glsl_compiler.h"

namespace kavo::app {

/// One hot-reloadable shader: where its GLSL source lives and what it last
/// compiled to.
struct ShaderLibraryEntry {
    std::string name;
    std::string sourcePath;
    std::vector<std::uint8_t> spirv;
    std::uint32_t stage = 0;
    std::string entryPoint;
    std::unique_ptr<rhi::CompiledShaderInfo> info;  // may be null until the first compile
};

/// Shaders that are recompiled from their sources when a shader file
/// changes. A windowed engine started beside the renderer's shader sources
/// adds each of them by file name; the renderer takes the recompiled words
/// from here. Main thread only.
class ShaderLibrary {
public:
    /// The process-wide library, created empty on first use.
    static ShaderLibrary& Get();

    /// Adds a shader under its name (replacing the source path and stage of
    /// an entry of that name) and returns its id (ids start at 1).
    std::uint32_t AddShader(const std::string& name, const std::string& sourcePath, rhi::ShaderStage stage);

    /// Adds every shader source directly in the folder (".vert", ".frag",
    /// ".comp", ".mesh", ".task"; include files are not shaders of their
    /// own), named by file name, in name order. Returns how many were added;
    /// 0 when the folder cannot be read.
    std::size_t AddShadersFromFolder(const std::string& folder);

    /// Recompiles every entry from its source file, in id order. A shader
    /// that cannot be read or compiled keeps what it had, with a warning.
    void ReloadAll();

    [[nodiscard]] std::size_t GetCount() const { return m_entries.size(); }
    /// Grows by one with every reload pass that replaced some entry's
    /// SPIR-V, so a reader can tell when to look again.
    [[nodiscard]] std::uint64_t GetGeneration() const { return m_generation; }
    /// Every entry by id.
    [[nodiscard]] const std::map<std::uint32_t, ShaderLibraryEntry>& GetEntries() const { return m_entries; }
    /// The entry of an id; null when there is none.
    [[nodiscard]] const ShaderLibraryEntry* Find(std::uint32_t id) const;

private:
    std::uint32_t m_nextId = 1;
    std::uint64_t m_generation = 0;
    std::map<std::string, std::uint32_t> m_idsByName;
    std::map<std::uint32_t, ShaderLibraryEntry> m_entries;
};

/// The engine's shader hot-reload callback: reloads the whole process-wide
/// library whatever file changed.
void ReloadShadersOnChange(const std::string& changedPath);

}  // namespace kavo::app
