// Running a piece of a test in a forked child process, so that the library's
// kept state (tables loaded at first use) starts fresh for it and a process
// end inside the library can be observed.
#pragma once

#include <functional>
#include <string>

namespace ectest {

struct ChildRun {
  bool exited = false;    // ended by exit (not by a signal)
  int status = -1;        // exit status when exited, else the signal number
  bool finished = false;  // the body returned
  std::string out;        // what the body (and the library) printed on stdout
  std::string err;        // standard error: library messages, sanitizer reports
};

// Runs `body` in a child process in the current working directory. The
// child ends with exit(0) after `body` returns, so that exit checks such
// as the leak sanitizer's run; `finished` says whether it got there.
ChildRun run_isolated(const std::function<void()>& body);

}  // namespace ectest
