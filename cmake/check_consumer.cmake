# Configures, builds and runs examples/consumer, a separate project that uses
# the runner through add_subdirectory. Run with cmake -P and
# -DSOURCE_DIR=<consumer sources> -DBINARY_DIR=<scratch build directory>.
file(REMOVE_RECURSE "${BINARY_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja -DCMAKE_BUILD_TYPE=Release
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring the consumer project failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${BINARY_DIR}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the consumer project failed")
endif()
execute_process(
  COMMAND "${BINARY_DIR}/consumer_tests" --test-threads=1
  OUTPUT_VARIABLE output RESULT_VARIABLE status)
set(expected [=[

running 5 tests
test checksum::empty_input_sums_to_zero ... ok
test checksum::overflowing_multiply_stops - should panic ... ok
test checksum::refuses_nothing_yet ... ignored, the refusal is not written yet
test checksum::sum_of_a_kibibyte ... ok
test checksum::sums_every_byte ... ok

test result: ok. 4 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out; finished in ]=])
string(FIND "${output}" "${expected}" at)
if(NOT status EQUAL 0 OR NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected run of the consumer's tests (exit ${status}):\n${output}")
endif()
