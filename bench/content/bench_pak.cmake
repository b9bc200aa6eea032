# OpenSSL's SHA-256 and raw LZ4 are the references bench_pak compares against.
find_package(OpenSSL REQUIRED)
target_link_libraries(${_name} PRIVATE OpenSSL::Crypto PkgConfig::LZ4)
