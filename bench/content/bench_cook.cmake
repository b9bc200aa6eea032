# The cook benchmark drives the texture cooker and compares with astcenc itself.
find_package(astcenc REQUIRED)
target_link_libraries(${_name} PRIVATE kavo_tools astcenc::astcenc kavo::stb)
