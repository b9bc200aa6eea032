# One static library per subsystem. Sources are every .cpp in the folder (and
# its private/ folders), so adding a concept never means editing a list.
set(KAVO_PCH_HEADERS
  <cstdint> <string> <string_view> <vector> <memory> <optional> <functional>
  <unordered_map> <fmt/format.h>)

function(kavo_add_library name dir)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    # A subsystem folder whose first sources have not landed yet.
    set(_srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_srcs} "")
  endif()
  add_library(${name} STATIC ${_srcs})
  kavo_use_engine_pch(${name})
endfunction()

# The libraries above kavo_core share one precompiled header, built once by a
# target of its own with only the definitions they all have: gcc refuses a
# header built with a definition the user lacks (kavo_core's own spdlog
# definitions, so kavo_core keeps its own header).
function(kavo_use_engine_pch name)
  if(name STREQUAL "kavo_core")
    target_precompile_headers(${name} PRIVATE ${KAVO_PCH_HEADERS})
    return()
  endif()
  if(NOT TARGET kavo_engine_pch)
    set(_src ${CMAKE_BINARY_DIR}/kavo_engine_pch.cpp)
    file(WRITE ${_src} "")
    add_library(kavo_engine_pch OBJECT ${_src})
    target_link_libraries(kavo_engine_pch PRIVATE fmt::fmt glm::glm)
    target_precompile_headers(kavo_engine_pch PRIVATE ${KAVO_PCH_HEADERS})
  endif()
  target_precompile_headers(${name} REUSE_FROM kavo_engine_pch)
endfunction()
