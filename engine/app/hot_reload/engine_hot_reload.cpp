// Shader hot reload: the watch on the engine's shader sources at start-up
// and the poll at the end of every frame, which queues the recompile of the
// shaders built from a changed file and hands those the compile thread has
// finished to the renderer.
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/app/engine.h"
#include "engine/app/hot_reload/shader_library.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"
#include "engine/tools/hot_reload_system.h"

namespace kavo::app {

namespace {
// Relative to the working directory: a developer runs the engine from the
// repository root.
constexpr const char* kShaderSourceDir = "engine/rhi/private/vulkan/shaders";
}  // namespace

void Engine::StartShaderHotReload() {
    if (m_headless) {
        return;
    }
    // A packaged game ships the compiled shaders only: nothing to watch.
    std::error_code error;
    if (!std::filesystem::is_directory(kShaderSourceDir, error)) {
        core::Log(core::LogLevel::Info, "App", "Hot-reload: no shader sources at '{}'; shader hot reload is off",
                  kShaderSourceDir);
        return;
    }
    const std::size_t shaders = ShaderLibrary::Get().AddShadersFromFolder(kShaderSourceDir);
    core::Log(core::LogLevel::Info, "App", "Hot-reload: {} shaders registered from '{}'", shaders, kShaderSourceDir);
    asset::HotReloadSystem::Get().WatchDirectory(kShaderSourceDir, {".vert", ".frag", ".glsl", ".comp"},
                                                 &ReloadShadersOnChange);
    core::Log(core::LogLevel::Info, "App", "Hot-reload system initialized");
}

void Engine::PollHotReload() {
    asset::HotReloadSystem::Get().Poll();
    HandReloadedShadersToRenderer();
}

void Engine::HandReloadedShadersToRenderer() {
    ShaderLibrary& library = ShaderLibrary::Get();
    // The compile thread's finished passes; a pass still compiling is picked
    // up by a later frame, so the frame never waits for the compiler.
    const std::vector<std::uint32_t> replaced = library.CollectReloads();
    if (!m_renderer) {
        return;
    }
    // The renderer keeps only code that differs from what it uses, so a
    // shader that compiled to the same words rebuilds nothing.
    for (const std::uint32_t id : replaced) {
        const ShaderLibraryEntry* entry = library.Find(id);
        if (entry == nullptr || entry->spirv.empty() || entry->spirv.size() % sizeof(std::uint32_t) != 0) {
            continue;
        }
        std::vector<std::uint32_t> words(entry->spirv.size() / sizeof(std::uint32_t));
        std::memcpy(words.data(), entry->spirv.data(), entry->spirv.size());
        if (m_renderer->QueueShaderCode(entry->name, std::move(words))) {
            core::Log(core::LogLevel::Info, "App",
                      "Hot-reload: '{}' changed; its pipelines are rebuilt at the next frame", entry->name);
        }
    }
}

}  // namespace kavo::app
