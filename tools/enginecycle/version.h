// `enginecycle --version`: what the tool runs with.
#pragma once

#include "command.h"

namespace ec::tool {

// Prints the tool's version, the library it loads (its version from the
// file name the loaded path resolves to, and how many of the catalogue's
// entry points it exports) and the data set simulate would read (its
// directory, the files found there and a hash of their contents). Returns
// the exit status: 0, or 1 when the library cannot be loaded.
int print_version(const Invocation& inv);

}  // namespace ec::tool
