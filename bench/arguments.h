// The benchmarks' own command-line handling, beside Google Benchmark's.
#pragma once

#include <string>

namespace ecbench {

// True when an argument starts with `prefix` (an option given, as
// "--benchmark_repetitions=9" gives "--benchmark_repetitions").
inline bool has_flag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace ecbench
