# Installs the runner as a CMake package: the libraries behind orrin::runner,
# the public headers under include/orrin, and lib/cmake/orrin with the configuration
# files and the test discovery module, so that
#   find_package(orrin CONFIG REQUIRED)
#   target_link_libraries(my_tests PRIVATE orrin::runner)
# works from the prefix.
include(CMakePackageConfigHelpers)

# Every library of the project that orrin_runner and orrin_runner_main link,
# found by walking their link interfaces, so a library added to a layer is
# installed without a list here. Each is exported as orrin::<name without "orrin_">.
function(orrin_collect_libraries out)
  set(pending orrin_runner orrin_runner_main)
  set(found)
  while(pending)
    list(POP_FRONT pending name)
    if(NOT TARGET ${name} OR name IN_LIST found)
      continue()
    endif()
    get_target_property(aliased ${name} ALIASED_TARGET)
    if(aliased)
      list(APPEND pending ${aliased})
      continue()
    endif()
    get_target_property(imported ${name} IMPORTED)
    get_target_property(type ${name} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    list(APPEND found ${name})
    get_target_property(links ${name} LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

orrin_collect_libraries(orrin_libraries)
foreach(library IN LISTS orrin_libraries)
  get_target_property(export_name ${library} EXPORT_NAME)
  if(NOT export_name)
    string(REGEX REPLACE "^orrin_" "" export_name ${library})
    set_target_properties(${library} PROPERTIES EXPORT_NAME ${export_name})
  endif()
endforeach()

set(ORRIN_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/orrin")

install(TARGETS ${orrin_libraries} EXPORT orrinTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT orrinTargets NAMESPACE orrin:: DESTINATION ${ORRIN_INSTALL_CMAKEDIR})

# The public headers alone (cmake/OrrinHeaders.cmake), each in its folder.
foreach(header IN LISTS ORRIN_PUBLIC_HEADERS)
  cmake_path(GET header PARENT_PATH folder)
  install(FILES "${PROJECT_SOURCE_DIR}/${header}" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/orrin/${folder}")
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orrinConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orrinConfig.cmake
  INSTALL_DESTINATION ${ORRIN_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orrinConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/orrinConfig.cmake
  ${PROJECT_BINARY_DIR}/orrinConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/libbacktrace.cmake
  ${PROJECT_SOURCE_DIR}/cmake/OrrinSourceRoot.cmake
  ${PROJECT_SOURCE_DIR}/cmake/OrrinDiscoverTests.cmake
  ${PROJECT_SOURCE_DIR}/cmake/OrrinDiscoverTestsImpl.cmake
  DESTINATION ${ORRIN_INSTALL_CMAKEDIR})
