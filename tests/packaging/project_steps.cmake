# Steps shared by the checks that configure, build and test a project of their
# own on the runner. Expects GENERATOR, LAUNCHER (may be empty), SOURCE_DIR and
# BINARY_DIR.

# Runs a command; stops the check with its output when it fails.
function(orrin_check_run what)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
endfunction()

# Configures and builds SOURCE_DIR in a fresh BINARY_DIR, without optimisation
# or debug information (the quickest build), with extra -D arguments.
function(orrin_check_build_project)
  file(REMOVE_RECURSE "${BINARY_DIR}")
  set(launcher "")
  if(LAUNCHER)
    set(launcher "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER}")
  endif()
  orrin_check_run("configuring ${SOURCE_DIR}"
    ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE= ${launcher} ${ARGN})
  orrin_check_run("building ${SOURCE_DIR}" ${CMAKE_COMMAND} --build "${BINARY_DIR}")
endfunction()
