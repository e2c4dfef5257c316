# Consumers include the runner's headers as <orrin/runner/test.h>. The public
# headers are that entry header and every header it reaches through its
# "..." includes, followed at configure time, so a header added to or dropped
# from the chain is public or internal without a list to keep. The rest of
# runtime/, checks/ and runner/ is internal: it is neither installed
# (cmake/OrrinInstall.cmake) nor visible in the build tree, where
# include/orrin holds links to the public headers alone. Public headers
# include each other by relative paths, which hold in both.
include(GNUInstallDirs)

# The headers the documentation gives test authors to include.
set(ORRIN_PUBLIC_ENTRY_HEADERS runner/test.h)

# Sets out to the headers reached from the given ones (paths from the project
# root, themselves included) through their #include "..." lines, each
# resolved next to the header that names it, the way the compiler resolves it
# for a consumer. The tests' own helpers are left out. Reading a header makes
# it a dependency of the configuration, so a changed include is followed on
# the next build.
function(orrin_public_headers out)
  set(pending ${ARGN})
  set(found)
  while(pending)
    list(POP_FRONT pending header)
    if(header IN_LIST found)
      continue()
    endif()
    set(path "${PROJECT_SOURCE_DIR}/${header}")
    if(header MATCHES "^\\.\\./" OR NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
      message(FATAL_ERROR "public header ${header} does not exist; public headers include each other "
                          "by paths relative to themselves (\"../records/test_entry.h\")")
    endif()
    list(APPEND found ${header})
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    file(STRINGS "${path}" include_lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    cmake_path(GET header PARENT_PATH folder)
    foreach(line IN LISTS include_lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" included "${line}")
      cmake_path(APPEND folder "${included}" OUTPUT_VARIABLE reached)
      cmake_path(NORMAL_PATH reached)
      list(APPEND pending "${reached}")
    endforeach()
  endwhile()
  list(FILTER found EXCLUDE REGEX "test_support\\.h$|(^|/)fake_[^/]*\\.h$")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

orrin_public_headers(ORRIN_PUBLIC_HEADERS ${ORRIN_PUBLIC_ENTRY_HEADERS})

# The build tree's include/orrin: real folders holding a link per public
# header, made afresh so a header that left the chain leaves the folder too.
set(ORRIN_BUILD_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
file(REMOVE_RECURSE "${ORRIN_BUILD_INCLUDE_DIR}/orrin")
foreach(header IN LISTS ORRIN_PUBLIC_HEADERS)
  cmake_path(GET header PARENT_PATH folder)
  file(MAKE_DIRECTORY "${ORRIN_BUILD_INCLUDE_DIR}/orrin/${folder}")
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${header}" "${ORRIN_BUILD_INCLUDE_DIR}/orrin/${header}" SYMBOLIC)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/OrrinSourceRoot.cmake)
