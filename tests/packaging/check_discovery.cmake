# Builds tests/packaging/discovery on the installed package and checks what
# orrin_discover_tests registered: every name (awkward ones included) once per
# registration, the command and properties of each, the shard tests'
# environment, that a test that skips itself is shown skipped, that listed paths are relative to the project's root, that a
# run fails exactly the failing runner test, that an exit() in a test is caught
# (the package's link options reach the consumer's executable), and that a
# listing that fails stops with the executable's output.
# Run with cmake -P and -DSOURCE_DIR, -DBINARY_DIR, -DGENERATOR, -DLAUNCHER,
# -DPREFIX (the installed package).
include(${CMAKE_CURRENT_LIST_DIR}/project_steps.cmake)

orrin_check_build_project(-DCMAKE_PREFIX_PATH=${PREFIX})
set(executable "${BINARY_DIR}/discovery_fixture")

# Numbered variables rather than a list: CMake lists do not survive
# semicolons, unbalanced brackets or a trailing backslash.
set(runner_test_count 0)
foreach(name
    [===[awkward::with spaces]===]
    [===[awkward::quotes "double" and 'single']===]
    [===[awkward::semi;colons;]===]
    [===[awkward::open [ bracket]===]
    [===[awkward::close ] bracket ]=] ]==]===]
    [===[awkward::[both]]===]
    [===[awkward::back\slash\]===]
    [===[awkward::déjà vu ✓]===]
    [===[awkward::dollar ${NAME} $<CONFIG> #hash]===]
    [===[awkward::colon: test]===]
    [===[awkward::[tagged];]===]
    discovery::downloads discovery::fails discovery::measures discovery::owns_the_machine discovery::passes
    discovery::skips_itself discovery::waits_for_a_device discovery::writes_the_config)
  set(runner_test_${runner_test_count} "${name}")
  math(EXPR runner_test_count "${runner_test_count} + 1")
endforeach()

# CTest's view: every registered test, by name, with its command and properties.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" --show-only=json-v1
                OUTPUT_VARIABLE json RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${status}):\n${errors}")
endif()
string(JSON test_count LENGTH "${json}" tests)
math(EXPR expected_count "${runner_test_count} * 2 + 5")
if(NOT test_count EQUAL expected_count)
  message(FATAL_ERROR "CTest sees ${test_count} tests, not ${expected_count}:\n${json}")
endif()

# Fills <name>_command (the arguments after the executable, joined by "|"),
# and <name>_<PROPERTY> for each property, in the caller's scope; index by name.
set(registered "")
math(EXPR last "${test_count} - 1")
foreach(index RANGE ${last})
  string(JSON name GET "${json}" tests ${index} name)
  string(JSON command_length LENGTH "${json}" tests ${index} command)
  string(JSON program GET "${json}" tests ${index} command 0)
  set(arguments "")
  math(EXPR last_argument "${command_length} - 1")
  foreach(argument_index RANGE 1 ${last_argument})
    string(JSON argument GET "${json}" tests ${index} command ${argument_index})
    string(APPEND arguments "|${argument}")
  endforeach()
  set(properties "")
  string(JSON property_count LENGTH "${json}" tests ${index} properties)
  math(EXPR last_property "${property_count} - 1")
  foreach(property_index RANGE ${last_property})
    string(JSON property GET "${json}" tests ${index} properties ${property_index} name)
    string(JSON type TYPE "${json}" tests ${index} properties ${property_index} value)
    if(type STREQUAL "ARRAY")
      set(value "")
      string(JSON value_count LENGTH "${json}" tests ${index} properties ${property_index} value)
      math(EXPR last_value "${value_count} - 1")
      foreach(value_index RANGE ${last_value})
        string(JSON item GET "${json}" tests ${index} properties ${property_index} value ${value_index})
        string(APPEND value ",${item}")
      endforeach()
      string(SUBSTRING "${value}" 1 -1 value)
    else()
      string(JSON value GET "${json}" tests ${index} properties ${property_index} value)
    endif()
    string(APPEND properties "|${property}=${value}")
  endforeach()
  string(MD5 key "${name}")
  if(DEFINED seen_${key})
    message(FATAL_ERROR "'${name}' is registered twice")
  endif()
  set(seen_${key} "${program}${arguments}")
  set(props_${key} "${properties}")
endforeach()

set(problems "")
function(expect_test name arguments)
  string(MD5 key "${name}")
  if(NOT DEFINED seen_${key})
    string(APPEND problems "'${name}' is not registered\n")
  elseif(NOT seen_${key} STREQUAL "${executable}${arguments}")
    string(APPEND problems "'${name}' runs '${seen_${key}}', not '${executable}${arguments}'\n")
  else()
    foreach(property IN LISTS ARGN)
      string(FIND "${props_${key}}|" "|${property}|" at)
      if(at EQUAL -1)
        string(APPEND problems "'${name}' lacks ${property} in ${props_${key}}\n")
      endif()
    endforeach()
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()

math(EXPR last_runner_test "${runner_test_count} - 1")
foreach(runner_test_index RANGE ${last_runner_test})
  set(runner_test "${runner_test_${runner_test_index}}")
  set(kind test)
  if(runner_test STREQUAL "discovery::measures")
    set(kind benchmark)
  endif()
  set(disabled "")
  if(runner_test STREQUAL "discovery::waits_for_a_device")
    set(disabled "DISABLED=ON")
  endif()
  # Tags join the kind among the labels (CTest sorts them); claims become CTest's.
  set(grouping "LABELS=${kind}")
  if(runner_test STREQUAL "discovery::downloads")
    set(grouping "LABELS=network,slow,test")
  elseif(runner_test STREQUAL "discovery::owns_the_machine")
    set(grouping "LABELS=slow,test" "RUN_SERIAL=ON")
  elseif(runner_test STREQUAL "discovery::writes_the_config")
    set(grouping "LABELS=test" "RESOURCE_LOCK=config,port 8080")
  elseif(runner_test STREQUAL "awkward::[tagged];")
    set(grouping "LABELS=odd,test" "RESOURCE_LOCK=config")
  endif()
  expect_test("${runner_test}" "|--exact|${runner_test}" ${grouping} ${disabled})
  expect_test("again/${runner_test} (pre-test)" "|--exact|${runner_test}|--test-threads|1" "TIMEOUT=30.0" ${grouping}
              ${disabled})
endforeach()
foreach(shard 0 1 2)
  expect_test("sharded/discovery_fixture-shard-${shard}-of-3" "|--skip|discovery::fails"
    "ENVIRONMENT=DISCOVERY_FIXTURE_RUN=sharded,TEST_TOTAL_SHARDS=3,TEST_SHARD_INDEX=${shard}")
endforeach()
foreach(shard 0 1)
  expect_test("balanced/discovery_fixture-shard-${shard}-of-2" "|--skip|discovery::fails"
    "ENVIRONMENT=TEST_TOTAL_SHARDS=2,TEST_SHARD_INDEX=${shard},ORRIN_TEST_DURATIONS=${SOURCE_DIR}/durations.xml")
endforeach()
if(problems)
  message(FATAL_ERROR "orrin_discover_tests registered other tests than expected:\n${problems}")
endif()

# Labels select by tag: `ctest -L slow` runs the slow tests of both per-test registrations.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" -L "^slow$"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+ \\.+ +Passed" labelled "${output}")
list(TRANSFORM labelled REPLACE "^Test +#[0-9]+: ([^\n]+) \\.+ +Passed$" "\\1")
list(SORT labelled)
set(expected_labelled "again/discovery::downloads (pre-test)" "again/discovery::owns_the_machine (pre-test)"
    "discovery::downloads" "discovery::owns_the_machine")
if(NOT status EQUAL 0 OR NOT labelled STREQUAL expected_labelled)
  message(FATAL_ERROR "ctest -L slow should run the slow tests alone (exit ${status}, ran: ${labelled}):\n${output}")
endif()

# The runner selects by the same tags.
execute_process(COMMAND ${CMAKE_COMMAND} -E env "ORRIN_TEST_TAGS=slow,!network" "${executable}" --list --format terse
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT output STREQUAL "discovery::owns_the_machine: test\n")
  message(FATAL_ERROR "ORRIN_TEST_TAGS=slow,!network should list owns_the_machine alone (exit ${status}):\n${output}")
endif()

# A run: the failing runner test fails alone, once per per-test registration;
# the shards leave it out and pass.
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${BINARY_DIR}" -j2 --output-on-failure
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
file(STRINGS "${BINARY_DIR}/Testing/Temporary/LastTestsFailed.log" failed)
list(TRANSFORM failed REPLACE "^[0-9]+:" "")
list(SORT failed)
set(expected_failed "again/discovery::fails (pre-test)" "discovery::fails")
if(status EQUAL 0 OR NOT failed STREQUAL expected_failed OR NOT output MATCHES "Error: fails on purpose")
  message(FATAL_ERROR "the run should fail discovery::fails alone (exit ${status}, failed: ${failed}):\n${output}")
endif()
# A test that skipped itself is shown skipped, under every registration
# that runs it alone.
foreach(name "discovery::skips_itself" "again/discovery::skips_itself \\(pre-test\\)")
  if(NOT output MATCHES "${name} [.]*[ ]*\\*\\*\\*Skipped")
    message(FATAL_ERROR "CTest should show ${name} as skipped:\n${output}")
  endif()
endforeach()

# Listed positions are relative to this project's root, for a declaration and
# for a registration by name alike.
execute_process(COMMAND ${CMAKE_COMMAND} -E env ORRIN_PREVIEW_FEATURES=1 "${executable}" -Z unstable-options
                        --format json --list --exact discovery::passes "awkward::with spaces"
                OUTPUT_VARIABLE output RESULT_VARIABLE status)
string(REGEX MATCHALL "\"source_path\": \"discovery_fixture.cpp\"" relative "${output}")
list(LENGTH relative relative_count)
if(NOT status EQUAL 0 OR NOT relative_count EQUAL 2)
  message(FATAL_ERROR "the listing does not show paths from the project's root (exit ${status}):\n${output}")
endif()

# The exported link options route exit() through the runtime's recorder: a
# test that exits ends the run with status 101 and a report naming it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env DISCOVERY_FIXTURE_EXIT=1 "${executable}" --exact discovery::passes
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
set(exit_report "test `discovery::passes` called exit with status 0 while the run was in progress")
string(FIND "${output}" "${exit_report}" reported)
if(NOT status EQUAL 101 OR reported EQUAL -1)
  message(FATAL_ERROR "an exit() in a consumer's test went unnoticed (exit ${status}):\n${output}")
endif()

# A listing that fails is an error naming the executable, with its output.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DISCOVERY_FIXTURE_BREAK_LISTING=1
          ${CMAKE_COMMAND} -DTEST_TARGET=discovery_fixture "-DTEST_EXECUTABLE=${executable}"
          "-DTEST_WORKING_DIR=${BINARY_DIR}" -DTEST_DISCOVERY_TIMEOUT=10 "-DCTEST_FILE=${BINARY_DIR}/broken.cmake"
          -P "${PREFIX}/lib/cmake/orrin/OrrinDiscoverTestsImpl.cmake"
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
string(FIND "${output}" "Executable: ${executable}\n" named)
if(status EQUAL 0 OR named EQUAL -1 OR NOT output MATCHES "Result: 3\n" OR NOT output MATCHES "the fixture refuses to list")
  message(FATAL_ERROR "a failing listing should stop with the executable and its output (exit ${status}):\n${output}")
endif()
