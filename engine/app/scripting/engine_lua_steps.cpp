// The engine's Lua steps: the scripting engine and its script systems at
// start-up, and the scripts' stop before audio goes at shutdown.
#include "engine/app/engine.h"
#include "engine/audio/audio_engine.h"
#include "engine/core/ecs/world.h"
#include "engine/core/input/input_system.h"
#include "engine/core/log.h"
#include "engine/physics/physics_world.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/script_system.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::StartLua() {
    m_lua = std::make_unique<scripting::LuaEngine>();
    if (!m_lua->Initialize()) {
        Log(LogLevel::Error, "App", "Lua scripting failed to initialize: {}", m_lua->GetLastError());
        m_lua.reset();
        return;
    }
    m_lua->SetWorld(m_world.get());
    m_lua->SetPhysicsWorld(m_physics.get());
    m_lua->SetInput(&core::InputSystem::Get());
    m_lua->SetAudioEngine(m_audio.get());
    // Before the script systems, so no script ever runs without its host.
    InstallScriptHost();
    scripting::script_system::Register(*m_world, *m_lua);
}

void Engine::ShutdownLua() {
    if (!m_lua) {
        return;
    }
    // Scripts see their entities, bodies and sounds one last time, so this
    // runs before audio, physics and the world go.
    scripting::script_system::StopAllScripts();
    m_lua->Shutdown();
    m_lua.reset();
}

}  // namespace kavo::app
