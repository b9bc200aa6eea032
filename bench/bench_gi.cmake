# The distance-field benchmarks use the renderer library's gather; no device.
target_link_libraries(${_name} PRIVATE kavo_rhi)
