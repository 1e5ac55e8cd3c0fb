// The one kind of failure the tool reports itself: a message for the user,
// printed on standard error, with a non-zero exit status.
#pragma once

#include <stdexcept>

namespace ec::tool {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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
