// `enginecycle map`: the engine's operating map and full-load curve. Every
// run is `enginecycle simulate` in a process of its own (the library keeps
// state per process), run by a back end (batch.h); the rows go to map.csv,
// built from the runs' records alone, and the plots are drawn with gnuplot.
#include "map.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "batch.h"
#include "command.h"
#include "data_dir.h"
#include "dynlib.h"
#include "error.h"
#include "grid.h"
#include "inputs.h"
#include "model/config.h"
#include "model/run_directory.h"
#include "output.h"
#include "child_process.h"
#include "values.h"

namespace ec::map {

namespace {

namespace fs = std::filesystem;
using tool::Error;
using tool::format_number;

struct MapRequest {
  std::string engine_text;     // the engine file's bytes (empty: the built-in engine)
  model::EngineConfig config;  // the engine as every run starts from it
  Plan plan;
  std::string scheduler = "local";
  BackendOptions backend;
  fs::path out;
  bool quiet = false;
};

constexpr const char* default_speeds = "1000:2200:200";
constexpr const char* default_fuel = "20:140:20";

double positive_number(const std::string& text, const std::string& what) {
  const double v = tool::parse_value(text, what);
  if (!(v > 0) || !std::isfinite(v)) throw Error(what + ": " + text + " is not a positive number");
  return v;
}

std::size_t whole_number(const std::string& text, const std::string& what, double least, double most) {
  const double v = tool::parse_value(text, what);
  if (!(v >= least) || v != std::floor(v) || v > most) {
    throw Error(what + ": " + text + " is not a whole number from " + format_number(least) + " to " +
                format_number(most));
  }
  return static_cast<std::size_t>(v);
}

// A file as it is: its resolved path (symbolic links followed, as the
// loader and the runs follow them), size, modification time, inode and a
// 64-bit FNV-1a hash of its bytes, so that a file replaced in place, or
// another file behind the same name, is another input.
std::string file_identity(const fs::path& file) {
  std::error_code ec;
  const fs::path real = fs::canonical(file, ec);
  if (ec) return file.string() + " missing";
  std::string text = real.string();
#if !defined(_WIN32)
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return text + " unreadable";
  text += " size " + std::to_string(st.st_size) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
          std::to_string(st.st_mtim.tv_nsec) + " inode " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
#endif
  std::ifstream in(real, std::ios::binary);
  std::uint64_t h = 14695981039346656037ull;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h ^= static_cast<unsigned char>(buffer[i]);
      h *= 1099511628211ull;
    }
  }
  if (!in.eof()) return text + " unreadable";
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return text + " fnv1a " + hex;
}

// What a run's result depends on beyond its arguments: the program, the
// library the runs load (the file the default name or --library resolves
// to) and the data files they read, each as file_identity gives it.
std::string fingerprint(const RunSpec& run, const model::EngineConfig& config) {
  std::vector<fs::path> files = {run.program, run.library.value_or(tool::default_library_path())};
  if (const std::optional<fs::path> d =
          tool::find_data_dir(run.dir, config.data_dir, run.engine_file ? tool::engine_set_of(*run.engine_file) : std::nullopt)) {
    for (const std::string& name : tool::data_file_names()) files.push_back(*d / name);
  }
  std::string text;
  for (const fs::path& f : files) text += file_identity(f) + "\n";
  return text;
}

// Everything a run's result depends on besides its arguments: the engine
// file's contents, the working directory (where data files may be found),
// the program, library and data files.
std::string key_prefix(const MapRequest& r) {
  return "enginecycle map run\nworking directory " + r.plan.run.working_dir.string() + "\nengine file " +
         std::to_string(r.engine_text.size()) + " bytes\n" + r.engine_text + "\nfiles\n" +
         fingerprint(r.plan.run, r.config) + "arguments\n";
}

void read_engine(const tool::Invocation& inv, MapRequest& r) {
  if (inv.args.size() > 1) throw Error("map takes at most one ENGINE_FILE (" + inv.args[0] + ", " + inv.args[1] + ")");
  model::KeyOrigins origins;
  if (!inv.args.empty()) {
    // A data set goes to the runs as its folder, which they resolve again.
    const tool::EngineArgument engine = tool::resolve_engine(inv.args[0]);
    r.plan.run.engine_file = engine.set ? *engine.set : engine.file;
    r.engine_text = model::read_description_file(engine.file);
    const model::ConfigResult c = model::parse_config(r.engine_text, inv.args[0], {}, false);
    r.config = c.config;
    origins = c.origins;
  }
  r.plan.run.sets = inv.set;
  for (const std::string& s : inv.set) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) throw Error("--set " + s + ": expected KEY=VALUE");
    const std::string key = s.substr(0, eq);
    if (key == "speed_rpm" || key == "fuel_mass_mg") {
      throw Error("--set " + key + ": the map sets it at every point (--speeds, --fuel, --bmep, --load, --points)");
    }
    model::with_context("--set: ", [&] { model::apply_setting(r.config, s.substr(0, eq), s.substr(eq + 1)); });
    origins[key] = "--set";
  }
  model::check_config(r.config, origins);
}

// The rows of a grid: for every combination of the varied keys, every
// speed with its loads, then the full-load rows of every speed. A unit per
// row, except that the full-load search of a speed and its part-load rows
// form one.
void grid_rows(const tool::Invocation& inv, MapRequest& r) {
  if (inv.fuel && inv.bmep) throw Error("--fuel and --bmep are two ways of giving the load: give one");
  if (inv.load && (inv.fuel || inv.bmep)) throw Error("--load, --fuel and --bmep are ways of giving the load: give one");
  const std::vector<double> speeds = parse_axis(inv.speeds.value_or(default_speeds), "--speeds");
  std::vector<double> fuels, bmeps, loads;
  if (inv.bmep) {
    bmeps = parse_axis(*inv.bmep, "--bmep");
  } else if (inv.load) {
    loads = parse_axis(*inv.load, "--load");
    for (const double l : loads) {
      if (!(l > 0 && l <= 100)) throw Error("--load: " + format_number(l) + " is not a share of full load above 0 up to 100 %");
    }
  } else if (inv.fuel || !inv.full_load) {
    fuels = parse_axis(inv.fuel.value_or(default_fuel), "--fuel");
  }
  // Every value of an axis is one the engine's key takes: a point outside
  // its range is a bad command line, not a failed run.
  const auto in_range = [&r](const std::vector<double>& axis, const char* key, const char* option) {
    for (const double v : axis) {
      model::EngineConfig c = r.config;
      model::with_context(std::string(option) + ": ", [&] { model::apply_setting(c, key, format_number(v)); });
    }
  };
  in_range(speeds, "speed_rpm", "--speeds");
  in_range(fuels, "fuel_mass_mg", "--fuel");
  for (const std::string& v : inv.vary) {
    for (const std::string& s : inv.set) {
      if (s.substr(0, s.find('=')) == v.substr(0, v.find('='))) {
        throw Error("--vary " + v.substr(0, v.find('=')) + ": the key is given by --set too");
      }
    }
  }
  const Varied varied = vary_combinations(inv.vary, r.config);
  r.plan.columns = varied.keys;
  r.plan.load_column = !loads.empty();
  std::vector<Search>& rows = r.plan.rows;
  // Rows that share a full-load search: (combination, speed) -> unit.
  std::vector<Unit> chains;
  for (const std::vector<Setting>& combination : varied.combinations) {
    for (const double speed : speeds) {
      Unit chain;
      for (const double fuel : fuels) {
        r.plan.units.push_back({rows.size()});
        rows.push_back({Kind::fuel, speed, fuel, NAN, NAN, combination, {}});
      }
      for (const double bmep : bmeps) {
        r.plan.units.push_back({rows.size()});
        rows.push_back({Kind::bmep, speed, NAN, bmep, NAN, combination, {}});
      }
      for (const double load : loads) {
        chain.push_back(rows.size());
        rows.push_back({Kind::load, speed, NAN, NAN, load, combination, {}});
      }
      chains.push_back(chain);
    }
  }
  std::size_t c = 0;
  for (const std::vector<Setting>& combination : varied.combinations) {
    for (const double speed : speeds) {
      if (inv.full_load) {
        chains[c].push_back(rows.size());
        rows.push_back({Kind::full_load, speed, NAN, NAN, NAN, combination, {}});
      }
      if (!chains[c].empty()) r.plan.units.push_back(chains[c]);
      ++c;
    }
  }
}

void point_rows(const tool::Invocation& inv, MapRequest& r) {
  if (inv.speeds || inv.fuel || inv.bmep || inv.load || inv.full_load || !inv.vary.empty()) {
    throw Error("--points lists every run: --speeds, --fuel, --bmep, --load, --full-load and --vary do not apply");
  }
  PointList list = read_points(fs::absolute(*inv.points), r.config);
  for (const std::string& c : list.columns) {
    for (const std::string& s : inv.set) {
      if (s.substr(0, s.find('=')) == c) throw Error("--points: the column " + c + " is given by --set too");
    }
  }
  r.plan.columns = list.columns;
  for (std::size_t i = 0; i < list.rows.size(); ++i) r.plan.units.push_back({i});
  r.plan.rows = std::move(list.rows);
}

MapRequest parse_request(const tool::Invocation& inv) {
  MapRequest r;
  read_engine(inv, r);
  if (inv.points) point_rows(inv, r);
  else grid_rows(inv, r);

  r.backend.jobs = tool::processor_count();
  if (inv.jobs) r.backend.jobs = whole_number(*inv.jobs, "--jobs", 1, 4096);
  RunSpec& run = r.plan.run;
  if (inv.timeout) run.timeout_s = positive_number(*inv.timeout, "--timeout");
  if (run.timeout_s > 1e6) throw Error("--timeout: " + *inv.timeout + " s is more than the 1e6 s a run may take");
  // The engine's own peak-pressure limit, which its CA50 controller holds,
  // is its full-load limit unless --limit says otherwise.
  if (r.config.peak_pressure_limit_bar > 0) r.plan.settings.limits.peak_pressure_max_bar = r.config.peak_pressure_limit_bar;
  for (const std::string& l : inv.limits) set_limit(r.plan.settings.limits, l);
  r.out = fs::absolute(inv.out.value_or("map"));
  r.quiet = r.backend.quiet = inv.quiet;
  if (inv.dir) run.dir = fs::absolute(*inv.dir);
  if (inv.library) run.library = fs::absolute(*inv.library);
  r.scheduler = inv.scheduler.value_or("local");
  if (r.scheduler != "local" && r.scheduler != "slurm") {
    throw Error("--scheduler: " + r.scheduler + " is neither local nor slurm");
  }
  if (r.scheduler == "local" && (inv.given & (tool::option_slurm | tool::option_no_wait))) {
    throw Error("--partition, --time, --account, --max-tasks, --throttle, --cpus-per-task, --sbatch-arg and "
                "--no-wait need --scheduler slurm");
  }
  run.program = tool::self_program();
  run.working_dir = fs::current_path();

  // First guesses for the BMEP targets, from the displacement:
  // dBMEP/dfuel = eta·LHV/V_d with eta ≈ 0.42, LHV ≈ 43 MJ/kg.
  const double v_d = 3.141592653589793 / 4 * r.config.bore * r.config.bore * r.config.stroke;
  r.plan.settings.bmep_per_mg = 0.42 * 43e6 * 1e-6 / v_d * 1e-5;
  // Compressor maps that no run could read end the map before any run.
  if (const std::optional<fs::path> d = tool::find_data_dir(run.dir, r.config.data_dir)) {
    model::read_source_maps(*d);
  }
  run.key_prefix = key_prefix(r);
  return r;
}

std::string fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

double figure(const Row& row, const char* key) {
  return row.probe && row.probe->record.summary ? number(*row.probe->record.summary, key) : NAN;
}

std::string settings_text(const Row& row) {
  std::string text;
  for (const Setting& s : row.settings) text += ", " + s.key + "=" + s.value;
  return text;
}

void print_full_load(const std::vector<Row>& rows) {
  bool header = false;
  for (const Row& row : rows) {
    if (row.kind != Kind::full_load) continue;
    if (!header) {
      std::cout << "\nfull load:\n  speed   fuel    BMEP    torque   power   BSFC     lambda  p_max  T_3     limited by "
                   "(one step more)\n  rpm     mg      bar     N m      kW      g/kWh    -       bar    K\n";
      header = true;
    }
    char buf[200];
    std::snprintf(buf, sizeof buf, "  %-6s  %-6s  %-6s  %-7s  %-6s  %-7s  %-6s  %-5s  %-6s  ", fixed(row.speed_rpm, 0).c_str(),
                  row.probe ? fixed(row.probe->fuel_mass_mg, 1).c_str() : "-", fixed(figure(row, "bmep_bar"), 2).c_str(),
                  fixed(figure(row, "brake_torque_Nm"), 0).c_str(), fixed(figure(row, "brake_power_kW"), 1).c_str(),
                  fixed(figure(row, "bsfc_g_per_kWh"), 1).c_str(), fixed(figure(row, "lambda"), 3).c_str(),
                  fixed(figure(row, "peak_pressure_bar"), 1).c_str(),
                  fixed(figure(row, "turbine_inlet_temperature_K"), 0).c_str());
    std::cout << buf << row.limiting << settings_text(row) << "\n";
  }
}

void print_not_valid(const std::vector<Row>& rows, std::size_t valid) {
  std::size_t shown = 0;
  for (const Row& row : rows) {
    if (row.valid) continue;
    if (shown++ == 0) std::cout << "\nnot valid:\n";
    if (shown > 20) {
      std::cout << "  ... and " << rows.size() - valid - 20 << " more (map.csv has them all)\n";
      break;
    }
    std::string why;
    for (const std::string& s : row.reasons) why += (why.empty() ? "" : "; ") + s;
    std::cout << "  point " << row.point << " (" << kind_name(row.kind) << "), " << fixed(row.speed_rpm, 0) << " rpm";
    if (row.kind == Kind::bmep) std::cout << ", target " << format_number(row.target_bmep_bar) << " bar";
    if (row.kind == Kind::load) std::cout << ", " << format_number(row.load_percent) << " % load";
    if (row.probe) std::cout << ", " << format_number(row.probe->fuel_mass_mg) << " mg";
    std::cout << settings_text(row) << ": " << why << "\n";
  }
}

void print_report(const MapRequest& r, const std::vector<Row>& rows, const BatchReport& b, double seconds,
                  const PlotResult& plots) {
  std::size_t valid = 0;
  for (const Row& row : rows) valid += row.valid;
  std::cout << "map: " << rows.size() << " points, " << valid << " valid, " << rows.size() - valid << " not valid; "
            << b.runs.started << " runs in " << fixed(seconds, 1) << " s with up to " << r.backend.jobs << " at once, "
            << b.runs.reused << " runs reused from " << (r.out / "points").string() << "\n";
  if (b.runs.timed > 0) {
    const double per_run = b.runs.run_seconds / b.runs.timed, per_sim = b.runs.simulate_seconds / b.runs.timed;
    std::cout << "per run: " << fixed(per_run * 1e3, 1) << " ms in its process, " << fixed(per_sim * 1e3, 1)
              << " ms of it simulating (" << fixed(100 * (per_run - per_sim) / per_run, 1)
              << " % starting and ending the process)\n";
  }
  for (const std::string& note : b.notes) std::cout << note << "\n";
  print_full_load(rows);
  print_not_valid(rows, valid);
  std::cout << "\nWrote map.csv";
  for (const std::string& p : plots.written) std::cout << ", " << p;
  std::cout << " to " << r.out.string() << "\n";
  if (!plots.problem.empty()) std::cout << "No plots: " << plots.problem << "\n";
}

// One array task of a batch: --out, --task-index and --task-count, with -j
// and --quiet; nothing else applies, the plan holds the rest.
int run_task_invocation(const tool::Invocation& inv) {
  if (!inv.task_index || !inv.task_count) throw Error("--task-index and --task-count come together");
  if (!inv.out) throw Error("--task-index: the task reads its plan from --out DIR");
  constexpr unsigned allowed = tool::option_task | tool::option_out | tool::option_jobs | tool::option_quiet;
  if ((inv.given & ~allowed) || !inv.args.empty()) {
    throw Error("--task-index: a task takes only --out, --task-count, -j and --quiet (the plan holds the rest)");
  }
  const std::size_t count = whole_number(*inv.task_count, "--task-count", 1, 1e9);
  const std::size_t index = whole_number(*inv.task_index, "--task-index", 0, static_cast<double>(count - 1));
  BackendOptions options;
  options.jobs = inv.jobs ? whole_number(*inv.jobs, "--jobs", 1, 4096) : tool::processor_count();
  options.quiet = true;
  return run_task(fs::absolute(*inv.out), index, count, options);
}

// The lock of an output directory, held by the map that writes into it
// (its array tasks write their records beside it, each renamed into place
// whole, and take no lock). Released when the map ends, however it ends.
class OutLock {
 public:
  explicit OutLock(const fs::path& out) {
#if !defined(_WIN32)
    const fs::path file = out / "map.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw Error("cannot open " + file.string() + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno != EWOULDBLOCK) throw Error("cannot lock " + file.string() + ": " + std::strerror(errno));
    std::cerr << "enginecycle map: another map is writing into " << out.string() << "; waiting until it ends ("
              << file.string() << ")" << std::endl;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) throw Error("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
#else
    (void)out;
#endif
  }
  ~OutLock() {
#if !defined(_WIN32)
    if (fd_ >= 0) ::close(fd_);
#endif
  }
  OutLock(const OutLock&) = delete;
  OutLock& operator=(const OutLock&) = delete;

 private:
  int fd_ = -1;
};

// An earlier map's map.csv and plots: removed before this map runs, so that
// a map that fails (or is stopped) leaves none that look like its own.
void remove_results(const fs::path& out) {
  std::vector<std::string> names = plot_names();
  names.insert(names.begin(), "map.csv");
  for (const std::string& name : names) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(out / name, ec))) continue;
    fs::remove(out / name, ec);
    if (ec) throw Error("--out: cannot remove the earlier " + (out / name).string() + ": " + ec.message());
  }
}

}  // namespace

int run_task(const fs::path& out, std::size_t index, std::size_t count, const BackendOptions& options) {
  Plan plan = read_plan(out / "plan.txt");
  std::error_code ec;
  fs::create_directories(out / "points", ec);
  if (ec) throw Error("cannot create " + (out / "points").string() + ": " + ec.message());
  std::vector<Unit> mine;
  for (std::size_t u = index; u < plan.units.size(); u += count) mine.push_back(plan.units[u]);
  plan.units = std::move(mine);
  tool::catch_stop_signals();
  local_backend(options)->run(plan, out);
  return 0;
}

int run_map(const tool::Invocation& inv) {
#if defined(_WIN32)
  throw Error("map runs every point as a child process, which the Windows build of the tool does not do");
#endif
  if (inv.task_index || inv.task_count) return run_task_invocation(inv);
  MapRequest r = parse_request(inv);
  // Every run reads the same data files: one that is missing is said once, before any run.
  tool::engine_data_dir(
      r.plan.run.dir, r.config.data_dir, r.config.gas_mode == 1, "map",
      r.plan.run.engine_file ? tool::engine_set_of(*r.plan.run.engine_file) : std::nullopt);
  std::error_code ec;
  fs::create_directories(r.out / "points", ec);
  if (ec) throw Error("cannot create " + (r.out / "points").string() + ": " + ec.message());
  // One map at a time writes the plan, runs and map.csv of an --out.
  const OutLock lock(r.out);
  remove_results(r.out);

  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<Backend> backend =
      r.scheduler == "slurm" ? slurm_backend(inv, r.backend) : local_backend(r.backend);
  if (r.scheduler != "local") r.plan.units = [&] {
    std::vector<Unit> pending;
    for (const std::size_t u : pending_units(r.plan, r.out / "points")) pending.push_back(r.plan.units[u]);
    return pending;
  }();
  write_plan(r.out / "plan.txt", r.plan);
  tool::catch_stop_signals();
  const BatchReport b = backend->run(r.plan, r.out);
  if (!b.finished) {
    if (!r.quiet) {
      for (const std::string& note : b.notes) std::cout << note << "\n";
    }
    return 0;
  }
  const Collected c = collect(r.plan, r.out / "points");
  std::map<std::size_t, std::string> unfinished;
  for (const auto& [u, why] : b.unfinished) {
    for (const std::size_t row : r.plan.units.at(u)) unfinished[row] = why;
  }
  const std::vector<Row> rows = rows_of(c.searches, c.complete, r.plan.settings, unfinished);
  write_csv(r.out / "map.csv", rows, r.plan.columns, r.plan.load_column);
  const std::optional<fs::path> data = tool::find_data_dir(
      r.plan.run.dir, r.config.data_dir, r.plan.run.engine_file ? tool::engine_set_of(*r.plan.run.engine_file) : std::nullopt);
  PlotResult plots;
  try {
    plots = write_plots(r.out, rows, data ? std::optional<fs::path>(*data / "komdat.dat") : std::nullopt);
  } catch (const Error&) {
    remove_results(r.out);  // no map.csv without its plots
    throw;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.quiet) print_report(r, rows, b, seconds, plots);
  for (const Row& row : rows) {
    if (!row.valid) return 3;
  }
  return 0;
}

}  // namespace ec::map
