// Shader hot reload: the watch on the engine's shader sources at start-up
// and the poll at the end of every frame.
#include "engine/app/engine.h"
#include "engine/app/shader_library.h"
#include "engine/core/log.h"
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
    asset::HotReloadSystem::Get().WatchDirectory(kShaderSourceDir, {".vert", ".frag", ".glsl", ".comp"},
                                                 &ReloadShadersOnChange);
    core::Log(core::LogLevel::Info, "App", "Hot-reload system initialized");
}

void Engine::PollHotReload() {
    asset::HotReloadSystem::Get().Poll();
}

}  // namespace kavo::app
