# The VFX runtime lives in the render library (its CPU half needs no device).
target_link_libraries(${_name} PRIVATE kavo_rhi)
