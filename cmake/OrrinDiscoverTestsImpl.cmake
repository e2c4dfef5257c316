# Lists a runner test executable's tests and writes the CTest script that
# registers one test per runner test. Run by orrin_discover_tests (see
# OrrinDiscoverTests.cmake): with `cmake -P` after the build, or included by
# CTest before the tests run.
cmake_minimum_required(VERSION 3.25)

# Runs one listing and returns its lines as a list, with "[", "]" and ";" of
# the names replaced by the control characters in `codes`: CMake lists split on
# ";" and do not split inside brackets, and no test name holds those bytes.
function(_orrin_list_tests out executor executable working_dir timeout)
  execute_process(
    COMMAND ${executor} "${executable}" --list --format terse ${ARGN}
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT ${timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    string(JOIN " " command ${executor} "${executable}" --list --format terse ${ARGN})
    string(REPLACE "\n" "\n    " output "    ${output}${errors}")
    message(FATAL_ERROR
      "orrin_discover_tests: listing the tests failed.\n"
      "  Executable: ${executable}\n"
      "  Command: ${command}\n"
      "  Working directory: ${working_dir}\n"
      "  Result: ${status}\n"
      "  Output:\n${output}\n")
  endif()
  string(ASCII 1 semicolon_code)
  string(ASCII 2 open_code)
  string(ASCII 3 close_code)
  string(REPLACE ";" "${semicolon_code}" output "${output}")
  string(REPLACE "[" "${open_code}" output "${output}")
  string(REPLACE "]" "${close_code}" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(_orrin_decode out text)
  string(ASCII 1 semicolon_code)
  string(ASCII 2 open_code)
  string(ASCII 3 close_code)
  string(REPLACE "${semicolon_code}" ";" text "${text}")
  string(REPLACE "${open_code}" "[" text "${text}")
  string(REPLACE "${close_code}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A bracket argument holding `text` whatever it contains: the closing "]==]"
# gets more "=" than any "]=..." inside the text.
function(_orrin_bracket out text)
  set(equals "=")
  while(text MATCHES "\\]${equals}")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${text}]${equals}]" PARENT_SCOPE)
endfunction()

function(_orrin_bracket_all out)
  set(quoted)
  foreach(item IN LISTS ARGN)
    _orrin_bracket(item "${item}")
    string(APPEND quoted " ${item}")
  endforeach()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

function(orrin_discover_tests_impl)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "TEST_TARGET;TEST_EXECUTABLE;TEST_WORKING_DIR;TEST_PREFIX;TEST_SUFFIX;TEST_DISCOVERY_TIMEOUT;CTEST_FILE"
    "TEST_EXECUTOR;TEST_EXTRA_ARGS;TEST_PROPERTIES")
  if(NOT EXISTS "${arg_TEST_EXECUTABLE}")
    message(FATAL_ERROR "orrin_discover_tests: the test executable ${arg_TEST_EXECUTABLE} does not exist")
  endif()

  _orrin_list_tests(listed "${arg_TEST_EXECUTOR}" "${arg_TEST_EXECUTABLE}" "${arg_TEST_WORKING_DIR}"
                    ${arg_TEST_DISCOVERY_TIMEOUT})
  _orrin_list_tests(ignored "${arg_TEST_EXECUTOR}" "${arg_TEST_EXECUTABLE}" "${arg_TEST_WORKING_DIR}"
                    ${arg_TEST_DISCOVERY_TIMEOUT} --ignored)

  _orrin_bracket_all(command "${arg_TEST_EXECUTABLE}")
  if(arg_TEST_EXECUTOR)
    _orrin_bracket_all(executor ${arg_TEST_EXECUTOR})
    string(PREPEND command "${executor}")
  endif()
  _orrin_bracket_all(extra_args ${arg_TEST_EXTRA_ARGS})
  _orrin_bracket_all(properties ${arg_TEST_PROPERTIES})
  _orrin_bracket(working_dir "${arg_TEST_WORKING_DIR}")

  set(script "")
  set(count 0)
  foreach(line IN LISTS listed)
    if(line STREQUAL "")
      continue()
    endif()
    # "<name>: test" or "<name>: benchmark"; the name itself may hold ": ".
    string(FIND "${line}" ": " colon REVERSE)
    if(colon EQUAL -1)
      set(kind "")
    else()
      math(EXPR kind_start "${colon} + 2")
      string(SUBSTRING "${line}" ${kind_start} -1 kind)
      string(SUBSTRING "${line}" 0 ${colon} encoded_name)
    endif()
    if(NOT kind STREQUAL "test" AND NOT kind STREQUAL "benchmark")
      _orrin_decode(line "${line}")
      message(FATAL_ERROR
        "orrin_discover_tests: ${arg_TEST_EXECUTABLE} listed a line that names no test: '${line}'\n"
        "(does something print to standard output before main?)")
    endif()
    _orrin_decode(name "${encoded_name}")
    _orrin_bracket(test_name "${arg_TEST_PREFIX}${name}${arg_TEST_SUFFIX}")
    _orrin_bracket(exact_name "${name}")
    string(APPEND script "add_test(${test_name}${command} --exact ${exact_name}${extra_args})\n")
    # A name that no longer selects a test runs nothing: that fails rather
    # than passing unnoticed.
    # A test that skipped itself (orrin::skip) ends as the one ignored test of
    # its run: CTest shows it as skipped. One pattern per format that prints
    # counts (human and terse, JSON); "." stands for ";", a list separator here.
    string(APPEND script "set_tests_properties(${test_name} PROPERTIES WORKING_DIRECTORY ${working_dir}"
                         " LABELS ${kind} FAIL_REGULAR_EXPRESSION [==[running 0 tests]==]"
                         " SKIP_REGULAR_EXPRESSION [==[test result: ok\\. 0 passed. 0 failed. 1 ignored."
                         ";\"passed\": 0, \"failed\": 0, \"ignored\": 1,]==])\n")
    if("${encoded_name}: ${kind}" IN_LIST ignored)
      string(APPEND script "set_tests_properties(${test_name} PROPERTIES DISABLED TRUE)\n")
    endif()
    if(properties)
      string(APPEND script "set_tests_properties(${test_name} PROPERTIES${properties})\n")
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    string(APPEND script "# ${arg_TEST_TARGET} lists no tests.\n")
  endif()
  file(WRITE "${arg_CTEST_FILE}" "${script}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  orrin_discover_tests_impl(
    TEST_TARGET "${TEST_TARGET}"
    TEST_EXECUTABLE "${TEST_EXECUTABLE}"
    TEST_EXECUTOR ${TEST_EXECUTOR}
    TEST_WORKING_DIR "${TEST_WORKING_DIR}"
    TEST_EXTRA_ARGS ${TEST_EXTRA_ARGS}
    TEST_PROPERTIES ${TEST_PROPERTIES}
    TEST_PREFIX "${TEST_PREFIX}"
    TEST_SUFFIX "${TEST_SUFFIX}"
    TEST_DISCOVERY_TIMEOUT "${TEST_DISCOVERY_TIMEOUT}"
    CTEST_FILE "${CTEST_FILE}")
endif()
