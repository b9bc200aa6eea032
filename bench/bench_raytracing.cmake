# The TLAS benchmark needs the renderer and a Vulkan device with ray tracing
# (lavapipe offers one); it runs headless, without a window.
target_link_libraries(${_name} PRIVATE kavo_rhi)
