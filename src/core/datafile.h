// Reading the library's plain-text data files by read statements with
// list-directed rules (core/list_input.h).
//
// Every failure is fatal: a message naming the unit and the file goes to
// standard error and the process ends with a non-zero status.
#pragma once

// The library's own code only (it ends the process); others read the data
// files through core/list_input.h.
#if !defined(ENGINECYCLE_LIBRARY_CODE)
#error "core/datafile.h is internal to the library; hosts use enginecycle/catalogue.hpp and enginecycle/enginecycle.h"
#endif

#include <initializer_list>
#include <string_view>

#include "core/list_input.h"

namespace ec::datafile {

// Opens `name` in the current working directory. A missing file (or a path
// that is not a readable regular file) is fatal: "file not found".
File open(std::string_view name, int unit);

// One read statement with its targets in order.
void read(File& file, std::initializer_list<Target> targets);

// Ends the process with one of the reading messages, for example
// fail(file, "end-of-file during read") or a capacity message.
[[noreturn]] void fail(const Error& e);
[[noreturn]] void fail(const File& file, std::string_view what);

}  // namespace ec::datafile
