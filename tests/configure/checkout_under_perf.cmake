# A checkout under a directory named perf configures the same project as any
# other: a copy of the sources at WORK/perf/enginecycle and the sources where
# they are are configured side by side, and every target must get the same
# sources and the test suite the same tests, none of them missing.
#
#   cmake -DSOURCE=DIR -DWORK=DIR -DGENERATOR=NAME -DCXX=COMPILER -P checkout_under_perf.cmake
#
# Nothing is built: the target sources come from the CMake file API, the
# tests from ctest -N.
cmake_minimum_required(VERSION 3.25)
foreach(var SOURCE WORK GENERATOR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "checkout_under_perf.cmake needs -D${var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
set(copy "${WORK}/perf/enginecycle")
file(MAKE_DIRECTORY "${copy}")
# The project's own files: everything at the top but build trees (build*,
# out) and git.
file(GLOB top RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(entry IN LISTS top)
  if(NOT entry MATCHES "^(build.*|out|\\..*)$")
    file(COPY "${SOURCE}/${entry}" DESTINATION "${copy}")
  endif()
endforeach()

# Configures `source` into `build` and returns, per target, its sources
# (relative to the source tree or to the build tree) and the ctest listing.
function(configure_and_describe source build out_sources out_tests)
  file(MAKE_DIRECTORY "${build}/.cmake/api/v1/query")
  file(TOUCH "${build}/.cmake/api/v1/query/codemodel-v2")
  execute_process(COMMAND "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}"
                          -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring ${source} failed:\n${log}")
  endif()

  file(RELATIVE_PATH build_in_source "${source}" "${build}")
  file(GLOB index "${build}/.cmake/api/v1/reply/index-*.json")
  file(READ "${index}" json)
  string(JSON codemodel_file GET "${json}" reply codemodel-v2 jsonFile)
  file(READ "${build}/.cmake/api/v1/reply/${codemodel_file}" codemodel)
  string(JSON target_count LENGTH "${codemodel}" configurations 0 targets)
  set(lines "")
  math(EXPR last "${target_count} - 1")
  foreach(t RANGE ${last})
    string(JSON name GET "${codemodel}" configurations 0 targets ${t} name)
    string(JSON target_file GET "${codemodel}" configurations 0 targets ${t} jsonFile)
    file(READ "${build}/.cmake/api/v1/reply/${target_file}" target)
    string(JSON source_count ERROR_VARIABLE no_sources LENGTH "${target}" sources)
    if(no_sources OR source_count EQUAL 0)
      list(APPEND lines "${name}: (no sources)")
      continue()
    endif()
    math(EXPR last_source "${source_count} - 1")
    foreach(s RANGE ${last_source})
      string(JSON path GET "${target}" sources ${s} path)
      # Generated sources: under the build tree, written relative to the
      # source tree when the build tree lies inside it.
      string(REPLACE "${build}/" "<build>/" path "${path}")
      string(FIND "${path}" "${build_in_source}/" at)
      if(at EQUAL 0)
        string(REPLACE "${build_in_source}/" "<build>/" path "${path}")
      endif()
      list(APPEND lines "${name}: ${path}")
    endforeach()
  endforeach()
  list(SORT lines)
  set(${out_sources} "${lines}" PARENT_SCOPE)

  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" -N WORKING_DIRECTORY "${build}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE listing)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${build}:\n${listing}")
  endif()
  string(REGEX MATCHALL "Test +#[0-9]+: [^\n]+" tests "${listing}")
  string(REGEX REPLACE "Test +#[0-9]+: " "" tests "${tests}")
  set(${out_tests} "${tests}" PARENT_SCOPE)
endfunction()

configure_and_describe("${SOURCE}" "${WORK}/reference-build" reference_sources reference_tests)
configure_and_describe("${copy}" "${WORK}/perf/build" perf_sources perf_tests)

set(test_program_sources "${perf_sources}")
list(FILTER test_program_sources INCLUDE REGEX "^enginecycle_tests: tests/.+_test\\.cpp$")
list(LENGTH test_program_sources perf_test_sources)
if(perf_test_sources EQUAL 0)
  message(FATAL_ERROR "under ${copy} the test program has no test sources")
endif()
if(NOT perf_sources STREQUAL reference_sources)
  foreach(line IN LISTS reference_sources)
    if(NOT line IN_LIST perf_sources)
      string(APPEND missing "\n  ${line}")
    endif()
  endforeach()
  foreach(line IN LISTS perf_sources)
    if(NOT line IN_LIST reference_sources)
      string(APPEND extra "\n  ${line}")
    endif()
  endforeach()
  message(FATAL_ERROR "under ${copy} the targets get other sources; missing:${missing}\nextra:${extra}")
endif()
list(LENGTH perf_tests test_count)
if(test_count EQUAL 0 OR NOT perf_tests STREQUAL reference_tests)
  message(FATAL_ERROR "under ${copy} ctest lists other tests:\n${perf_tests}\ninstead of:\n${reference_tests}")
endif()
message(STATUS "under ${copy}: ${perf_test_sources} test sources in the test program, ${test_count} tests listed before a build, as elsewhere")
file(REMOVE_RECURSE "${WORK}")
