// `enginecycle simulate`: a turbocharged four-stroke diesel engine run cycle
// by cycle on the library's entry points, loaded by name as a host does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ec::simulate {

// The calling shape every exported entry point shares.
using EntryFn = int (*)(const double* in, void* unused, double* out);

// Finds an exported entry point of the loaded library by name; null when the
// library does not export it.
using EntryLookup = std::function<EntryFn(std::string_view name)>;

// Runs the subcommand. `args` are the arguments after "simulate". Returns
// the process exit status: 0 after a run, 1 when the run failed (a cycle
// limit without settling is not a failure), 2 for a bad command line or a
// bad engine description.
int simulate_command(const std::vector<std::string>& args, const EntryLookup& lookup);

}  // namespace ec::simulate
