# The local online services, timed with the whole-file writes they make.
target_link_libraries(${_name} PRIVATE kavo_online)
