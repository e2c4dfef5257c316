# Lists a runner test executable's tests and writes the CTest script that
# registers one test per runner test. Run by orrin_discover_tests (see
# OrrinDiscoverTests.cmake): with `cmake -P` after the build, or included by
# CTest before the tests run.
cmake_minimum_required(VERSION 3.25)

# Runs one listing and returns its lines as a list, with "[", "]" and ";" of
# the names replaced by the control characters in `codes`: CMake lists split on
# ";" and do not split inside brackets, and no test name holds those bytes.
function(_orrin_list_tests out executor executable working_dir timeout)
  _orrin_list(lines "${executor}" "${executable}" "${working_dir}" ${timeout} --format terse ${ARGN})
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

function(_orrin_list out executor executable working_dir timeout)
  execute_process(
    COMMAND ${executor} "${executable}" --list ${ARGN}
    WORKING_DIRECTORY "${working_dir}"
    TIMEOUT ${timeout}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    string(JOIN " " command ${executor} "${executable}" --list ${ARGN})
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

# The CTest properties of the tags and claims of a JSON listing's line (an
# encoded line as _orrin_list gives it), for the test `test_name` (a bracket
# argument) of kind `kind`: tags become labels after the kind, an exclusive test
# runs serially, resource locks become CTest's.
# CTest's own test files take set_tests_properties, not set_property, so each
# list is given whole.
function(_orrin_grouping_properties out test_name kind encoded_line)
  _orrin_decode(line "${encoded_line}")
  set(properties "")
  foreach(member IN ITEMS tags resource_locks)
    string(JSON length ERROR_VARIABLE missing LENGTH "${line}" ${member})
    if(missing OR length EQUAL 0)
      continue()
    endif()
    set(values "")
    if(member STREQUAL "tags")
      set(values "${kind}")
    endif()
    math(EXPR last "${length} - 1")
    foreach(index RANGE ${last})
      string(JSON value GET "${line}" ${member} ${index})
      list(APPEND values "${value}")
    endforeach()
    _orrin_bracket(values "${values}")
    if(member STREQUAL "tags")
      string(APPEND properties " LABELS ${values}")
    else()
      string(APPEND properties " RESOURCE_LOCK ${values}")
    endif()
  endforeach()
  string(JSON exclusive ERROR_VARIABLE missing GET "${line}" exclusive)
  if(NOT missing AND exclusive)
    string(APPEND properties " RUN_SERIAL TRUE")
  endif()
  if(properties STREQUAL "")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  set(${out} "set_tests_properties(${test_name} PROPERTIES${properties})\n" PARENT_SCOPE)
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
  # Tags and claims are in the JSON listing only, which lists the same tests in
  # the same order: the n-th discovered line belongs to the n-th terse line.
  # The JSON format is a preview feature. The variable is put back as it was:
  # in PRE_TEST mode this is CTest's own process, whose tests must not see it.
  set(preview_was_set FALSE)
  if(DEFINED ENV{ORRIN_PREVIEW_FEATURES})
    set(preview_was_set TRUE)
    set(preview_was "$ENV{ORRIN_PREVIEW_FEATURES}")
  endif()
  set(ENV{ORRIN_PREVIEW_FEATURES} 1)
  _orrin_list(json_lines "${arg_TEST_EXECUTOR}" "${arg_TEST_EXECUTABLE}" "${arg_TEST_WORKING_DIR}"
              ${arg_TEST_DISCOVERY_TIMEOUT} --format json -Z unstable-options)
  if(preview_was_set)
    set(ENV{ORRIN_PREVIEW_FEATURES} "${preview_was}")
  else()
    unset(ENV{ORRIN_PREVIEW_FEATURES})
  endif()
  # Kept by position in variables, not in a list: a list read by index is
  # parsed again at each read, which a large suite would pay for quadratically.
  set(discovered_count 0)
  foreach(json_line IN LISTS json_lines)
    if(json_line MATCHES "^{ \"type\": \"(test|benchmark)\", \"event\": \"discovered\", ")
      if(json_line MATCHES "\"(tags|exclusive|resource_locks)\": ")
        set(discovered_${discovered_count} "${json_line}")
      endif()
      math(EXPR discovered_count "${discovered_count} + 1")
    endif()
  endforeach()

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
    if(count GREATER_EQUAL discovered_count)
      message(FATAL_ERROR "orrin_discover_tests: ${arg_TEST_EXECUTABLE} listed fewer tests in JSON than in text")
    endif()
    if(DEFINED discovered_${count})
      _orrin_grouping_properties(grouping "${test_name}" ${kind} "${discovered_${count}}")
      string(APPEND script "${grouping}")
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
