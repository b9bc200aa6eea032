# Run by ctest (through a test include file) before it runs any test: lists
# the tests of one GoogleTest executable and registers one CTest test per
# suite, so the suite's tests share one process start. Suites named in
# KAVO_PER_TEST_SUITES (long ones: whole engine runs in a window) are
# registered test by test instead, so no single CTest test grows long; the
# tests named together in one KAVO_SHARED_PROCESS_TESTS filter
# ("Suite.A:Suite.B") are one CTest test named by the filter. Each test but
# those named in KAVO_WAITING_TESTS asks for one slot of the "cpu" resource;
# ctest hands out slots only when given a resource file (scripts/test.sh
# writes one with a slot per core) and otherwise runs them as -j says.
#
# Expects KAVO_TEST_EXECUTABLE, KAVO_TEST_LAUNCHER (a list run in front of
# the executable), KAVO_TEST_NAME, KAVO_TEST_WORKDIR, KAVO_PER_TEST_SUITES,
# KAVO_SHARED_PROCESS_TESTS and KAVO_WAITING_TESTS.

if(NOT EXISTS "${KAVO_TEST_EXECUTABLE}")
  add_test(${KAVO_TEST_NAME}_NOT_BUILT ${KAVO_TEST_EXECUTABLE}_NOT_BUILT)
  return()
endif()

execute_process(
  COMMAND ${KAVO_TEST_LAUNCHER} "${KAVO_TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${KAVO_TEST_WORKDIR}"
  TIMEOUT 120
  OUTPUT_VARIABLE _listing
  ERROR_VARIABLE _listing_err
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  # A test the run reports as failed, with the reason, instead of a suite
  # that silently has no tests.
  add_test(${KAVO_TEST_NAME}_LISTING_FAILED ${CMAKE_COMMAND} -E false)
  message(WARNING "${KAVO_TEST_EXECUTABLE} --gtest_list_tests failed (${_result}):\n${_listing}${_listing_err}")
  return()
endif()

# The listing: a suite line ("Suite." with an optional "  # TypeParam = ..."),
# then its tests indented by two spaces (with an optional "  # GetParam() = ...").
string(REPLACE ";" "\\;" _listing "${_listing}")
string(REPLACE "\n" ";" _lines "${_listing}")
# A core's slot for every test that keeps one busy.
macro(_kavo_claim_core _test_name)
  list(FIND KAVO_WAITING_TESTS "${_test_name}" _waiting)
  if(_waiting EQUAL -1)
    set_tests_properties("${_test_name}" PROPERTIES RESOURCE_GROUPS "cpu:1")
  endif()
endmacro()

set(_suite "")
set(_suites "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
  elseif(_line MATCHES "^  ([^ ]+)" AND NOT _suite STREQUAL "")
    list(APPEND _tests_${_suite} "${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(_suite IN LISTS _suites)
  # list(FIND), not IN_LIST: ctest reads this file with no policies set.
  list(FIND KAVO_PER_TEST_SUITES "${_suite}" _per_test)
  if(_per_test GREATER -1)
    # Tests named in a shared-process filter run together, under the
    # filter's name, once (with the first of them).
    set(_names "")
    foreach(_test IN LISTS _tests_${_suite})
      set(_name "${_suite}.${_test}")
      foreach(_group IN LISTS KAVO_SHARED_PROCESS_TESTS)
        string(REPLACE ":" ";" _members "${_group}")
        list(FIND _members "${_name}" _member)
        if(_member GREATER -1)
          set(_name "${_group}")
          break()
        endif()
      endforeach()
      list(FIND _names "${_name}" _seen)
      if(_seen EQUAL -1)
        list(APPEND _names "${_name}")
      endif()
    endforeach()
    foreach(_name IN LISTS _names)
      add_test("${_name}" ${KAVO_TEST_LAUNCHER} "${KAVO_TEST_EXECUTABLE}" "--gtest_filter=${_name}")
      # A first run has no timings yet: the cost makes ctest start these
      # long tests first, so none of them is left running alone at the end.
      set_tests_properties("${_name}" PROPERTIES
        WORKING_DIRECTORY "${KAVO_TEST_WORKDIR}"
        SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
        COST 100)
      _kavo_claim_core("${_name}")
    endforeach()
  else()
    set(_name "${_suite}.*")
    add_test("${_name}" ${KAVO_TEST_LAUNCHER} "${KAVO_TEST_EXECUTABLE}" "--gtest_filter=${_name}")
    # Skipped only when every test of the suite skipped: one skipped test
    # beside a failed one must not hide the failure. A suite whose tests all
    # failed also reports "0 tests" passed, so the summary must end with the
    # skipped list (a failure list would follow it), and a summary quoted
    # from a child run inside a failure message is not the last thing printed.
    set_tests_properties("${_name}" PROPERTIES
      WORKING_DIRECTORY "${KAVO_TEST_WORKDIR}"
      SKIP_REGULAR_EXPRESSION
        "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")
    _kavo_claim_core("${_name}")
  endif()
endforeach()
