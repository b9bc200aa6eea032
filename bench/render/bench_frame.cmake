# The frame benchmark needs the renderer, an SDL window and, without a
# display, the tests' Xvfb launcher (compiled in: the release tree has no
# test libraries).
find_package(X11 REQUIRED)
target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/xvfb_display.cpp)
target_link_libraries(${_name} PRIVATE kavo_rhi SDL2::SDL2 X11::X11)

# The full-screen copy every pass is held against, as a SPIR-V word list the
# benchmark includes.
set(_copy_dir ${CMAKE_CURRENT_BINARY_DIR}/frame_copy_reference)
file(MAKE_DIRECTORY ${_copy_dir})
set(_copy_words ${_copy_dir}/frame_copy_reference.inc)
add_custom_command(
  OUTPUT ${_copy_words}
  COMMAND ${KAVO_GLSLC} --target-env=vulkan1.3 -O -mfmt=num -o ${_copy_words}
          ${CMAKE_CURRENT_LIST_DIR}/frame_copy_reference.frag
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/frame_copy_reference.frag
  COMMENT "GLSL frame_copy_reference.frag (benchmark reference)"
  VERBATIM)
target_sources(${_name} PRIVATE ${_copy_words})
target_include_directories(${_name} PRIVATE ${_copy_dir})
