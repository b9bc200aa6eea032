# A bare cpp-httplib client is the reference bench_online compares against;
# the online request layer is what it measures. The bench serves the answer
# itself with cpp-httplib's server.
target_link_libraries(${_name} PRIVATE kavo_online PkgConfig::HTTPLIB)
