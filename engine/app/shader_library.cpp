/*
 * Keeps a table of GLSL sources and recompiles them on request into SPIR-V. Adding a shader only
 * records its path and stage, so an entry has no SPIR-V until a reload compiles it. Each reload
 * swaps in the results that compiled and then moves the generation counter, by which readers
 * notice new words. The tables carry no lock, so adding, reloading and reading must stay on one
 * thread.
 */
#include "engine/app/shader_library.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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
    // A known name keeps its id: adding "a.vert", "b.frag" and "a.vert" again returns 1, 2 and 1,
    // and the next new name gets 3.
    auto [it, added] = m_idsByName.try_emplace(name, m_nextId);
    if (added) {
        ++m_nextId;
    }
    // Creates the entry for a new id; an existing one keeps its old SPIR-V until a reload
    // succeeds.
    ShaderLibraryEntry& entry = m_entries[it->second];
    entry.name = name;
    entry.sourcePath = sourcePath;
    entry.stage = static_cast<std::uint32_t>(stage);
    return it->second;
}

std::size_t ShaderLibrary::AddShadersFromFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    static const std::pair<const char*, rhi::ShaderStage> kStages[] = {{".vert", rhi::ShaderStage::Vertex},
                                                                       {".frag", rhi::ShaderStage::Fragment},
                                                                       {".comp", rhi::ShaderStage::Compute},
                                                                       {".mesh", rhi::ShaderStage::Mesh},
                                                                       {".task", rhi::ShaderStage::Task}};
    std::vector<std::pair<std::string, rhi::ShaderStage>> found;
    std::error_code error;
    // With the error code nothing here throws for an unreadable folder; a failure midway ends the
    // walk but keeps the files already found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error)) {
            continue;
        }
        // Only the last suffix counts: "sky.vert" matches, "sky.vert.glsl" does not.
        const std::string extension = it->path().extension().string();
        for (const auto& [suffix, stage] : kStages) {
            if (extension == suffix) {
                found.emplace_back(it->path().filename().string(), stage);
            }
        }
    }
    // Directory order is unspecified; sorting makes new ids follow name order.
    std::sort(found.begin(), found.end());
    for (const auto& [name, stage] : found) {
        AddShader(name, (fs::path(folder) / name).string(), stage);
    }
    return found.size();
}

const ShaderLibraryEntry* ShaderLibrary::Find(std::uint32_t id) const {
    const auto it = m_entries.find(id);
    // Map nodes do not move, so the pointer survives later additions, but a reload rewrites the
    // entry behind it.
    return it == m_entries.end() ? nullptr : &it->second;
}

void ShaderLibrary::ReloadAll() {
    bool replaced = false;
    Log(LogLevel::Info, "RHI", "ShaderLibrary: reloading all {} shaders...", m_entries.size());
    for (auto& [id, entry] : m_entries) {
        const std::optional<std::string> source = pal::ReadFile(entry.sourcePath);
        if (!source) {
            Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to reload '{}' from '{}'", entry.name,
                entry.sourcePath);
            continue;
        }
        // Named by its path (messages, include folder) and optimised as the
        // build compiles the shaders it embeds, so an unchanged file gives
        // the words the renderer already uses.
        rhi::GlslCompileOptions options;
        options.sourcePath = entry.sourcePath;
        options.optimize = true;
        rhi::ShaderCompileResult result =
            rhi::CompileGLSL(*source, static_cast<rhi::ShaderStage>(entry.stage), options);
        // Nothing in the entry has changed yet, so skipping here leaves the previous result whole.
        if (result.spirv.empty()) {
            Log(LogLevel::Warning, "RHI", "ShaderLibrary: failed to recompile '{}'", entry.name);
            continue;
        }
        entry.spirv = std::move(result.spirv);
        entry.stage = result.stage;
        entry.entryPoint = std::move(result.entryPoint);
        // Built from the stage assigned just above, so it must follow that line.
        entry.info = std::make_unique<rhi::CompiledShaderInfo>(entry.stage);
        replaced = true;
        Log(LogLevel::Info, "RHI", "ShaderLibrary: reloaded '{}'", entry.name);
    }
    // Three replaced shaders still add one; a pass that replaced none adds nothing.
    m_generation += replaced ? 1 : 0;
    Log(LogLevel::Info, "RHI", "ShaderLibrary: reload complete");
}

void ReloadShadersOnChange(const std::string& /*changedPath*/) {
    ShaderLibrary::Get().ReloadAll();
    Log(LogLevel::Info, "Rendering", "Shaders reloaded via hot-reload");
}

}  // namespace kavo::app
