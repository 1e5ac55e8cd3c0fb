// `enginecycle simulate`: a turbocharged four-stroke diesel engine run cycle
// by cycle on the library's entry points, loaded by name as a host does.
// The tool registers the subcommand in commands.h (`simulate_command`,
// defined in simulate.cpp); this is the function behind it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ec::simulate {

// The calling shape every exported entry point shares.
using EntryFn = int (*)(const double* in, void* unused, double* out);

// Finds an exported entry point of the loaded library by name; null when the
// library does not export it.
using EntryLookup = std::function<EntryFn(std::string_view name)>;

struct Request {
  std::vector<std::string> args;      // positional arguments: at most one engine description file
  std::optional<std::string> out_dir; // --out DIR
  bool data_dir_given = false;        // --dir was given: the data files are in the working directory
};

// Runs the subcommand: reads and checks the engine description, finds the
// data files, runs the engine until it settles, prints the progress lines
// and the summary, and writes the output files. Returns the exit status:
// 0 after a run (also one that reached its cycle limit unsettled), 1 for a
// bad command line, a bad engine description or a failed run.
int simulate_command(const Request& request, const EntryLookup& lookup);

}  // namespace ec::simulate
