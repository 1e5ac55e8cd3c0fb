// What every subcommand shares: its parsed command line and its
// description in the command table (main.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "enginecycle/catalogue.hpp"
#include "dynlib.h"
#include "model/library.h"

namespace ec::tool {

// The options a command may accept, as bits of Command::options.
enum Option : unsigned {
  option_library = 1u << 0,  // --library PATH
  option_dir = 1u << 1,      // --dir DIR
  option_json = 1u << 2,     // --json
  option_vary = 1u << 3,     // --vary NAME=START:STOP:STEP (repeatable)
  option_out = 1u << 4,      // --out DIR
  option_set = 1u << 5,      // --set KEY=VALUE (repeatable)
  option_summary = 1u << 6,  // --summary FILE
  option_speeds = 1u << 7,     // --speeds LIST|START:STOP:STEP
  option_fuel = 1u << 8,       // --fuel LIST|START:STOP:STEP
  option_bmep = 1u << 9,       // --bmep LIST|START:STOP:STEP
  option_full_load = 1u << 10, // --full-load
  option_jobs = 1u << 11,      // -j N, --jobs N
  option_quiet = 1u << 12,     // --quiet
  option_timeout = 1u << 13,   // --timeout SECONDS
  option_limit = 1u << 14,     // --limit KEY=VALUE (repeatable)
  option_points = 1u << 15,    // --points FILE.csv
  option_load = 1u << 16,      // --load LIST|START:STOP:STEP (percent of full load)
  option_scheduler = 1u << 17, // --scheduler local|slurm
  option_task = 1u << 18,      // --task-index I, --task-count K (one array task of a batch)
  option_no_wait = 1u << 19,   // --no-wait
  option_slurm = 1u << 20,     // --partition, --time, --account, --max-tasks, --throttle,
                               // --cpus-per-task, --sbatch-arg (repeatable)
  option_profile = 1u << 21,   // --profile FILE.csv
  option_trace = 1u << 22,     // --trace
};

struct Invocation {
  std::string command;
  std::vector<std::string> args;  // positional arguments after the command
  std::optional<std::string> library;
  std::optional<std::string> dir;
  bool json = false;
  std::vector<std::string> vary;
  std::optional<std::string> out;
  std::vector<std::string> set;
  std::optional<std::string> summary;
  std::optional<std::string> speeds, fuel, bmep, jobs, timeout;
  bool full_load = false;
  bool quiet = false;
  std::vector<std::string> limits;
  std::optional<std::string> points, load, scheduler, task_index, task_count, profile;
  bool no_wait = false;
  bool trace = false;
  std::optional<std::string> partition, time, account, max_tasks, throttle, cpus_per_task;
  std::vector<std::string> sbatch_args;
  bool help = false;
  bool version = false;  // --version
  unsigned given = 0;  // Option bits of the options on the command line
  // The first option that no command has; refused once the command is known,
  // so that the suggestion comes from that command's options.
  std::optional<std::string> unknown_option;
};

struct Command {
  std::string_view name;
  std::string_view synopsis;  // "call ENTRY V0 V1 ..."
  std::string_view summary;   // one line for the command overview
  std::string_view details;   // further lines of `enginecycle help COMMAND`
  unsigned options;           // Option bits the command accepts
  int (*run)(const Invocation&);
};

// Parses the arguments after the program name; throws Error for an option
// without its value or with one it does not take. An unknown option is kept
// in unknown_option.
Invocation parse_command_line(std::span<const std::string_view> argv);

// Error for inv.unknown_option, with the nearest option of `accepted` (Option
// bits; --help always) when one is close, else the options `command_name`
// takes.
[[noreturn]] void refuse_unknown_option(const Invocation& inv, std::string_view command_name, unsigned accepted);

// The library named by --library (relative to the directory the tool was
// started in), else the one built beside the tool.
Library load_library(const Invocation& inv);

// Further instances of `library` for an engine's heat release, each a copy
// loaded from the working directory of the moment (the run directory). They
// stay loaded until the process ends.
model::InstanceLoader instance_loader(const Library& library);

// The library file loaded without --library: beside the tool (a build tree,
// Windows), else in the installed library folder.
std::filesystem::path default_library_path();

// Makes --dir, if given, the working directory, where the library looks for
// its data files.
void enter_dir(const Invocation& inv);

// For `command` (call, sweep) running `entry` on `vectors`: checks that the
// data files those calls read are readable in --dir, or finds the first
// place that holds them as `simulate` finds its data, and makes that the
// working directory. A missing or unreadable file is a DataFileError that
// names the file, the directory and the command.
void enter_data_dir(const Invocation& inv, const catalogue::Entry& entry,
                    const std::vector<std::vector<double>>& vectors, const std::string& command);

}  // namespace ec::tool
