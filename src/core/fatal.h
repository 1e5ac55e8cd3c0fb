// The library's one way of ending the host process, for the two conditions
// that end it: a data file that cannot be read and a compressor pressure
// ratio above its map.
#pragma once

#include <string_view>

namespace ec {

// Writes `message` and a line end to standard error and ends the process
// with status 2.
[[noreturn]] void end_process(std::string_view message);

}  // namespace ec
