/*
 * Ends the process through std::exit, so atexit handlers and static destructors still run.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace ec {

void end_process(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::exit(2);
}

}  // namespace ec
