// Small pieces shared by the tests that run a child process (POSIX only).
#pragma once

#if !defined(_WIN32)
#include <sys/types.h>

#include <cstdio>
#include <string>

namespace ectest {

// Everything written to a temporary file, from its start.
std::string read_all(std::FILE* f);

// Waits for the child `pid` and returns its wait status.
int wait_for_child(pid_t pid);

}  // namespace ectest
#endif
