// The library's one way of ending the host process, for the two conditions
// that end it: a data file that cannot be read and a compressor pressure
// ratio above its map.
#pragma once

// The library's own code only (it ends the process); others read the data
// files through core/list_input.h.
#if !defined(ENGINECYCLE_LIBRARY_CODE)
#error "core/fatal.h is internal to the library; hosts use enginecycle/catalogue.hpp and enginecycle/enginecycle.h"
#endif

#include <string_view>

namespace ec {

// Writes `message` and a line end to standard error and ends the process
// with status 2.
[[noreturn]] void end_process(std::string_view message);

}  // namespace ec
