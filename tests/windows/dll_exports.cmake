# The export table of the Windows DLL, read with the MinGW objdump: it must
# hold exactly the catalogue's entry names (the list enginecycle_gen
# prints), undecorated (no leading
# underscore, no @N suffix), every export must have a name, and the DLL
# must import no MinGW runtime DLL.
#
#   cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=enginecycle.dll
#         -DNAMES=enginecycle_entries.txt -P dll_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL NAMES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dll_exports.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../support/export_check.cmake)

read_entry_names("${NAMES}" catalogue)
list(LENGTH catalogue catalogue_count)
tool_output_lines(dump_lines "${OBJDUMP}" -p "${DLL}")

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
check_every_entry_exported("${catalogue}" "${exported}" faults)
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
message(STATUS "exactly the ${catalogue_count} catalogue entries are exported, undecorated")
