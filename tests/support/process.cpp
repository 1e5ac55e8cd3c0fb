/*
 * Reads back what a child wrote to a temporary file and waits for a child, repeating the wait when
 * a signal interrupts it.
 */
#include "support/process.h"

#if !defined(_WIN32)
#include <sys/wait.h>

#include <cerrno>

namespace ectest {

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

int wait_for_child(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return wstatus;
}

}  // namespace ectest
#endif
