// The script host: the 26 callbacks through which Lua reaches the engine,
// built once at start-up and handed to the Lua side, which keeps its own copy
// until it shuts down. Each concern fills its own slots (engine_script_*.cpp);
// pause, full screen and quit are here.
#include "engine/app/engine.h"
#include "engine/scripting/lua_engine.h"
#include "engine/scripting/script_host.h"

namespace kavo::app {

scripting::ScriptHost Engine::MakeScriptHost() {
    scripting::ScriptHost host;
    FillScriptCameraSlots(host);
    FillScriptHudSlots(host);
    FillScriptWorldSlots(host);
    FillScriptValueSlots(host);
    FillScriptMenuSlots(host);
    host.quit = [this]() { RequestShutdown(); };
    host.setPaused = [this](bool paused) { m_paused = paused; };
    host.isPaused = [this]() { return m_paused; };
    host.setFullscreen = [this](bool on) {
        if (!m_headless) {
            m_window.SetFullscreen(on);
        }
    };
    host.isFullscreen = [this]() { return m_window.IsFullscreen(); };
    return host;
}

void Engine::InstallScriptHost() {
    if (!m_lua) {
        return;
    }
    scripting::SetScriptHost(MakeScriptHost());
}

}  // namespace kavo::app
