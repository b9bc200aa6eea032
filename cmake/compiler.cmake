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
endif()

if(KAVO_FUZZ)
  # Coverage feedback and sanitizers in every library a fuzz target links.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
