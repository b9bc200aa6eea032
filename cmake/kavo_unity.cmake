# Unity batches: most of a unit's compile time is spent parsing the same
# headers (the renderer, Vulkan, glm, fmt, GoogleTest) again, so each target
# compiles its sources eight to a unit. Turn it off (-DKAVO_UNITY_BUILD=OFF)
# when editing one file over and over: a change then recompiles its batch.
option(KAVO_UNITY_BUILD "Compile each target's sources in batches of eight" ON)
if(KAVO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)
endif()

# Sources compiled on their own: each defines a file-local name (a constant,
# a helper, a fixture) that another source of its target defines too, which
# a shared unit would see twice.
set(KAVO_UNITY_SOLO_SOURCES
  engine/ui/screens/hud/hud_minimap.cpp
  engine/ui/screens/inventory_screen.cpp
  engine/ui/screens/menu_screen.cpp
  engine/ui/screens/save_load_screen.cpp
  projects/OrlithHold/Source/presentation/scenery.cpp
  projects/OrlithHold/Source/rules/match.cpp
  tests/app/engine_hot_reload_test.cpp
  tests/app/engine_models_test.cpp
  tests/app/engine_physics_startup_test.cpp
  tests/app/engine_project_test.cpp
  tests/app/engine_render_test_fog_test.cpp
  tests/app/engine_render_test_regions_test.cpp
  tests/app/engine_render_test_test.cpp
  tests/app/engine_renderer_commands_test.cpp
  tests/app/engine_save_commands_test.cpp
  tests/app/engine_script_host_test.cpp
  tests/app/engine_script_run_test.cpp
  tests/app/engine_script_screens_test.cpp
  tests/app/engine_streaming_window_test.cpp
  tests/app/engine_vfx_steps_test.cpp
  tests/core/command_line_test.cpp
  tests/core/components/gameplay_components_test.cpp
  tests/core/components/identity_components_test.cpp
  tests/core/components/physics_components_test.cpp
  tests/core/components/render_components_test.cpp
  tests/core/console/cvar_registry_test.cpp
  tests/core/files/pak_writer_test.cpp
  tests/core/files/vfs_test.cpp
  tests/gameplay/door_pickup_interaction_test.cpp
  tests/net/network_system_test.cpp
  tests/net/udp_socket_test.cpp
  tests/online/http_achievements_service_test.cpp
  tests/online/http_cloud_save_service_test.cpp
  tests/online/http_identity_service_test.cpp
  tests/online/http_leaderboards_service_test.cpp
  tests/online/http_online_provider_test.cpp
  tests/online/local_stub_achievements_service_test.cpp
  tests/online/local_stub_cloud_save_service_test.cpp
  tests/online/local_stub_leaderboards_service_test.cpp
  tests/online/local_stub_session_service_test.cpp
  tests/physics/body_interface_finite_test.cpp
  tests/physics/character_virtual_test.cpp
  tests/physics/physics_contact_listener_test.cpp
  tests/physics/physics_ecs_systems_test.cpp
  tests/physics/physics_world_test.cpp
  tests/projects/OrlithHold/Source/frontend/front_end_window_test.cpp
  tests/projects/OrlithHold/Source/module/orlith_hold_client_end_test.cpp
  tests/projects/OrlithHold/Source/module/orlith_hold_process_test.cpp
  tests/projects/OrlithHold/Source/module/orlith_hold_sounds_test.cpp
  tests/projects/OrlithHold/Source/module/orlith_hold_window_test.cpp
  tests/projects/OrlithHold/Source/presentation/game_models_test.cpp
  tests/projects/OrlithHold/Source/presentation/game_sounds_test.cpp
  tests/projects/OrlithHold/Source/rules/match_test.cpp
  tests/projects/OrlithHold/Source/rules/unit_movement_test.cpp
  tests/projects/OrlithHold/Source/session/client_session_test.cpp
  tests/projects/OrlithHold/Source/session/server_session_test.cpp
  tests/rhi/formats/ktx2_reader_test.cpp
  tests/rhi/meshlets/meshlet_resolve_test.cpp
  tests/rhi/meshlets/renderer_meshlets_test.cpp
  tests/rhi/particles/decal_draw_test.cpp
  tests/rhi/particles/renderer_gpu_particles_test.cpp
  tests/rhi/particles/vfx_draw_test.cpp
  tests/rhi/particles/vfx_manager_test.cpp
  tests/rhi/particles/vfx_system_instance_test.cpp
  tests/rhi/pathtracer/env_cdf_shader_test.cpp
  tests/rhi/pathtracer/path_tracer_lights_gpu_test.cpp
  tests/rhi/pointcloud/renderer_point_cloud_test.cpp
  tests/rhi/raytracing/rt_gi_gpu_test.cpp
  tests/rhi/raytracing/rt_reflections_gpu_test.cpp
  tests/rhi/raytracing/rt_visibility_gpu_test.cpp
  tests/rhi/renderer_ui_test.cpp
  tests/rhi/shadows/renderer_vsm_pass_test.cpp
  tests/rhi/shadows/shadow_casters_test.cpp
  tests/rhi/shadows/spot_point_shadow_pass_test.cpp
  tests/rhi/shadows/spot_point_shadow_picture_test.cpp
  tests/rhi/shadows/sun_shadow_picture_test.cpp
  tests/rhi/shadows/virtual_shadow_residency_test.cpp
  tests/rhi/shadows/vsm_caster_draw_test.cpp
)

# The test online backend keeps types of its file-local namespace in a member
# struct, which gcc flags once the file is not the unit's main file.
list(APPEND KAVO_UNITY_SOLO_SOURCES tests/common/test_online_backend.cpp)

# The process entry (SDL_main) stays a unit of its own: in a batch it would
# be linked into every test program that uses a neighbour of it, and it needs
# the game modules only the executable carries.
list(APPEND KAVO_UNITY_SOLO_SOURCES engine/app/entry_point.cpp)

# Source properties belong to the folder that made the target, so the list
# is applied in every folder of the tree (called once, after all of them).
function(kavo_apply_unity_solo_sources)
  set(_dirs ${CMAKE_SOURCE_DIR})
  set(_all "")
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    list(APPEND _all ${_dir})
    get_property(_subs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subs})
  endwhile()
  list(TRANSFORM KAVO_UNITY_SOLO_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE _files)
  set_source_files_properties(${_files} DIRECTORY ${_all} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
