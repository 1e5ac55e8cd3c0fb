// enginecycle: call the engine-cycle library's entry points from the shell,
// through the shared library, exactly as a host does.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "entries.h"
#include "error.h"
#include "model/config.h"
#include "version.h"

namespace ec::tool {

namespace {

int run_help(const Invocation& inv);

// The subcommands registered in commands.h.
#define EC_TOOL_ADDRESS(name) &name##_command,
const Command* const commands[] = {EC_TOOL_COMMANDS(EC_TOOL_ADDRESS)};
#undef EC_TOOL_ADDRESS

const Command help_command{
    "help", "help [COMMAND | keys]", "this overview, the details of one command, or the engine keys", "", 0,
    run_help,
};

const Command* find_command(std::string_view name) {
  if (name == help_command.name) return &help_command;
  for (const Command* c : commands) {
    if (c->name == name) return c;
  }
  return nullptr;
}

void print_overview(std::FILE* stream) {
  std::fprintf(stream, "usage: enginecycle COMMAND [ARGUMENTS] [OPTIONS]\n\ncommands:\n");
  for (const Command* c : commands) {
    std::fprintf(stream, "  %-10.*s %.*s\n", static_cast<int>(c->name.size()), c->name.data(),
                 static_cast<int>(c->summary.size()), c->summary.data());
  }
  std::fprintf(stream,
               "  %-10.*s %.*s\n\n"
               "options:\n"
               "  --version       the versions of the tool, the library and the data set\n"
               "  --library PATH  load this library instead of the one beside the tool\n"
               "  --dir DIR       working directory in which the library finds its data files\n"
               "  --json          (call) print the outputs as JSON\n"
               "  --vary N=A:B:S  (sweep) vary input N from A to B in steps of S; (map) an engine key\n"
               "  --out DIR       (simulate) write the trace, cycle history and plots into DIR\n"
               "  --set K=V       (simulate) override one engine-description key\n"
               "  --summary FILE  (simulate) write the settled figures as JSON to FILE\n"
               "  --speeds, --fuel, --bmep, --load, --full-load, --points, -j N, --quiet,\n"
               "  --timeout S, --limit K=V, --scheduler\n"
               "                  (map) see enginecycle help map\n",
               static_cast<int>(help_command.name.size()), help_command.name.data(),
               static_cast<int>(help_command.summary.size()), help_command.summary.data());
}

void print_command_help(const Command& c) {
  // One usage line per line of the synopsis.
  std::string_view synopsis = c.synopsis;
  for (const char* lead = "usage: "; !synopsis.empty(); lead = "       ") {
    const std::size_t end = std::min(synopsis.find('\n'), synopsis.size());
    std::printf("%senginecycle %.*s\n", lead, static_cast<int>(end), synopsis.data());
    synopsis.remove_prefix(std::min(end + 1, synopsis.size()));
  }
  std::printf("%.*s\n", static_cast<int>(c.summary.size()), c.summary.data());
  if (!c.details.empty()) std::printf("\n%.*s\n", static_cast<int>(c.details.size()), c.details.data());
  if (c.options & option_library) {
    std::printf("  --library PATH  load this library instead of the one beside the tool\n");
  }
}

const Command& require_command(std::string_view name) {
  if (const Command* c = find_command(name)) return *c;
  std::vector<std::string_view> names{help_command.name};
  for (const Command* c : commands) names.push_back(c->name);
  const std::optional<std::string_view> meant = close_match(name, names);
  throw Error("unknown command \"" + std::string(name) + "\"" +
              (meant ? "; did you mean " + std::string(*meant) + "?" : std::string()) +
              " (enginecycle help lists the commands)");
}

int run_help(const Invocation& inv) {
  if (inv.args.empty()) {
    print_overview(stdout);
  } else if (inv.args.size() == 1 && inv.args[0] == "keys") {
    std::fputs(model::format_key_table().c_str(), stdout);
  } else if (inv.args.size() == 1) {
    print_command_help(require_command(inv.args[0]));
  } else {
    throw Error("help takes at most one COMMAND");
  }
  return 0;
}

// Options that the command does not use are refused rather than ignored.
void check_options(const Command& c, const Invocation& inv) {
  static constexpr std::pair<Option, std::string_view> names[] = {
      {option_library, "--library"}, {option_dir, "--dir"}, {option_json, "--json"}, {option_vary, "--vary"},
      {option_out, "--out"}, {option_set, "--set"}, {option_summary, "--summary"}, {option_speeds, "--speeds"},
      {option_fuel, "--fuel"}, {option_bmep, "--bmep"}, {option_full_load, "--full-load"}, {option_jobs, "--jobs"},
      {option_quiet, "--quiet"}, {option_timeout, "--timeout"}, {option_limit, "--limit"},
      {option_points, "--points"}, {option_load, "--load"}, {option_scheduler, "--scheduler"},
      {option_task, "--task-index/--task-count"}, {option_no_wait, "--no-wait"},
      {option_slurm, "--partition/--time/--account/--max-tasks/--throttle/--cpus-per-task/--sbatch-arg"}};
  for (const auto& [bit, name] : names) {
    if ((inv.given & bit) && !(c.options & bit)) {
      throw Error(std::string(name) + " does not apply to " + std::string(c.name));
    }
  }
}

// Every option bit, for an unknown option given without a command.
constexpr unsigned every_option = option_library | option_dir | option_json | option_vary | option_out;

int run(std::span<const std::string_view> argv) {
  const Invocation inv = parse_command_line(argv);
  if (inv.version && !inv.unknown_option) return print_version(inv);
  if (inv.command.empty()) {
    if (inv.unknown_option) refuse_unknown_option(inv, "", every_option);
    if (inv.help) {
      print_overview(stdout);
      return 0;
    }
    print_overview(stderr);
    return failure_status;
  }
  const Command& command = require_command(inv.command);
  if (inv.unknown_option) refuse_unknown_option(inv, command.name, command.options);
  if (inv.help) {
    print_command_help(command);
    return 0;
  }
  check_options(command, inv);
  return command.run(inv);
}

}  // namespace

}  // namespace ec::tool

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  try {
    const int status = ec::tool::run(args);
    // A write that failed on the way (a full disk, a closed pipe's error)
    // leaves the stream's error flag set even when the last flush succeeds.
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout) {
      std::fprintf(stderr, "enginecycle: cannot write to standard output\n");
      return ec::tool::failure_status;
    }
    return status;
  } catch (const ec::tool::DataFileError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "enginecycle: %s\n", e.what());
    return ec::tool::data_file_status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "enginecycle: %s\n", e.what());
    return ec::tool::failure_status;
  }
}
