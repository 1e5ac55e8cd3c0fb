// Runs input vectors through the entry points of a library file and prints
// every call's outputs as 64-bit patterns, so that two builds of the library
// (the Linux .so, the Windows DLL under Wine) can be compared bit for bit.
//
//   enginecycle_driver LIBRARY REQUESTS
//
// REQUESTS holds one call per line: the entry name, then its input values
// as 16-digit hexadecimal bit patterns. For each call the driver prints one
// line, flushed at once: "NAME RESULT OUT..." with the returned integer and
// the outputs as bit patterns, or "missing NAME" when the library does not
// export the entry. Every call of an entry gets the same fresh output
// array, filled with one fixed pattern, so an output that an entry leaves
// unset reads the same on every platform. Calls run in file order in one
// process, so kept library state carries from call to call as in a host.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "host/host.h"

namespace {

using ec::host::EntryFn;

// The pattern an output holds before the call: a quiet NaN with a payload
// no computation produces.
constexpr std::uint64_t unset_output = 0x7ff8dead0000beefULL;

double from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::uint64_t to_bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "enginecycle_driver: %s\n", message.c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: enginecycle_driver LIBRARY REQUESTS");
  void* library = ec::host::open(argv[1]);
  if (!library) return fail(std::string("cannot load ") + argv[1]);
  std::ifstream requests(argv[2]);
  if (!requests) return fail(std::string("cannot read ") + argv[2]);

  std::string line;
  for (int number = 1; std::getline(requests, line); ++number) {
    std::istringstream fields(line);
    std::string name;
    if (!(fields >> name)) continue;
    const ec::catalogue::Entry* info = ec::catalogue::find(name);
    if (!info) return fail("line " + std::to_string(number) + ": " + name + " is not in the catalogue");

    std::vector<double> in;
    for (std::string hex; fields >> hex;) in.push_back(from_bits(std::strtoull(hex.c_str(), nullptr, 16)));
    if (in.size() != info->inputs.size()) {
      return fail("line " + std::to_string(number) + ": " + name + " takes " +
                  std::to_string(info->inputs.size()) + " inputs, not " + std::to_string(in.size()));
    }
    in.push_back(0.0);  // a valid address also for entries without inputs

    const EntryFn fn = ec::host::find(library, name);
    if (!fn) {
      std::printf("missing %s\n", name.c_str());
      std::fflush(stdout);
      continue;
    }
    std::vector<double> out(info->outputs.size() + 1, from_bits(unset_output));
    const int result = fn(in.data(), nullptr, out.data());
    std::printf("%s %d", name.c_str(), result);
    for (std::size_t k = 0; k < info->outputs.size(); ++k) {
      std::printf(" %016" PRIx64, to_bits(out[k]));
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
