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
  target_precompile_headers(${name} PRIVATE ${KAVO_PCH_HEADERS})
endfunction()
