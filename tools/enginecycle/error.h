// The tool reports its failures as the model does (model/error.h): one
// error type, caught at the command's edge (main.cpp, or a command that
// prints its own prefix), printed on standard error with a non-zero exit
// status.
#pragma once

#include "model/error.h"

namespace ec::tool {

using model::Error;

// Exit status of every failure the tool detects itself. The library's own
// fatal conditions end the process with the library's status instead.
inline constexpr int failure_status = 1;

// A data file that a call or a run would read and that is missing or
// unreadable, found before the library would end the process on it: the
// library's status for its data-file errors.
struct DataFileError : Error {
  using Error::Error;
};
inline constexpr int data_file_status = 2;

}  // namespace ec::tool
