# libFuzzer targets for the cooked texture and model readers; included from
# this folder's CMakeLists.txt, built and run by scripts/fuzz.sh like the pak
# targets. The readers' own sources are compiled into each target (with
# coverage feedback and sanitizers) rather than linking their libraries: the
# rest of the RHI library needs a newer clang than the fuzz build uses.
set(_kavo_fuzz_flags -fsanitize=fuzzer,address,undefined)
set(_kavo_engine ${CMAKE_SOURCE_DIR}/engine)
add_executable(fuzz_dds_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_dds_reader.cpp
  ${_kavo_engine}/rhi/formats/dds_reader.cpp ${_kavo_engine}/rhi/formats/block_format.cpp)
add_executable(fuzz_ktx2_reader ${CMAKE_CURRENT_LIST_DIR}/fuzz_ktx2_reader.cpp
  ${_kavo_engine}/rhi/formats/ktx2_reader.cpp ${_kavo_engine}/rhi/formats/block_format.cpp)
add_executable(fuzz_kmsh ${CMAKE_CURRENT_LIST_DIR}/fuzz_kmsh.cpp ${_kavo_engine}/scene/kmsh_format.cpp)
foreach(_name fuzz_dds_reader fuzz_ktx2_reader fuzz_kmsh)
  target_link_libraries(${_name} PRIVATE kavo_core)
  target_compile_options(${_name} PRIVATE ${_kavo_fuzz_flags})
  target_link_options(${_name} PRIVATE ${_kavo_fuzz_flags})
endforeach()
