# Another project uses the library (the project in consumer/), and the C
# example host it builds against enginecycle::enginecycle runs on the
# example data:
#   MODE=subproject  the project adds these sources with add_subdirectory.
#                    GoogleTest cannot be found, the build type is left
#                    empty and the project's own C++ flags name another
#                    optimisation level and FMA contraction: the library
#                    must build all the same, its compile lines carry the
#                    one optimisation level OPTIMIZATION, its results are
#                    bit for bit those of LIBRARY (checked with OUTPUTS,
#                    the output dump, when given), and an install of the
#                    project holds only the project's own program.
#   MODE=package     the project finds the package of the build tree BUILD
#                    and links LIBRARY, the library built there.
#
#   cmake -DMODE=subproject|package -DSOURCE=DIR -DBUILD=DIR -DWORK=DIR -DGENERATOR=NAME -DCXX=COMPILER
#         -DLIBRARY=FILE [-DOPTIMIZATION=FLAG] [-DOUTPUTS=FILE] -P consumer.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var MODE SOURCE BUILD WORK GENERATOR CXX LIBRARY)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consumer.cmake needs -D${var}=...")
  endif()
endforeach()

# Runs a command; a failure ends the test with its output. The output is
# left in `output`.
function(run what)
  cmake_parse_arguments(PARSE_ARGV 1 run "" "WORKING_DIRECTORY" "COMMAND")
  if(NOT run_WORKING_DIRECTORY)
    set(run_WORKING_DIRECTORY "${WORK}")
  endif()
  execute_process(COMMAND ${run_COMMAND} WORKING_DIRECTORY "${run_WORKING_DIRECTORY}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(build "${WORK}/build")
set(configure "${CMAKE_COMMAND}" -S "${SOURCE}/tests/configure/consumer" -B "${build}" -G "${GENERATOR}"
              -DCMAKE_CXX_COMPILER=${CXX})
if(MODE STREQUAL "subproject")
  list(APPEND configure -DENGINECYCLE_SUBPROJECT=${SOURCE} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
                        -DCMAKE_BUILD_TYPE= "-DCMAKE_CXX_FLAGS=-O3 -ffp-contract=fast"
                        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
elseif(MODE STREQUAL "package")
  list(APPEND configure -Denginecycle_DIR=${BUILD})
else()
  message(FATAL_ERROR "MODE must be subproject or package, not '${MODE}'")
endif()
run("configuring the consumer" COMMAND ${configure})
run("building the consumer" COMMAND "${CMAKE_COMMAND}" --build "${build}" --parallel 4)

file(READ "${build}/library.txt" linked)
# Whether `path` lies below the folder `dir`.
function(is_below path dir out)
  string(FIND "${path}" "${dir}/" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(MODE STREQUAL "package" AND NOT linked STREQUAL LIBRARY)
  message(FATAL_ERROR "the consumer links ${linked}, not the build tree's ${LIBRARY}")
endif()

# The host prints one line per call, among them the gas properties and the
# heat release; the library reads the data files from the working directory.
run("running the host" COMMAND "${build}/cycle_host" WORKING_DIRECTORY "${SOURCE}/examples")
foreach(entry th_PT kvo_valai kvo_rohr)
  if(NOT output MATCHES "(^|\n)${entry}\\(")
    message(FATAL_ERROR "the host printed no ${entry} call:\n${output}")
  endif()
endforeach()

if(MODE STREQUAL "subproject")
  is_below("${linked}" "${build}" own)
  if(NOT own)
    message(FATAL_ERROR "the consumer links ${linked}, not the library it built")
  endif()

  file(READ "${build}/compile_commands.json" commands)
  string(JSON count LENGTH "${commands}")
  math(EXPR last "${count} - 1")
  set(library_sources 0)
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    is_below("${file}" "${SOURCE}/src" in_library)
    if(NOT in_library)
      continue()
    endif()
    math(EXPR library_sources "${library_sources} + 1")
    string(JSON command GET "${commands}" ${i} command)
    string(REGEX MATCHALL " -O[^ ]*" levels "${command}")
    if(DEFINED OPTIMIZATION AND NOT levels STREQUAL " ${OPTIMIZATION}")
      message(FATAL_ERROR "${file} compiles with '${levels}', not once with ${OPTIMIZATION}:\n${command}")
    endif()
  endforeach()
  if(library_sources EQUAL 0)
    message(FATAL_ERROR "no library source among the consumer's compile commands")
  endif()

  if(DEFINED OUTPUTS)
    run("the output dump of ${LIBRARY}" COMMAND "${OUTPUTS}" "${LIBRARY}")
    set(reference "${output}")
    run("the output dump of ${linked}" COMMAND "${OUTPUTS}" "${linked}")
    if(NOT output STREQUAL reference)
      message(FATAL_ERROR "the library built inside the consumer computes other bits than ${LIBRARY}")
    endif()
  endif()

  run("installing the consumer" COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${WORK}/prefix")
  file(GLOB_RECURSE installed RELATIVE "${WORK}/prefix" "${WORK}/prefix/*")
  if(NOT installed STREQUAL "bin/cycle_host")
    message(FATAL_ERROR "the consumer's install holds '${installed}', not its program alone")
  endif()
endif()
message(STATUS "consumer (${MODE}): built against ${linked}, the host ran")
file(REMOVE_RECURSE "${WORK}")
