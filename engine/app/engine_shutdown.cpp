// Engine teardown: the reverse of start-up, one logged step per subsystem.
#include "engine/app/engine.h"
#include "engine/app/shutdown_signal.h"
#include "engine/core/localization.h"
#include "engine/core/log.h"
#include "engine/core/string_table.h"
#include "engine/core/world.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::Shutdown() {
    Log(LogLevel::Info, "App", "Engine shutting down...");
    Log(LogLevel::Info, "App", "  Total ticks: {}  Total frames: {}", m_tickCount, m_frameCount);

    // The game module goes first, while the world and the string table still exist for its
    // Shutdown to use.
    if (m_gameModule) {
        m_gameModule->Shutdown();
        m_gameModule.reset();
    }

    if (m_stringTable) {
        // Localization was given a raw pointer in StartLocalization, so the table is removed there
        // before it is freed.
        core::Localization::Get().RemoveTable(m_stringTable.get());
        m_stringTable.reset();
        Log(LogLevel::Info, "App", "Localization shut down");
    }

    m_world.reset();
    Log(LogLevel::Info, "ECS", "ECS world destroyed");
    core::FlushLog();

    Log(LogLevel::Info, "App", "Engine shutdown complete");
    SetShutdownComplete();
    // Closed after the last Log call, since every step above still reports through the logger.
    core::ShutdownLogging();
    m_initialized = false;
}

}  // namespace kavo::app
