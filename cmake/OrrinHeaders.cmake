# Consumers include the runner's headers as <orrin/runtime/...> and
# <orrin/runner/...>. In the build tree, include/orrin/runtime and
# include/orrin/runner are links onto the source folders, so the folders keep
# their layout and a header added to them is public at once; installed, the
# same folders are copied under include/orrin (cmake/OrrinInstall.cmake).
# Public headers include each other by relative paths, which hold in both.
include(GNUInstallDirs)

set(ORRIN_PUBLIC_HEADER_FOLDERS runtime checks runner)
set(ORRIN_BUILD_INCLUDE_DIR "${PROJECT_BINARY_DIR}/include")
file(MAKE_DIRECTORY "${ORRIN_BUILD_INCLUDE_DIR}/orrin")
foreach(folder IN LISTS ORRIN_PUBLIC_HEADER_FOLDERS)
  file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${ORRIN_BUILD_INCLUDE_DIR}/orrin/${folder}" SYMBOLIC)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/OrrinSourceRoot.cmake)
