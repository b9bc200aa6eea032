# The feedback decoder lives in the render library (it needs no device).
target_link_libraries(${_name} PRIVATE kavo_rhi)
