// The one kind of failure of the engine model and the tool: a message for
// the user, naming what is wrong and where ("engine.ini:3: bore = 9 is out
// of range ..."), thrown where the fault is found and caught once, at the
// edge of the command, which prints it and decides the exit status.
//
// Exceptions rather than a result type: every failure here ends the
// command (a reader stops at its first fault, a run that cannot go on
// cannot be resumed), so nothing between the fault and the command's edge
// has anything to do with it but pass it on; an exception does that
// without a check at every level, and a failure cannot be dropped by a
// caller that forgets to look. A reader that wraps a nested failure with
// where it stands (a file and line) catches, prefixes and throws again.
//
// Outcomes that are no failure stay values: a run that settles at an
// invalid operating point (its reasons, figures.h), a run that does not
// settle, a point of a map whose child process did not start or failed
// (the map records it and goes on), a note or a warning.
#pragma once

#include <stdexcept>
#include <string>

namespace ec::model {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What `step` returns; an Error from it is thrown again with `context` in
// front of its message ("engine.ini:3: " + "bore = 9 is out of range ...").
template <class Step>
auto with_context(const std::string& context, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Error& e) {
    throw Error(context + e.what());
  }
}

}  // namespace ec::model
