# The CMake package of the build tree: a project beside this one uses the
# library as built here, without an install, through
#   find_package(enginecycle CONFIG) with -Denginecycle_DIR=BUILD
# (or BUILD in CMAKE_PREFIX_PATH). The target, the header and the data files
# are those of the build and source trees; the install (install.cmake)
# writes its own package from the same template.
include(CMakePackageConfigHelpers)

export(TARGETS enginecycle NAMESPACE enginecycle:: FILE ${PROJECT_BINARY_DIR}/enginecycleTargets.cmake)
set(ENGINECYCLE_PACKAGE_INCLUDEDIR ${PROJECT_SOURCE_DIR}/include)
set(ENGINECYCLE_PACKAGE_EXAMPLESDIR ${PROJECT_SOURCE_DIR}/examples)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/enginecycleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/enginecycleConfig.cmake
  INSTALL_DESTINATION ${PROJECT_BINARY_DIR} INSTALL_PREFIX ${PROJECT_BINARY_DIR}
  PATH_VARS ENGINECYCLE_PACKAGE_INCLUDEDIR ENGINECYCLE_PACKAGE_EXAMPLESDIR)
# 0.x: the SONAME carries the major version, and so does compatibility.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/enginecycleConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
