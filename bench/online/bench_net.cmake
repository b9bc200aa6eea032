# ENet's reliable channel is the reference bench_net compares against; the
# engine's network layer is what it measures.
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
target_link_libraries(${_name} PRIVATE kavo_net PkgConfig::ENET)
