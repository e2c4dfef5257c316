# orrin_discover_tests(<target>
#                      [TEST_PREFIX <prefix>] [TEST_SUFFIX <suffix>]
#                      [EXTRA_ARGS <arg>...]
#                      [PROPERTIES <name> <value>...]
#                      [WORKING_DIRECTORY <dir>]
#                      [DISCOVERY_TIMEOUT <seconds>]
#                      [DISCOVERY_MODE POST_BUILD|PRE_TEST]
#                      [SHARDS <count> [DURATIONS <path>]])
#
# Registers one CTest test per test of a test executable built on the runner.
# The executable is asked for its tests with `--list --format terse` (and
# `--list --format terse --ignored` for the ignored ones), after it is built
# (POST_BUILD, the default) or when CTest starts and the executable is newer
# than the last listing (PRE_TEST; the default comes from
# ORRIN_DISCOVER_TESTS_DISCOVERY_MODE when set). Each CTest test is named
# <prefix><runner test name><suffix> and runs `<target> --exact <name>
# <EXTRA_ARGS>`; any name the runner accepts survives, spaces, quotes,
# semicolons, brackets and non-ASCII bytes included. Ignored tests are
# registered DISABLED; each test is labelled with the kind the listing gives
# ("test" or "benchmark"). PROPERTIES are set on every test after those.
# A listing that fails, or does not end in time, is a CMake error that shows the
# executable and what it printed.
#
# With SHARDS <count>, the executable is not listed: <count> CTest tests named
# <prefix><target>-shard-<index>-of-<count><suffix> each run it whole with
# TEST_TOTAL_SHARDS and TEST_SHARD_INDEX in their environment, so the runner
# keeps one shard of the tests and `ctest -j<count>` spreads one executable
# over <count> processes. With DURATIONS <path> (relative to the calling
# folder's source), each also gets ORRIN_TEST_DURATIONS=<path>: the shards
# are balanced by the durations of the earlier run's reports there (a JUnit
# document, a JSON event stream, or a directory of them).
include_guard(GLOBAL)

function(orrin_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "TEST_PREFIX;TEST_SUFFIX;WORKING_DIRECTORY;DISCOVERY_TIMEOUT;DISCOVERY_MODE;SHARDS;DURATIONS"
    "EXTRA_ARGS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orrin_discover_tests: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "orrin_discover_tests: ${target} is not a target")
  endif()
  if(NOT arg_WORKING_DIRECTORY)
    set(arg_WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 10)
  endif()
  if(NOT arg_DISCOVERY_MODE)
    set(arg_DISCOVERY_MODE POST_BUILD)
    if(ORRIN_DISCOVER_TESTS_DISCOVERY_MODE)
      set(arg_DISCOVERY_MODE ${ORRIN_DISCOVER_TESTS_DISCOVERY_MODE})
    endif()
  endif()

  if(DEFINED arg_SHARDS)
    _orrin_add_shard_tests()
    return()
  endif()
  if(DEFINED arg_DURATIONS)
    message(FATAL_ERROR "orrin_discover_tests: DURATIONS balances shards and needs SHARDS")
  endif()

  # One set of files per call, as a target may be discovered more than once
  # (with different prefixes or arguments).
  get_property(counter TARGET ${target} PROPERTY ORRIN_DISCOVER_TESTS_COUNTER)
  if(NOT counter)
    set(counter 0)
  endif()
  math(EXPR counter "${counter} + 1")
  set_property(TARGET ${target} PROPERTY ORRIN_DISCOVER_TESTS_COUNTER ${counter})

  set(file_base "${CMAKE_CURRENT_BINARY_DIR}/${target}[${counter}]")
  set(include_file "${file_base}_include.cmake")
  set(tests_file "${file_base}_tests.cmake")
  set(impl_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/OrrinDiscoverTestsImpl.cmake")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)

  if(arg_DISCOVERY_MODE STREQUAL "POST_BUILD")
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS "${tests_file}"
      COMMAND "${CMAKE_COMMAND}"
              -D "TEST_TARGET=${target}"
              -D "TEST_EXECUTABLE=$<TARGET_FILE:${target}>"
              -D "TEST_EXECUTOR=${emulator}"
              -D "TEST_WORKING_DIR=${arg_WORKING_DIRECTORY}"
              -D "TEST_EXTRA_ARGS=${arg_EXTRA_ARGS}"
              -D "TEST_PROPERTIES=${arg_PROPERTIES}"
              -D "TEST_PREFIX=${arg_TEST_PREFIX}"
              -D "TEST_SUFFIX=${arg_TEST_SUFFIX}"
              -D "TEST_DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}"
              -D "CTEST_FILE=${tests_file}"
              -P "${impl_script}"
      VERBATIM)
    file(WRITE "${include_file}"
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
  elseif(arg_DISCOVERY_MODE STREQUAL "PRE_TEST")
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
      set(tests_file "${file_base}_tests-$<CONFIG>.cmake")
    endif()
    string(CONCAT include_content
      "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
      "  if(NOT EXISTS \"${tests_file}\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
      "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
      "    include(\"${impl_script}\")\n"
      "    orrin_discover_tests_impl(\n"
      "      TEST_TARGET [==[${target}]==]\n"
      "      TEST_EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
      "      TEST_EXECUTOR [==[${emulator}]==]\n"
      "      TEST_WORKING_DIR [==[${arg_WORKING_DIRECTORY}]==]\n"
      "      TEST_EXTRA_ARGS [==[${arg_EXTRA_ARGS}]==]\n"
      "      TEST_PROPERTIES [==[${arg_PROPERTIES}]==]\n"
      "      TEST_PREFIX [==[${arg_TEST_PREFIX}]==]\n"
      "      TEST_SUFFIX [==[${arg_TEST_SUFFIX}]==]\n"
      "      TEST_DISCOVERY_TIMEOUT [==[${arg_DISCOVERY_TIMEOUT}]==]\n"
      "      CTEST_FILE [==[${tests_file}]==])\n"
      "  endif()\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    if(multi_config)
      foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES)
        file(GENERATE OUTPUT "${file_base}_include-${config}.cmake" CONTENT "${include_content}"
             CONDITION $<CONFIG:${config}>)
      endforeach()
      file(WRITE "${include_file}" "include(\"${file_base}_include-\${CTEST_CONFIGURATION_TYPE}.cmake\")\n")
    else()
      file(GENERATE OUTPUT "${file_base}_include_generated.cmake" CONTENT "${include_content}")
      file(WRITE "${include_file}" "include(\"${file_base}_include_generated.cmake\")\n")
    endif()
  else()
    message(FATAL_ERROR "orrin_discover_tests: DISCOVERY_MODE must be POST_BUILD or PRE_TEST, not ${arg_DISCOVERY_MODE}")
  endif()

  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# SHARDS <count>: one CTest test per shard, each the whole executable with the
# shard's environment. Uses the caller's parsed arguments.
macro(_orrin_add_shard_tests)
  if(NOT arg_SHARDS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "orrin_discover_tests: SHARDS must be a positive number, not '${arg_SHARDS}'")
  endif()
  set(shard_durations "")
  if(DEFINED arg_DURATIONS)
    get_filename_component(durations_path "${arg_DURATIONS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(shard_durations "ORRIN_TEST_DURATIONS=${durations_path}")
  endif()
  math(EXPR last_shard "${arg_SHARDS} - 1")
  foreach(shard RANGE 0 ${last_shard})
    set(shard_test "${arg_TEST_PREFIX}${target}-shard-${shard}-of-${arg_SHARDS}${arg_TEST_SUFFIX}")
    add_test(NAME "${shard_test}" COMMAND ${target} ${arg_EXTRA_ARGS} WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
    set_tests_properties("${shard_test}" PROPERTIES LABELS shard ${arg_PROPERTIES})
    # Appended after PROPERTIES, so an ENVIRONMENT given there is kept.
    set_property(TEST "${shard_test}" APPEND PROPERTY ENVIRONMENT
                 "TEST_TOTAL_SHARDS=${arg_SHARDS}" "TEST_SHARD_INDEX=${shard}" ${shard_durations})
  endforeach()
endmacro()
