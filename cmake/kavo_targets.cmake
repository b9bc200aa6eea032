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

# Every engine library compiles with the same flags, so one precompiled header
# (kavo_core's, the first library made) serves them all.
function(kavo_use_engine_pch name)
  if(name STREQUAL "kavo_core")
    target_precompile_headers(${name} PRIVATE ${KAVO_PCH_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM kavo_core)
  endif()
endfunction()
