# No x87 arithmetic in the library's own code of the 32-bit DLL: every
# result is computed in SSE2 registers in strict 64-bit arithmetic, as on
# Linux (x87 extended precision would change the last bits). Moves through
# the x87 stack remain where the 32-bit calling convention returns a double
# in st(0) (results of the C runtime's exp, log, pow); they do not round.
#
#   cmake -DOBJDUMP=i686-w64-mingw32-objdump -DDLL=enginecycle.dll -P dll_x87.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP DLL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "dll_x87.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${DLL}"
                OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d ${DLL} failed (${rc}): ${err}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" dump_lines "${dump}")

# The library's own functions: everything in namespace ec and the entry points.
set(own_function "^[0-9a-f]+ <(.*ec::.*|_?(Initialize|Terminate|Thdyp|th_[A-Za-z0-9_]+|kvo_[A-Za-z0-9_]+))>:$")
set(x87_arithmetic "\t(f(i?(add|sub|subr|mul|div|divr)[lsp]*|sqrt|prem1?|scale|2xm1|yl2x(p1)?|sin|cos|sincos|ptan|patan|rndint))( |$)")

set(function "")
set(own FALSE)
set(checked 0)
set(faults)
foreach(line IN LISTS dump_lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    if(line MATCHES "${own_function}")
      set(own TRUE)
      math(EXPR checked "${checked} + 1")
    else()
      set(own FALSE)
    endif()
  elseif(own AND line MATCHES "${x87_arithmetic}")
    string(STRIP "${line}" instruction)
    list(APPEND faults "${function}: ${instruction}")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "found none of the library's functions in the disassembly of ${DLL}")
endif()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "x87 arithmetic in the library's code (build with -msse2 -mfpmath=sse):\n  ${text}")
endif()
message(STATUS "${checked} functions of the library checked: no x87 arithmetic")
