# The VFX runtime lives in the render library (its CPU half needs no device).
# The VFX draw benchmark needs a renderer, an SDL window and, without a
# display, the tests' Xvfb launcher (compiled in: the release tree has no
# test libraries).
find_package(X11 REQUIRED)
target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/xvfb_display.cpp)
target_link_libraries(${_name} PRIVATE kavo_rhi SDL2::SDL2 X11::X11)
