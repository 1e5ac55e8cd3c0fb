# The export table of the Windows DLL, read with the MinGW objdump: it must
# hold exactly the catalogue's entry names, undecorated (no leading
# underscore, no @N suffix), every export must have a name, and the DLL
# must import no MinGW runtime DLL.
#
#   cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=enginecycle.dll
#         -DCATALOGUE=src/interface/catalogue.h
#         -DENTRY_POINTS=src/interface/entry_points.cpp -P dll_exports.cmake
#
# While entry points are still being written, a catalogue name that no line
# of entry_points.cpp defines yet is reported as "not exported yet" and the
# check ends without failing (the test counts as skipped); a name that is
# defined but missing from the DLL, or any name beyond the catalogue, fails.
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL CATALOGUE ENTRY_POINTS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dll_exports.cmake needs -D${var}=...")
  endif()
endforeach()

# Catalogue names: the first field of each record of the entries[] table.
file(READ "${CATALOGUE}" catalogue_text)
string(FIND "${catalogue_text}" "inline constexpr Entry entries[] = {" table_start)
if(table_start LESS 0)
  message(FATAL_ERROR "no entries[] table in ${CATALOGUE}")
endif()
string(SUBSTRING "${catalogue_text}" ${table_start} -1 table_text)
string(FIND "${table_text}" "};" table_end)
string(SUBSTRING "${table_text}" 0 ${table_end} table_text)
string(REGEX MATCHALL "\n[ \t]*{\"[A-Za-z_][A-Za-z0-9_]*\"" records "${table_text}")
set(catalogue)
foreach(record IN LISTS records)
  string(REGEX REPLACE ".*{\"([A-Za-z0-9_]+)\"" "\\1" name "${record}")
  list(APPEND catalogue ${name})
endforeach()
list(LENGTH catalogue catalogue_count)
if(NOT catalogue_count EQUAL 21)
  message(FATAL_ERROR "read ${catalogue_count} names from ${CATALOGUE}, expected the 21 entries: ${catalogue}")
endif()

# Entry points defined in the source: EC_ENTRY(name, ...) and EC_EXPORT int name(.
file(STRINGS "${ENTRY_POINTS}" source_lines REGEX "^[ \t]*(EC_ENTRY\\(|EC_EXPORT int )")
set(defined)
foreach(line IN LISTS source_lines)
  string(REGEX REPLACE "^[ \t]*(EC_ENTRY\\(|EC_EXPORT int )([A-Za-z0-9_]+).*" "\\2" name "${line}")
  list(APPEND defined ${name})
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${DLL}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed (${rc}): ${err}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump}")

set(exported)
set(imports)
set(address_count -1)
set(in_names FALSE)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names TRUE)
  elseif(in_names AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names FALSE)
  endif()
  if(address_count LESS 0 AND line MATCHES "^\tExport Address Table[ \t]+([0-9a-fA-F]+)$")
    math(EXPR address_count "0x${CMAKE_MATCH_1}")
  endif()
  if(line MATCHES "^\tDLL Name: (.+)$")
    list(APPEND imports "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(faults)
list(LENGTH exported exported_count)
if(address_count LESS 0)
  list(APPEND faults "no export table in ${DLL}")
elseif(NOT address_count EQUAL exported_count)
  list(APPEND faults "${address_count} exported addresses but ${exported_count} exported names (exports by ordinal only)")
endif()
foreach(name IN LISTS exported)
  if(name MATCHES "^_|@[0-9]+$")
    list(APPEND faults "decorated export '${name}' (a leading underscore or an @N suffix)")
  elseif(NOT name IN_LIST catalogue)
    list(APPEND faults "'${name}' is exported but is no catalogue entry")
  endif()
endforeach()
set(missing)
set(not_yet)
foreach(name IN LISTS catalogue)
  if(NOT name IN_LIST exported)
    if(name IN_LIST defined)
      list(APPEND missing ${name})
    else()
      list(APPEND not_yet ${name})
    endif()
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " text)
  list(APPEND faults "defined in entry_points.cpp but not exported: ${text}")
endif()
foreach(dll IN LISTS imports)
  if(dll MATCHES "^[Ll][Ii][Bb]")
    list(APPEND faults "imports the MinGW runtime DLL ${dll} (the runtime must be linked statically)")
  endif()
endforeach()

list(JOIN exported ", " exported_text)
list(JOIN imports ", " imports_text)
message(STATUS "${DLL}: ${exported_count} exports: ${exported_text}")
message(STATUS "imports: ${imports_text}")
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "export table check failed:\n  ${text}")
endif()
if(not_yet)
  list(LENGTH not_yet n)
  list(JOIN not_yet ", " text)
  # The words "not exported yet" mark the test as skipped (SKIP_REGULAR_EXPRESSION).
  message(STATUS "${exported_count} of 21 catalogue entries exported; ${n} not exported yet: ${text}. "
                 "This check passes once all 21 are present.")
else()
  message(STATUS "exactly the 21 catalogue entries are exported, undecorated")
endif()
