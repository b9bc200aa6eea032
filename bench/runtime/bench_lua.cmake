# The scripting library, and LuaJIT itself for the plain reference states.
target_link_libraries(${_name} PRIVATE kavo_scripting PkgConfig::LUAJIT)
