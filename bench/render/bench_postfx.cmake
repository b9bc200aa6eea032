# The post-processing benchmark needs the renderer, an SDL window and, without a
# display, the tests' Xvfb launcher (compiled in: the release tree has no
# test libraries).
find_package(X11 REQUIRED)
target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/xvfb_display.cpp)
target_link_libraries(${_name} PRIVATE kavo_rhi SDL2::SDL2 X11::X11)

# The composite's reference: the same shader source with the screen-space
# effects, insets and debug views compiled out, as a SPIR-V word list the
# benchmark includes (both output variants: the swap chain picks one).
set(_composite_shaders ${CMAKE_SOURCE_DIR}/engine/rhi/private/vulkan/shaders/post)
set(_reference_dir ${CMAKE_CURRENT_BINARY_DIR}/composite_reference)
file(MAKE_DIRECTORY ${_reference_dir})
set(_reference_words)
foreach(_variant composite composite_srgb)
  set(_words ${_reference_dir}/${_variant}_reference.inc)
  add_custom_command(
    OUTPUT ${_words}
    COMMAND ${KAVO_GLSLC} --target-env=vulkan1.3 -O -DKAVO_COMPOSITE_EFFECTS=0 -mfmt=num
            -MD -MF ${_words}.d -MT ${_words} -o ${_words} ${_composite_shaders}/${_variant}.frag
    DEPENDS ${_composite_shaders}/${_variant}.frag
    DEPFILE ${_words}.d
    COMMENT "GLSL ${_variant}.frag without its effects (benchmark reference)"
    VERBATIM)
  list(APPEND _reference_words ${_words})
endforeach()
target_sources(${_name} PRIVATE ${_reference_words})
target_include_directories(${_name} PRIVATE ${_reference_dir})
