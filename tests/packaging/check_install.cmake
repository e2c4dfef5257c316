# Installs the build tree into PREFIX and checks that only the runner's
# libraries, its headers under include/orrin and the CMake package went there,
# and that the headers are exactly those a consumer's compilation reads.
# Run with cmake -P and -DBINARY_DIR=<build tree> -DPREFIX=<install prefix>
# -DCXX_COMPILER=<compiler> -DCXX_STANDARD_OPTION=<its C++23 option>.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${PREFIX}"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing ${BINARY_DIR} failed:\n${output}")
endif()

file(GLOB top_level RELATIVE "${PREFIX}" "${PREFIX}/*")
file(GLOB include_folders RELATIVE "${PREFIX}/include" "${PREFIX}/include/*")
file(GLOB_RECURSE libraries RELATIVE "${PREFIX}" "${PREFIX}/lib*/*.a")
file(GLOB_RECURSE all_files RELATIVE "${PREFIX}" "${PREFIX}/*")
set(problems "")
foreach(entry IN LISTS top_level)
  if(NOT entry MATCHES "^(include|lib|lib64)$")
    string(APPEND problems "unexpected ${entry} in the prefix\n")
  endif()
endforeach()
if(NOT include_folders STREQUAL "orrin")
  string(APPEND problems "include/ should hold orrin/ alone, holds: ${include_folders}\n")
endif()
foreach(required include/orrin/runner/test.h lib/cmake/orrin/orrinConfig.cmake
                 lib/cmake/orrin/orrinConfigVersion.cmake lib/cmake/orrin/OrrinDiscoverTests.cmake)
  if(NOT EXISTS "${PREFIX}/${required}")
    string(APPEND problems "${required} is missing\n")
  endif()
endforeach()
foreach(library IN LISTS libraries)
  if(NOT library MATCHES "/liborrin_(runtime|checks|runner[a-z_]*)\\.a$")
    string(APPEND problems "unexpected library ${library}\n")
  endif()
endforeach()
foreach(file IN LISTS all_files)
  if(file MATCHES "_test(_support)?\\.h$|/fake_[^/]*\\.h$|\\.cpp$")
    string(APPEND problems "a test helper or source was installed: ${file}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "the installed package is not as expected:\n${problems}")
endif()

# A test file compiled against the prefix alone: it compiles, and the headers
# it reads under include/orrin are the installed ones, none missing and none
# unused.
set(consumer_dir "${BINARY_DIR}/package-headers")
file(REMOVE_RECURSE "${consumer_dir}")
file(WRITE "${consumer_dir}/consumer.cpp" [=[
#include <orrin/runner/test.h>

ORRIN_TEST(compiles_against_the_installed_headers) {
    orrin::assert_eq(1 + 1, 2);
    return {};
}

int main(int argc, char** argv) { return orrin::test_main(argc, argv); }
]=])
execute_process(COMMAND "${CXX_COMPILER}" ${CXX_STANDARD_OPTION} -I "${PREFIX}/include"
                        -MD -MF "${consumer_dir}/consumer.d" -c "${consumer_dir}/consumer.cpp" -o "${consumer_dir}/consumer.o"
                OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "a consumer does not compile against the installed headers:\n${output}")
endif()

file(REAL_PATH "${PREFIX}/include/orrin" installed_root)
file(READ "${consumer_dir}/consumer.d" dependencies)
string(REPLACE "\\\n" " " dependencies "${dependencies}")
string(REGEX REPLACE "^[^:]*: " "" dependencies "${dependencies}")
separate_arguments(dependencies UNIX_COMMAND "${dependencies}")
set(read_headers "")
foreach(dependency IN LISTS dependencies)
  file(REAL_PATH "${dependency}" dependency BASE_DIRECTORY "${consumer_dir}")
  cmake_path(IS_PREFIX installed_root "${dependency}" NORMALIZE under_prefix)
  if(under_prefix)
    file(RELATIVE_PATH header "${installed_root}" "${dependency}")
    list(APPEND read_headers "${header}")
  endif()
endforeach()
list(REMOVE_DUPLICATES read_headers)
list(SORT read_headers)
file(GLOB_RECURSE installed_headers RELATIVE "${installed_root}" "${installed_root}/*")
list(SORT installed_headers)
if(NOT read_headers STREQUAL installed_headers)
  set(unused ${installed_headers})
  list(REMOVE_ITEM unused ${read_headers})
  set(missing ${read_headers})
  list(REMOVE_ITEM missing ${installed_headers})
  message(FATAL_ERROR "the installed headers are not those a consumer reads:\n"
                      "installed, never read: ${unused}\nread, not installed: ${missing}")
endif()
