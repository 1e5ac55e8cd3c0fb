#include "command.h"

#include <array>
#include <system_error>

#include "data_dir.h"
#include "entries.h"
#include "error.h"

#ifndef ENGINECYCLE_LIBRARY_NAME
#error "ENGINECYCLE_LIBRARY_NAME must name the library file built beside the tool"
#endif
#ifndef ENGINECYCLE_INSTALLED_LIBRARY_DIR
#error "ENGINECYCLE_INSTALLED_LIBRARY_DIR must name the installed library folder relative to the tool's"
#endif

namespace ec::tool {

namespace {

struct OptionSpec {
  std::string_view name;
  Option bit;
  bool takes_value;
};

constexpr std::array<OptionSpec, 30> option_specs{{
    {"library", option_library, true},
    {"dir", option_dir, true},
    {"json", option_json, false},
    {"vary", option_vary, true},
    {"out", option_out, true},
    {"set", option_set, true},
    {"summary", option_summary, true},
    {"speeds", option_speeds, true},
    {"fuel", option_fuel, true},
    {"bmep", option_bmep, true},
    {"full-load", option_full_load, false},
    {"jobs", option_jobs, true},
    {"quiet", option_quiet, false},
    {"timeout", option_timeout, true},
    {"limit", option_limit, true},
    {"points", option_points, true},
    {"load", option_load, true},
    {"scheduler", option_scheduler, true},
    {"task-index", option_task, true},
    {"task-count", option_task, true},
    {"no-wait", option_no_wait, false},
    {"partition", option_slurm, true},
    {"time", option_slurm, true},
    {"account", option_slurm, true},
    {"max-tasks", option_slurm, true},
    {"throttle", option_slurm, true},
    {"cpus-per-task", option_slurm, true},
    {"sbatch-arg", option_slurm, true},
    {"profile", option_profile, true},
    {"trace", option_trace, false},
}};

void store(Invocation& inv, const OptionSpec& spec, std::string value) {
  const auto once = [&](std::optional<std::string>& slot) {
    if (slot) throw Error("--" + std::string(spec.name) + " is given twice");
    slot = std::move(value);
  };
  switch (spec.bit) {
    case option_library: once(inv.library); break;
    case option_dir: once(inv.dir); break;
    case option_json: inv.json = true; break;
    case option_vary: inv.vary.push_back(std::move(value)); break;
    case option_out: once(inv.out); break;
    case option_set: inv.set.push_back(std::move(value)); break;
    case option_summary: once(inv.summary); break;
    case option_speeds: once(inv.speeds); break;
    case option_fuel: once(inv.fuel); break;
    case option_bmep: once(inv.bmep); break;
    case option_full_load: inv.full_load = true; break;
    case option_jobs: once(inv.jobs); break;
    case option_quiet: inv.quiet = true; break;
    case option_timeout: once(inv.timeout); break;
    case option_limit: inv.limits.push_back(std::move(value)); break;
    case option_points: once(inv.points); break;
    case option_profile: once(inv.profile); break;
    case option_trace: inv.trace = true; break;
    case option_load: once(inv.load); break;
    case option_scheduler: once(inv.scheduler); break;
    case option_task: once(spec.name == "task-index" ? inv.task_index : inv.task_count); break;
    case option_no_wait: inv.no_wait = true; break;
    case option_slurm:
      if (spec.name == "partition") once(inv.partition);
      else if (spec.name == "time") once(inv.time);
      else if (spec.name == "account") once(inv.account);
      else if (spec.name == "max-tasks") once(inv.max_tasks);
      else if (spec.name == "throttle") once(inv.throttle);
      else if (spec.name == "cpus-per-task") once(inv.cpus_per_task);
      else inv.sbatch_args.push_back(std::move(value));
      break;
  }
  inv.given |= spec.bit;
}

}  // namespace

Invocation parse_command_line(std::span<const std::string_view> argv) {
  Invocation inv;
  std::vector<std::string> positional;
  bool options_end = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string_view arg = argv[i];
    // -j N and -jN are the short form of --jobs N.
    std::string jobs_option;
    if (!options_end && arg.starts_with("-j")) {
      jobs_option = arg.size() > 2 ? "--jobs=" + std::string(arg.substr(2)) : "--jobs";
      arg = jobs_option;
    }
    // Only "--name" is an option: "-5", "-inf" and "-" are values.
    if (options_end || !arg.starts_with("--")) {
      if (!options_end && (arg == "-h")) {
        inv.help = true;
      } else {
        positional.emplace_back(arg);
      }
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string_view name = arg.substr(2);
    std::optional<std::string> value;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    if (name == "help") {
      inv.help = true;
      continue;
    }
    if (name == "version") {
      inv.version = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : option_specs) {
      if (s.name == name) spec = &s;
    }
    if (!spec) {
      if (!inv.unknown_option) inv.unknown_option = std::string(name);
      continue;
    }
    if (spec->takes_value && !value) {
      if (i + 1 == argv.size()) throw Error("--" + std::string(name) + " needs a value");
      value = std::string(argv[++i]);
    }
    if (!spec->takes_value && value) throw Error("--" + std::string(name) + " takes no value");
    store(inv, *spec, value.value_or(std::string()));
  }
  if (!positional.empty()) {
    inv.command = positional.front();
    inv.args.assign(positional.begin() + 1, positional.end());
  }
  return inv;
}

void refuse_unknown_option(const Invocation& inv, std::string_view command_name, unsigned accepted) {
  const std::string name = inv.unknown_option.value_or(std::string());
  std::vector<std::string_view> names;
  std::string listed;
  for (const OptionSpec& s : option_specs) {
    if (!(accepted & s.bit)) continue;
    names.push_back(s.name);
    listed += "--" + std::string(s.name) + ", ";
  }
  names.push_back("help");
  listed += "--help";
  if (command_name.empty()) {
    names.push_back("version");
    listed += ", --version";
  }
  std::string message = "unknown option --" + name;
  if (const std::optional<std::string_view> meant = close_match(name, names)) {
    message += "; did you mean --" + std::string(*meant) + "?";
  } else if (!command_name.empty()) {
    message += " (" + std::string(command_name) + " takes " + listed + ")";
  } else {
    message += " (the options are " + listed + ")";
  }
  throw Error(message);
}

std::filesystem::path default_library_path() {
  const std::filesystem::path beside = executable_dir() / ENGINECYCLE_LIBRARY_NAME;
  const std::filesystem::path installed =
      executable_dir() / ENGINECYCLE_INSTALLED_LIBRARY_DIR / ENGINECYCLE_LIBRARY_NAME;
  std::error_code ec;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(installed, ec)) {
    return installed.lexically_normal();
  }
  return beside;
}

Library load_library(const Invocation& inv) {
  if (inv.library) return load_library(std::filesystem::absolute(*inv.library));
  return load_library(default_library_path());
}

model::InstanceLoader instance_loader(const Library& library) {
  return [library](int k, std::string& error) -> model::EntryLookup {
    try {
      const Library instance = load_instance(library, std::filesystem::current_path(), k);
      return [instance](std::string_view name) { return find_symbol(instance, name); };
    } catch (const Error& e) {
      error = e.what();
      return {};
    }
  };
}

void enter_dir(const Invocation& inv) {
  if (!inv.dir) return;
  std::error_code ec;
  std::filesystem::current_path(*inv.dir, ec);
  if (ec) throw Error("cannot use " + *inv.dir + " as the working directory: " + ec.message());
}

void enter_data_dir(const Invocation& inv, const catalogue::Entry& entry,
                    const std::vector<std::vector<double>>& vectors, const std::string& command) {
  const std::vector<std::string> files = data_files_read_by(entry, vectors);
  enter_dir(inv);  // a --dir that is no directory is said as such first
  if (files.empty()) return;
  const std::filesystem::path d =
      entry_data_dir(inv.dir ? std::optional<std::filesystem::path>(std::filesystem::current_path()) : std::nullopt,
                     files, command + " " + std::string(entry.name));
  std::error_code ec;
  std::filesystem::current_path(d, ec);
  if (ec) throw Error("cannot use " + d.string() + " as the working directory: " + ec.message());
}

}  // namespace ec::tool
