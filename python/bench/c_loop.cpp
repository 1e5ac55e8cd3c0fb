// The baseline of the Python package's overhead: a plain loop over input
// vectors calling one exported entry point, loaded by name as a host does.
//
//   enginecycle_python_c_loop LIBRARY ENTRY VECTORS_FILE REPEATS
//
// VECTORS_FILE holds the input vectors as native doubles, one whole vector
// after another. Prints the fastest of REPEATS passes in seconds and the
// first output vector's bits (so the loop's results are used).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "enginecycle/catalogue.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LIBRARY ENTRY VECTORS_FILE REPEATS\n", argv[0]);
    return 1;
  }
  const ec::catalogue::Entry* entry = ec::catalogue::find(argv[2]);
  if (!entry || entry->inputs.empty()) {
    std::fprintf(stderr, "no entry with inputs named %s\n", argv[2]);
    return 1;
  }
  void* handle = ec::host::open(argv[1]);
  const ec::host::EntryFn fn = ec::host::find(handle, entry->name.data());
  if (!fn) {
    std::fprintf(stderr, "cannot load %s from %s: %s\n", argv[2], argv[1], ec::host::error().c_str());
    return 1;
  }

  std::ifstream file(argv[3], std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t n_in = entry->inputs.size();
  const std::size_t n_out = entry->outputs.size();
  if (!file || bytes.empty() || bytes.size() % (n_in * sizeof(double)) != 0) {
    std::fprintf(stderr, "%s does not hold whole input vectors of %s\n", argv[3], argv[2]);
    return 1;
  }
  const std::size_t count = bytes.size() / (n_in * sizeof(double));
  std::vector<double> in(count * n_in);
  std::memcpy(in.data(), bytes.data(), bytes.size());
  std::vector<double> out(count * n_out);

  const int repeats = std::max(1, std::atoi(argv[4]));
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < count; ++i) fn(&in[i * n_in], nullptr, &out[i * n_out]);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  std::uint64_t first = 0;
  if (n_out) std::memcpy(&first, out.data(), sizeof first);
  std::printf("%.9f %016llx\n", best, static_cast<unsigned long long>(first));
  return 0;
}
