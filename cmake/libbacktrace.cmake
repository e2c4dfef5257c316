# libbacktrace ships with GCC (backtrace.h, libbacktrace.a in the compiler's
# own directory), so it is found through the compiler rather than a package.
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
  OUTPUT_VARIABLE ORRIN_LIBBACKTRACE_PATH
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS "${ORRIN_LIBBACKTRACE_PATH}")
  message(FATAL_ERROR "libbacktrace.a not found next to ${CMAKE_CXX_COMPILER}")
endif()
add_library(orrin_libbacktrace STATIC IMPORTED)
set_target_properties(orrin_libbacktrace PROPERTIES IMPORTED_LOCATION "${ORRIN_LIBBACKTRACE_PATH}")
