# Compiles SOURCE with COMPILER (include root SOURCE_DIR) and passes only when
# the compilation fails with exactly one error whose text holds every entry of
# the |-separated EXPECTED list.
execute_process(
  COMMAND ${COMPILER} -std=c++23 -fsyntax-only -fdiagnostics-color=never -I${SOURCE_DIR} ${SOURCE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled, but must not")
endif()
string(REGEX MATCHALL "error: " errors "${output}")
list(LENGTH errors error_count)
if(NOT error_count EQUAL 1)
  message(FATAL_ERROR "expected one error, got ${error_count}:\n${output}")
endif()
string(REPLACE "|" ";" expected_texts "${EXPECTED}")
foreach(text IN LISTS expected_texts)
  string(FIND "${output}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the compiler's message lacks \"${text}\":\n${output}")
  endif()
endforeach()
