# clang (the fuzz build) has no "local" form of the shadow warning.
add_compile_options(
  -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wno-missing-field-initializers
)
# Clip space runs from zero to one in depth everywhere; every file must agree.
add_compile_definitions(GLM_FORCE_DEPTH_ZERO_TO_ONE)
# Keep the repository root as the include root: includes are full paths.
include_directories(${CMAKE_SOURCE_DIR})

if(KAVO_SANITIZE)
  # -O1 keeps sanitized tests quick without hiding stack traces.
  add_compile_options(-O1)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Sanitizer reports need functions and file:line, which line tables give;
  # full debug information (types, locals) doubles the objects, the compile
  # and the link, and is asked for with KAVO_FULL_DEBUG_INFO when debugging.
  option(KAVO_FULL_DEBUG_INFO "Full debug information in the sanitizer build (default: line tables only)" OFF)
  if(NOT KAVO_FULL_DEBUG_INFO)
    add_compile_options(-g1)
  endif()
  # The sanitizers' check records hold about a million pointers per test
  # program; as a position-independent executable each start relocated them
  # all, and the suite starts its programs over a thousand times.
  add_compile_options(-fno-pie)
  add_link_options(-no-pie)
endif()

# lld links the large test programs in a fraction of the system linker's time
# and memory.
find_program(KAVO_LLD ld.lld)
if(KAVO_LLD AND NOT KAVO_FUZZ)
  add_link_options(-fuse-ld=lld)
endif()

if(KAVO_FUZZ)
  # Coverage feedback and sanitizers in every library a fuzz target links.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
