# The cloth benchmark runs the physics library's cloth simulation.
target_link_libraries(${_name} PRIVATE kavo_physics)
