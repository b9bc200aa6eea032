# One CTest test per GoogleTest suite (see kavo_add_test_suites.cmake): a
# process start under the sanitizers costs about half a CPU-second, and the
# suite has over a thousand tests, most of them far cheaper than that.

set(KAVO_ADD_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/kavo_add_test_suites.cmake)

# kavo_discover_test_suites(<target> [PER_TEST <suite>...] [SHARED_PROCESS <filter>...]
#                           [WAITING <test>...])
# Suites after PER_TEST are registered test by test, except that the tests
# named together in one SHARED_PROCESS filter ("Suite.A:Suite.B": tests that
# share something started once through their fixture) are one CTest test
# of that name. Every test takes one slot of the "cpu" resource (see
# scripts/test.sh) except the CTest tests named after WAITING: those spend
# most of their time waiting on the clock (servers and clients playing in
# real time), so they run beside the others without holding a core's slot.
function(kavo_discover_test_suites target)
  cmake_parse_arguments(ARG "" "" "PER_TEST;SHARED_PROCESS;WAITING" ${ARGN})
  get_target_property(_launcher ${target} CROSSCOMPILING_EMULATOR)
  if(NOT _launcher)
    set(_launcher "")
  endif()
  set(_include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${_include} CONTENT
"set(KAVO_TEST_NAME [==[${target}]==])
set(KAVO_TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==])
set(KAVO_TEST_LAUNCHER [==[${_launcher}]==])
set(KAVO_TEST_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(KAVO_PER_TEST_SUITES [==[${ARG_PER_TEST}]==])
set(KAVO_SHARED_PROCESS_TESTS [==[${ARG_SHARED_PROCESS}]==])
set(KAVO_WAITING_TESTS [==[${ARG_WAITING}]==])
include([==[${KAVO_ADD_TEST_SUITES_SCRIPT}]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
endfunction()
