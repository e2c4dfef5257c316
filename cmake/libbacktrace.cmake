# libbacktrace ships with GCC (backtrace.h, libbacktrace.a in the compiler's
# own directory), so it is found through the compiler rather than a package.
# The installed package runs this file again at the consumer's configure time:
# the exported libraries link orrin::libbacktrace, which then names the
# consumer's own compiler's copy.
if(NOT TARGET orrin::libbacktrace)
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libbacktrace.a
    OUTPUT_VARIABLE ORRIN_LIBBACKTRACE_PATH
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${ORRIN_LIBBACKTRACE_PATH}" OR NOT EXISTS "${ORRIN_LIBBACKTRACE_PATH}")
    message(FATAL_ERROR "libbacktrace.a not found next to ${CMAKE_CXX_COMPILER} (GCC ships it in its own folder)")
  endif()
  add_library(orrin::libbacktrace STATIC IMPORTED)
  set_target_properties(orrin::libbacktrace PROPERTIES IMPORTED_LOCATION "${ORRIN_LIBBACKTRACE_PATH}")
endif()
