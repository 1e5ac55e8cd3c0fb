# Shared parts of the export-table checks (so_exports.cmake,
# dll_exports.cmake), included by those scripts.

# The catalogue's entry names, one a line, as enginecycle_gen prints them.
function(read_entry_names names_file out_var)
  file(STRINGS "${names_file}" names)
  if(NOT names)
    message(FATAL_ERROR "no entry names in ${names_file}")
  endif()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The lines a tool prints, as a list; the check fails if the tool does.
function(tool_output_lines out_var)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${rc}): ${err}")
  endif()
  string(REPLACE ";" "\\;" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  set(${out_var} "${lines}" PARENT_SCOPE)
endfunction()

# Appends to the list faults_var one fault naming every catalogue entry that
# is not among the exported names.
function(check_every_entry_exported catalogue exported faults_var)
  set(missing)
  foreach(name IN LISTS catalogue)
    if(NOT name IN_LIST exported)
      list(APPEND missing ${name})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " text)
    set(${faults_var} ${${faults_var}} "catalogue entries not exported: ${text}" PARENT_SCOPE)
  endif()
endfunction()
