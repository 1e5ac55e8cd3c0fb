// `enginecycle simulate`: a turbocharged four-stroke diesel engine run cycle
// by cycle on the library's entry points, loaded by name as a host does.
// The tool registers the subcommand in commands.h (`simulate_command`,
// defined in simulate.cpp); this is the function behind it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/config.h"
#include "model/library.h"

namespace ec::simulate {

// Exit statuses of the subcommand.
constexpr int status_valid = 0;        // settled and valid
constexpr int status_bad_input = 1;    // bad command line or engine description, or a failed run
// 2: the library ended the process (a data-file error), with its own message
constexpr int status_invalid = 3;      // settled, but the operating point breaks a limit
constexpr int status_not_settled = 4;  // cycle limit reached, or a limit cycle

struct Request {
  std::vector<std::string> args;          // positional arguments: at most one engine description file
  std::vector<std::string> settings;      // --set KEY=VALUE, applied after the file
  std::optional<std::string> out_dir;     // --out DIR
  std::optional<std::string> summary_file;  // --summary FILE
  bool data_dir_given = false;            // --dir was given: the data files are in the working directory
  std::optional<std::string> engine_set;  // the engine was named as a data set: its folder
};

// Runs the subcommand: reads and checks the engine description, finds the
// data files, runs the engine until it settles, prints the progress lines
// and the summary, and writes the output files. Returns the exit status.
// `load_instance` loads the further library instances of an engine of more
// than four cylinders (model::add_instances).
int simulate_command(const Request& request, const model::EntryLookup& lookup,
                     const model::InstanceLoader& load_instance);

}  // namespace ec::simulate
