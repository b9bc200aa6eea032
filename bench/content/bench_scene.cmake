# Scene files are read and linked by the scene library.
target_link_libraries(${_name} PRIVATE kavo_scene)
