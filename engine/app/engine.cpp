#include "engine/app/engine.h"

#include <unistd.h>

#include "engine/app/build_info.h"
#include "engine/app/input_feeder.h"
#include "engine/app/touch_input_processor.h"
#include "engine/app/weather_system.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_graph.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/engine_version.h"
#include "engine/core/input/input_map.h"
#include "engine/core/platform/platform_time.h"
#include "engine/core/data/string_table.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/camera_manager.h"
#include "engine/physics/physics_world.h"
#include "engine/rhi/renderer.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/gui/gui.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {

Engine& Engine::Get() {
    static Engine engine;
    return engine;
}

Engine::Engine() = default;

// Members go in reverse declaration order; each owned subsystem releases
// what it still holds.
Engine::~Engine() = default;

HealthSnapshot Engine::BuildStatusSnapshot(bool final) {
    const double now = pal::GetTimeSeconds();
    HealthSnapshot snapshot;
    snapshot.version = std::string(core::GetEngineVersionString());
    snapshot.buildConfig = kBuildConfig;
    snapshot.platform = kPlatformName;
    snapshot.pid = static_cast<std::uint32_t>(::getpid());
    snapshot.headless = m_headless;
    snapshot.publishTime = now;
    snapshot.uptimeSec = m_startTime == 0.0 ? 0.0 : now - m_startTime;
    snapshot.draining = final || m_shutdownRequested;
    snapshot.frames = m_frameCount;
    snapshot.ticks = m_tickCount;
    snapshot.fixedDtSec = m_fixedDt;
    FillFrameStatistics(snapshot, m_healthWindow);
    m_healthWindow = {};
    m_lastSnapshotTime = now;
    snapshot.role = "none";
    snapshot.residentBytes = ReadResidentBytes();
    return snapshot;
}

}  // namespace kavo::app
