# Unity batches: most of a unit's compile time is spent parsing the same
# headers (the renderer, Vulkan, glm, fmt, GoogleTest) again, so each target
# compiles its sources eight to a unit. Turn it off (-DKAVO_UNITY_BUILD=OFF)
# when editing one file over and over: a change then recompiles its batch.
#
# The batches are written here rather than by CMake's UNITY_BUILD, whose
# files include each source by its absolute path: __FILE__ (in every
# GoogleTest assertion) would then carry the checkout's path, and ccache
# would miss in a fresh clone anywhere else. These include each source by its
# path under the source root, found through the -I that ccache makes relative.
option(KAVO_UNITY_BUILD "Compile each target's sources in batches of eight" ON)
set(KAVO_UNITY_BATCH_SIZE 8)

# Sources compiled on their own: each defines a file-local name (a constant,
# a helper, a fixture) that another source of its target defines too, which
# a shared unit would see twice.
set(KAVO_UNITY_SOLO_SOURCES
  engine/rhi/private/pathtracer/renderer_path_tracer_material_commands.cpp
  engine/ui/screens/hud/hud_minimap.cpp
  engine/ui/screens/inventory_screen.cpp
  engine/ui/screens/menu_screen.cpp
  engine/ui/screens/save_load_screen.cpp
  projects/OrlithHold/Source/presentation/scenery.cpp
  projects/OrlithHold/Source/rules/match.cpp
  tests/app/commands/engine_renderer_commands_test.cpp
  tests/app/commands/engine_save_commands_test.cpp
  tests/app/engine_models_test.cpp
  tests/app/hot_reload/engine_hot_reload_test.cpp
  tests/app/render_test/engine_render_test_fog_test.cpp
  tests/app/render_test/engine_render_test_regions_test.cpp
  tests/app/render_test/engine_render_test_test.cpp
  tests/app/scripting/engine_script_host_test.cpp
  tests/app/scripting/engine_script_run_test.cpp
  tests/app/scripting/engine_script_screens_test.cpp
  tests/app/startup/engine_physics_startup_test.cpp
  tests/app/startup/engine_project_test.cpp
  tests/app/streaming/engine_streaming_window_test.cpp
  tests/app/world/engine_vfx_steps_test.cpp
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
  tests/net/transport/udp_socket_test.cpp
  tests/online/http/http_achievements_service_test.cpp
  tests/online/http/http_cloud_save_service_test.cpp
  tests/online/http/http_identity_service_test.cpp
  tests/online/http/http_leaderboards_service_test.cpp
  tests/online/http/http_online_provider_test.cpp
  tests/online/local_stub/local_stub_achievements_service_test.cpp
  tests/online/local_stub/local_stub_cloud_save_service_test.cpp
  tests/online/local_stub/local_stub_leaderboards_service_test.cpp
  tests/online/local_stub/local_stub_session_service_test.cpp
  tests/physics/bodies/body_interface_finite_test.cpp
  tests/physics/character/character_virtual_test.cpp
  tests/physics/bodies/physics_contact_listener_test.cpp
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
  tests/rhi/particles/vfx/vfx_manager_test.cpp
  tests/rhi/particles/vfx/vfx_system_instance_test.cpp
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

# The PNG encoder compiles stb's writer file-locally with its own deflate:
# after a neighbour's include of the same header it would get declarations
# only.
list(APPEND KAVO_UNITY_SOLO_SOURCES engine/core/image/png_encoder.cpp)

# One target's sources, in their order, eight to a generated unit; the
# sources themselves stay in the target, marked as not compiled.
function(kavo_batch_target target)
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  get_target_property(_bin ${target} BINARY_DIR)
  set(_batched "")
  set(_units "")
  set(_content "")
  set(_count 0)
  set(_index 0)
  foreach(_src IN LISTS _srcs)
    if(NOT IS_ABSOLUTE "${_src}")
      set(_src "${_dir}/${_src}")
    endif()
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR} ${_src})
    string(FIND "${_src}" "${CMAKE_BINARY_DIR}/" _in_build)
    if(NOT _src MATCHES "\\.cpp$" OR _rel MATCHES "^\\.\\." OR _in_build EQUAL 0
       OR _rel IN_LIST KAVO_UNITY_SOLO_SOURCES)
      continue()
    endif()
    # A source with flags of its own compiles with them, alone.
    set(_own "")
    foreach(_property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS)
      get_source_file_property(_value ${_src} DIRECTORY ${_dir} ${_property})
      if(_value)
        set(_own ${_property})
      endif()
    endforeach()
    if(_own)
      continue()
    endif()
    string(APPEND _content "#include \"${_rel}\"\n")
    list(APPEND _batched ${_src})
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL KAVO_UNITY_BATCH_SIZE)
      set(_unit ${_bin}/CMakeFiles/${target}.dir/batches/batch_${_index}.cpp)
      file(CONFIGURE OUTPUT ${_unit} CONTENT "${_content}" @ONLY)
      list(APPEND _units ${_unit})
      math(EXPR _index "${_index} + 1")
      set(_content "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    set(_unit ${_bin}/CMakeFiles/${target}.dir/batches/batch_${_index}.cpp)
    file(CONFIGURE OUTPUT ${_unit} CONTENT "${_content}" @ONLY)
    list(APPEND _units ${_unit})
  endif()
  list(LENGTH _batched _n)
  if(_n LESS 2)
    return()  # nothing shared to gain
  endif()
  set_source_files_properties(${_batched} DIRECTORY ${_dir} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${_units})
endfunction()

# Every library and program of the tree but the benchmarks (a file each,
# some with the tests' Xvfb launcher, whose Xlib names clash with the
# engine's in a shared unit) and the precompiled-header holders; called once,
# after all of them exist.
function(kavo_apply_unity_batches)
  if(NOT KAVO_UNITY_BUILD)
    return()
  endif()
  set(_dirs ${CMAKE_SOURCE_DIR})
  while(_dirs)
    list(POP_FRONT _dirs _dir)
    get_property(_subs DIRECTORY ${_dir} PROPERTY SUBDIRECTORIES)
    list(APPEND _dirs ${_subs})
    if(_dir STREQUAL "${CMAKE_SOURCE_DIR}/bench")
      continue()
    endif()
    get_property(_targets DIRECTORY ${_dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(_t IN LISTS _targets)
      get_target_property(_type ${_t} TYPE)
      if(_type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" AND NOT _t MATCHES "_pch$")
        kavo_batch_target(${_t})
      endif()
    endforeach()
  endwhile()
endfunction()
