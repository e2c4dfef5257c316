# Builds examples/consumer one way (WAY: add_subdirectory, FetchContent or
# find_package) and checks that only the runner's libraries were built with
# it, that its C++20 declaration was raised to C++23 (the project's
# static_assert), that its __FILE__ is left alone while listings show paths
# from its root, that an executable linking orrin::runner_main needs no main,
# and that CTest sees one test per runner test.
# Run with cmake -P and -DWAY, -DSOURCE_DIR, -DBINARY_DIR, -DGENERATOR,
# -DLAUNCHER, -DPREFIX (the installed package), -DORRIN_SOURCE_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

# Embedded, the consumer compiles the runner's libraries itself: as a unity
# build (a few large translation units), which costs less than half the CPU
# time of one compiler run per source. The dev build compiles every source on
# its own, so a source that misses an include still fails there.
set(unity "")
if(NOT WAY STREQUAL "find_package")
  set(unity -DCMAKE_UNITY_BUILD=ON)
endif()
orrin_check_build_project(-DORRIN_CONSUME_WITH=${WAY} -DORRIN_SOURCE_DIR=${ORRIN_SOURCE_DIR}
                          -DCMAKE_PREFIX_PATH=${PREFIX} ${unity})

# Only the libraries: none of the project's own executables or tests is even
# defined, and with find_package not one runner source is compiled.
file(READ "${BINARY_DIR}/build.ninja" build_rules)
set(unwanted "crates/orrin-tests/src/|orrin_unit_tests|orrin_e2e_tests|fixture_basic|bench_packer")
if(WAY STREQUAL "find_package")
  string(APPEND unwanted "|runtime/[a-z_]+\\.cpp")
endif()
if(build_rules MATCHES "(${unwanted})")
  message(FATAL_ERROR "the ${WAY} consumer builds more than the runner's libraries: ${CMAKE_MATCH_1}")
endif()

execute_process(COMMAND "${BINARY_DIR}/consumer_tests" --test-threads=1 OUTPUT_VARIABLE output RESULT_VARIABLE status)
set(expected [=[

running 6 tests
test build::file_macro_is_left_alone ... ok
test checksum::empty_input_sums_to_zero ... ok
test checksum::overflowing_multiply_stops - should panic ... ok
test checksum::refuses_nothing_yet ... ignored, the refusal is not written yet
test checksum::sum_of_a_kibibyte ... ok
test checksum::sums_every_byte ... ok

test result: ok. 5 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in ]=])
string(FIND "${output}" "${expected}" at)
if(NOT status EQUAL 0 OR NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected run of the consumer's tests (exit ${status}):\n${output}")
endif()

# orrin::runner_main gives an executable without a main of its own one.
execute_process(COMMAND "${BINARY_DIR}/consumer_main_tests" OUTPUT_VARIABLE output RESULT_VARIABLE status)
set(expected "\nrunning 1 test\ntest no_main::runs_without_a_main_of_its_own ... ok\n")
string(FIND "${output}" "${expected}" at)
if(NOT status EQUAL 0 OR NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected run of the consumer's tests without a main (exit ${status}):\n${output}")
endif()

# Listed positions are relative to the consumer's root.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORRIN_PREVIEW_FEATURES=1
                        "${BINARY_DIR}/consumer_tests" -Z unstable-options --format json --list --exact build::file_macro_is_left_alone
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output MATCHES "\"source_path\": ?\"consumer_tests.cpp\"")
  message(FATAL_ERROR "the listing does not show the path from the consumer's root (exit ${status}):\n${output}")
endif()

# orrin_discover_tests: one CTest test per runner test, the ignored one
# disabled (and so left out of the count).
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output MATCHES "100% tests passed, 0 tests failed out of 5\n"
   OR NOT output MATCHES "checksum::refuses_nothing_yet \\(Disabled\\)")
  message(FATAL_ERROR "CTest does not run the consumer's tests one by one (exit ${status}):\n${output}")
endif()
