# The dynamic symbol table of the Linux library, read with nm: it must hold
# exactly the catalogue's entry names (the list enginecycle_gen prints), each
# a function, and nothing else.
#
#   cmake -DNM=nm -DLIBRARY=libenginecycle.so -DNAMES=enginecycle_entries.txt -P so_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var NM LIBRARY NAMES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "so_exports.cmake needs -D${var}=...")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../support/export_check.cmake)

read_entry_names("${NAMES}" catalogue)
list(LENGTH catalogue catalogue_count)
tool_output_lines(dump_lines "${NM}" -D --defined-only "${LIBRARY}")

set(faults)
set(exported)
foreach(line IN LISTS dump_lines)
  if(line STREQUAL "")
    continue()
  elseif(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    list(APPEND faults "unreadable nm line '${line}'")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  list(APPEND exported "${name}")
  if(NOT name IN_LIST catalogue)
    list(APPEND faults "'${name}' (type ${type}) is exported but is no catalogue entry")
  elseif(NOT type STREQUAL "T")
    list(APPEND faults "'${name}' is exported as type ${type}, not as a function")
  endif()
endforeach()
check_every_entry_exported("${catalogue}" "${exported}" faults)

list(LENGTH exported exported_count)
message(STATUS "${LIBRARY}: ${exported_count} exports")
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "export table check failed:\n  ${text}")
endif()
message(STATUS "exactly the ${catalogue_count} catalogue entries are exported")
