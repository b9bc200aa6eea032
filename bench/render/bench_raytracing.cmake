# The TLAS benchmarks need the renderer and a Vulkan device with ray tracing
# (lavapipe offers one); the zone benchmark also opens a window, so it needs
# SDL and, without a display, the tests' Xvfb launcher (compiled in: the
# release tree has no test libraries).
find_package(X11 REQUIRED)
target_sources(${_name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/common/xvfb_display.cpp)
target_link_libraries(${_name} PRIVATE kavo_rhi SDL2::SDL2 X11::X11)
