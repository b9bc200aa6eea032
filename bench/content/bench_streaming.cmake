# The world-streaming tick lives in the application layer; its grid,
# residency and cache in the scene library, the streamer in the RHI.
target_link_libraries(${_name} PRIVATE kavo_app)
