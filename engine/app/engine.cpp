/*
 * Defines the process-wide engine instance and the constructor and destructor of its class. The
 * class header only forward-declares many of the types it owns through unique_ptr, and deleting
 * those objects needs their complete types. The includes here supply them, so a newly owned
 * subsystem needs its header in this list too.
 */
#include "engine/app/engine.h"

#include "engine/app/frame/input_feeder.h"
#include "engine/app/streaming/streamable_texture_table.h"
#include "engine/app/frame/touch_input_processor.h"
#include "engine/app/world/weather_system.h"
#include "engine/app/streaming/world_streaming_subsystem.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/audio_graph.h"
#include "engine/audio/audio_mixer.h"
#include "engine/core/files/dlc_mount_manager.h"
#include "engine/core/input/input_map.h"
#include "engine/core/data/string_table.h"
#include "engine/core/ecs/world.h"
#include "engine/diagnostics/health_endpoint.h"
#include "engine/editor/visual_script_runtime.h"
#include "engine/gameplay/camera_manager.h"
#include "engine/gameplay/sequence_player.h"
#include "engine/gameplay/shatter_destructible_manager.h"
#include "engine/net/network_manager.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/replication/rpc_manager.h"
#include "engine/physics/cloth/cloth_system.h"
#include "engine/physics/fracture/fracture_manager.h"
#include "engine/physics/physics_world.h"
#include "engine/rhi/particles/decals/decal_manager.h"
#include "engine/rhi/particles/particle_force_manager.h"
#include "engine/rhi/particles/particle_manager.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/physics/cloth/rope_system.h"
#include "engine/rhi/renderer.h"
#include "engine/scripting/lua_engine.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/gui/gui.h"
#include "engine/ui/screens/screen_manager.h"

namespace kavo::app {

Engine& Engine::Get() {
    // Statics whose construction finishes after this one's are destroyed before it, so the
    // engine's teardown must not depend on them.
    static Engine engine;
    return engine;
}

// Defined here because a constructor must also be able to destroy the members already built if a
// later one throws.
Engine::Engine() = default;

// Members go in reverse declaration order; each owned subsystem releases
// what it still holds.
Engine::~Engine() = default;

}  // namespace kavo::app
