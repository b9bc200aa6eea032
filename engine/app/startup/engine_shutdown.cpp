// Engine teardown: the reverse of start-up, one logged step per subsystem.
#include "engine/app/engine.h"
#include "engine/app/frame/input_feeder.h"
#include "engine/app/startup/shutdown_signal.h"
#include "engine/app/world/weather_system.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/event_bus.h"
#include "engine/core/memory/frame_allocator.h"
#include "engine/core/input/input_map.h"
#include "engine/core/input/input_system.h"
#include "engine/core/jobs/job_system.h"
#include "engine/core/memory/linear_allocator.h"
#include "engine/core/data/localization.h"
#include "engine/core/log.h"
#include "engine/core/data/string_table.h"
#include "engine/core/ecs/world.h"
#include "engine/diagnostics/crash_commands.h"
#include "engine/physics/physics_world.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::Shutdown() {
    Log(LogLevel::Info, "App", "Engine shutting down...");
    Log(LogLevel::Info, "App", "  Total ticks: {}  Total frames: {}", m_tickCount, m_frameCount);
    // A crash-report drain still running ends here; the reports it did not
    // post stay on disk for the next one.
    (void)diagnostics::StopCrashDrain();
    // Monitoring sees the engine as draining for the rest of the teardown.
    PublishStatusSnapshot(true);
    FlushTelemetryAtShutdown();

    if (m_gameModule) {
        m_gameModule->Shutdown();
        m_gameModule.reset();
    }

    StopNetwork();
    ShutdownScreens();
    ShutdownLua();

    ShutdownAudio();
    StopStreamableTextures();

    if (m_renderer) {
        m_renderer->Shutdown();  // logs "Renderer shut down"
        m_renderer.reset();
        core::FlushLog();
    }

    StopOnline();

    if (m_dlc) {
        m_dlc->Shutdown();
        m_dlc.reset();
        Log(LogLevel::Info, "App", "DLC mount manager shut down");
    }

    StopSequencePlayer();  // the player first: it points into the active cinematic

    if (m_stringTable) {
        core::Localization::Get().RemoveTable(m_stringTable.get());
        m_stringTable.reset();
        Log(LogLevel::Info, "App", "Localization shut down");
    }

    StopPhysics();

    m_world.reset();
    StopVFX();  // after the world, whose system refers to it
    StopDestruction();
    StopClothAndRope();
    Log(LogLevel::Info, "ECS", "ECS world destroyed");
    core::FlushLog();

    // The feeder closes the game controllers it opened, so it goes before SDL does.
    m_window.SetEventListener({});
    m_inputFeeder.reset();
    // The project's bindings leave the process-wide input stack with the engine.
    if (m_projectInputMap) {
        core::InputSystem::Get().RemoveMap(m_projectInputMap->name);
        m_projectInputMap.reset();
    }
    m_window.Destroy();
    Log(LogLevel::Info, "Core", "Window destroyed");
    core::FlushLog();

    core::JobSystem::Get().Stop();
    Log(LogLevel::Info, "Jobs", "Job system shut down");
    core::FlushLog();

    core::EventBus::Get().Clear();
    core::FrameAllocator::Get().reset();
    StopHealthEndpoint();

    Log(LogLevel::Info, "App", "Engine shutdown complete");
    SetShutdownComplete();
    core::ShutdownLogging();
    m_initialized = false;
}

}  // namespace kavo::app
