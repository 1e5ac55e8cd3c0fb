# What `cmake --install BUILD --prefix P` puts where. Every destination is
# a GNUInstallDirs path relative to the prefix, and the CMake package and
# the pkg-config file find the prefix from their own location, so an
# installed tree may be moved as a whole. Included with ENGINECYCLE_INSTALL
# (on when the project is built on its own).
#   bin/enginecycle                      the tool, with ENGINECYCLE_TOOLS (Windows:
#                                        and enginecycle.dll)
#   lib/libenginecycle.so.M.m.p          the library, SONAME libenginecycle.so.M,
#   lib/libenginecycle.so.M, .so         with its two links (Windows: the
#                                        import library lib/libenginecycle.dll.a)
#   include/enginecycle/enginecycle.h    the C header
#   include/enginecycle/catalogue.hpp    the C++ catalogue (names, units, data files)
#   lib/cmake/enginecycle/               find_package(enginecycle CONFIG)
#   lib/pkgconfig/enginecycle.pc         pkg-config
#   share/enginecycle/examples/          the data files and the engine description,
#                                        host/ (the C host) and python/ (the example)
#   share/enginecycle/engines/NAME/      each engine's description and data set (default, truck-i6)
#   lib/python3/dist-packages/enginecycle/  the Python package, with ENGINECYCLE_PYTHON
#                                        (python/: ENGINECYCLE_PYTHON_INSTALL_DIR)
include(CMakePackageConfigHelpers)

# The library and the tool must be built (scripts/run.sh builds just
# them): without them nothing is installed rather than part of a prefix.
set(built_for_install "\"$<TARGET_FILE:enginecycle>\"")
if(ENGINECYCLE_TOOLS)
  string(APPEND built_for_install " \"$<TARGET_FILE:enginecycle_tool>\"")
endif()
install(CODE "
  foreach(built ${built_for_install})
    if(NOT EXISTS \"\${built}\")
      message(FATAL_ERROR \"\${built} is not built: build the library and the tool first \"
                          \"(scripts/run.sh, or cmake --build ${PROJECT_BINARY_DIR}); nothing was installed\")
    endif()
  endforeach()
")

set(ENGINECYCLE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/enginecycle)
set(ENGINECYCLE_INSTALL_EXAMPLESDIR ${CMAKE_INSTALL_DATADIR}/enginecycle/examples)

install(TARGETS enginecycle EXPORT enginecycleTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/enginecycle/enginecycle.h
              ${PROJECT_SOURCE_DIR}/include/enginecycle/catalogue.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/enginecycle)
if(ENGINECYCLE_TOOLS)
  install(TARGETS enginecycle_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The data files and the engine description, the C host (host/, a
# consumer project of the installed package) and the Python example.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${ENGINECYCLE_INSTALL_EXAMPLESDIR}
        FILES_MATCHING PATTERN "*.dat" PATTERN "*.ini" PATTERN "*.csv"
        PATTERN "*.c" PATTERN "CMakeLists.txt" PATTERN "*.py" PATTERN __pycache__ EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/engines/ DESTINATION ${CMAKE_INSTALL_DATADIR}/enginecycle/engines
        FILES_MATCHING PATTERN "*.dat" PATTERN "*.ini" PATTERN "*.py" PATTERN __pycache__ EXCLUDE)

install(EXPORT enginecycleTargets NAMESPACE enginecycle:: DESTINATION ${ENGINECYCLE_INSTALL_CMAKEDIR})
# The package as installed: its paths relative to its own folder. (The
# build tree's package, package.cmake, is written from the same template.)
set(ENGINECYCLE_PACKAGE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(ENGINECYCLE_PACKAGE_EXAMPLESDIR ${ENGINECYCLE_INSTALL_EXAMPLESDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/enginecycleConfig.cmake.in
  ${PROJECT_BINARY_DIR}/installed/enginecycleConfig.cmake
  INSTALL_DESTINATION ${ENGINECYCLE_INSTALL_CMAKEDIR}
  PATH_VARS ENGINECYCLE_PACKAGE_INCLUDEDIR ENGINECYCLE_PACKAGE_EXAMPLESDIR)
install(FILES ${PROJECT_BINARY_DIR}/installed/enginecycleConfig.cmake ${PROJECT_BINARY_DIR}/enginecycleConfigVersion.cmake
        DESTINATION ${ENGINECYCLE_INSTALL_CMAKEDIR})

# pkg-config: the prefix as a path from the .pc file's own folder.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(ENGINECYCLE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up "/prefix/${pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(ENGINECYCLE_PC_PREFIX "\${pcfiledir}/${pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ENGINECYCLE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ENGINECYCLE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/enginecycle.pc.in ${PROJECT_BINARY_DIR}/installed/enginecycle.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/installed/enginecycle.pc DESTINATION ${pc_dir})
