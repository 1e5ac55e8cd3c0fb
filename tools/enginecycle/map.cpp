// `enginecycle map`: the engine's operating map and full-load curve. Every
// run is `enginecycle simulate` in a process of its own (the library keeps
// state per process), several at a time; the rows go to map.csv and the
// plots are drawn with gnuplot.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command.h"
#include "commands.h"
#include "error.h"
#include "map_grid.h"
#include "map_output.h"
#include "map_process.h"
#include "map_record.h"
#include "map_search.h"
#include "model/config.h"
#include "values.h"

namespace ec::map {

namespace {

namespace fs = std::filesystem;
using tool::Error;
using tool::format_number;

struct MapRequest {
  std::optional<fs::path> engine_file;
  std::string engine_text;       // the engine file's bytes (empty: the built-in engine)
  model::EngineConfig config;  // the engine as every run starts from it
  std::vector<double> speeds, fuels, bmeps;
  bool full_load = false;
  std::size_t jobs = 1;
  fs::path out;
  bool quiet = false;
  double timeout_s = 120;
  std::vector<std::string> sets;  // --set KEY=VALUE passed to every run
  std::optional<fs::path> dir, library;
  SearchSettings settings;
  std::string fingerprint;  // program, library and data files (see fingerprint())
};

constexpr const char* default_speeds = "1000:2200:200";
constexpr const char* default_fuel = "20:140:20";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Error("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path self_program() {
#if !defined(_WIN32)
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return self;
#endif
  return tool::executable_dir() / "enginecycle";
}

double positive_number(const std::string& text, const std::string& what) {
  const double v = tool::parse_value(text, what);
  if (!(v > 0) || !std::isfinite(v)) throw Error(what + ": " + text + " is not a positive number");
  return v;
}

// The directory of the library's data files the runs use: --dir, the
// data_dir key, else the first of the places simulate looks that holds
// komdat.dat.
std::optional<fs::path> data_directory(const MapRequest& r) {
  if (r.dir) return *r.dir;
  if (!r.config.data_dir.empty()) return fs::absolute(r.config.data_dir);
  const fs::path exe = tool::executable_dir();
  const fs::path engine = fs::path("engines") / "default";
  for (const fs::path& d : {fs::current_path(), fs::current_path() / engine,
                            exe.parent_path() / "share" / "enginecycle" / engine, exe / engine,
                            exe.parent_path() / engine}) {
    if (fs::exists(d / "komdat.dat")) return d;
  }
  return std::nullopt;
}

// What a run's result depends on beyond its arguments: the program, the
// library and the data files, each by path, size and modification time, so
// that a rebuilt tool or an edited data file is not answered from old runs.
std::string fingerprint(const MapRequest& r) {
  std::vector<fs::path> files = {self_program(), r.library.value_or(tool::executable_dir() / ENGINECYCLE_LIBRARY_NAME)};
  if (const std::optional<fs::path> d = data_directory(r)) {
    for (const char* name : {"komdat.dat", "etadat.dat", "ITVSCAN.dat", "EXVSCAN.dat", "fuelairc.dat"}) {
      files.push_back(*d / name);
    }
  }
  std::string text;
  for (const fs::path& f : files) {
    std::error_code ec;
    const auto size = fs::file_size(f, ec);
    const auto time = fs::last_write_time(f, ec);
    text += f.string() + " " + (ec ? std::string("missing") : std::to_string(size) + " " +
                                     std::to_string(time.time_since_epoch().count())) + "\n";
  }
  return text;
}

MapRequest parse_request(const tool::Invocation& inv) {
  MapRequest r;
  if (inv.args.size() > 1) throw Error("map takes at most one ENGINE_FILE (" + inv.args[0] + ", " + inv.args[1] + ")");
  if (!inv.args.empty()) {
    r.engine_file = fs::absolute(inv.args[0]);
    r.engine_text = slurp(*r.engine_file);
    const model::ConfigResult c = model::parse_config(r.engine_text, inv.args[0], {}, false);
    if (!c.error.empty()) throw Error(c.error);
    r.config = c.config;
  }
  r.sets = inv.set;
  for (const std::string& s : r.sets) {
    const std::size_t eq = s.find('=');
    if (eq == std::string::npos) throw Error("--set " + s + ": expected KEY=VALUE");
    const std::string key = s.substr(0, eq);
    if (key == "speed_rpm" || key == "fuel_mass_mg") {
      throw Error("--set " + key + ": the map sets it at every point (--speeds, --fuel, --bmep)");
    }
    if (const std::string err = model::apply_setting(r.config, s.substr(0, eq), s.substr(eq + 1)); !err.empty()) {
      throw Error("--set: " + err);
    }
  }
  if (const std::string err = model::check_config(r.config); !err.empty()) throw Error(err);

  if (inv.fuel && inv.bmep) throw Error("--fuel and --bmep are two ways of giving the load: give one");
  r.speeds = parse_axis(inv.speeds.value_or(default_speeds), "--speeds");
  r.full_load = inv.full_load;
  if (inv.bmep) {
    r.bmeps = parse_axis(*inv.bmep, "--bmep");
  } else if (inv.fuel || !inv.full_load) {
    r.fuels = parse_axis(inv.fuel.value_or(default_fuel), "--fuel");
  }
  r.jobs = processor_count();
  if (inv.jobs) {
    const double j = tool::parse_value(*inv.jobs, "--jobs");
    if (!(j >= 1) || j != std::floor(j) || j > 4096) throw Error("--jobs: " + *inv.jobs + " is not a whole number from 1 to 4096");
    r.jobs = static_cast<std::size_t>(j);
  }
  if (inv.timeout) r.timeout_s = positive_number(*inv.timeout, "--timeout");
  if (r.timeout_s > 1e6) throw Error("--timeout: " + *inv.timeout + " s is more than the 1e6 s a run may take");
  for (const std::string& l : inv.limits) set_limit(r.settings.limits, l);
  r.out = fs::absolute(inv.out.value_or("map"));
  r.quiet = inv.quiet;
  if (inv.dir) r.dir = fs::absolute(*inv.dir);
  if (inv.library) r.library = fs::absolute(*inv.library);

  // First guesses for the BMEP targets, from the displacement:
  // dBMEP/dfuel = eta·LHV/V_d with eta ≈ 0.42, LHV ≈ 43 MJ/kg.
  const double v_d = 3.141592653589793 / 4 * r.config.bore * r.config.bore * r.config.stroke;
  r.settings.bmep_per_mg = 0.42 * 43e6 * 1e-6 / v_d * 1e-5;
  r.fingerprint = fingerprint(r);
  return r;
}

std::vector<Search> searches_of(const MapRequest& r) {
  std::vector<Search> all;
  for (const double speed : r.speeds) {
    for (const double fuel : r.fuels) all.push_back({Kind::fuel, speed, fuel, 0, {}});
    for (const double bmep : r.bmeps) all.push_back({Kind::bmep, speed, 0, bmep, {}});
  }
  if (r.full_load) {
    for (const double speed : r.speeds) all.push_back({Kind::full_load, speed, r.config.fuel_mass_mg, 0, {}});
  }
  return all;
}

// Arguments of `simulate` for one run, after the program name, without the
// engine file and the summary file.
std::vector<std::string> run_arguments(const MapRequest& r, double speed, double fuel) {
  std::vector<std::string> a = {"--set", "speed_rpm=" + format_number(speed), "--set",
                                "fuel_mass_mg=" + format_number(fuel)};
  for (const std::string& s : r.sets) {
    a.push_back("--set");
    a.push_back(s);
  }
  if (r.dir) a.insert(a.end(), {"--dir", r.dir->string()});
  if (r.library) a.insert(a.end(), {"--library", r.library->string()});
  return a;
}

// Everything a run's result depends on: the engine file's contents, the
// working directory (where data files may be found), the program, library
// and data files, and the arguments.
std::string key_text(const MapRequest& r, const std::vector<std::string>& args) {
  std::string k = "enginecycle map run\nworking directory " + fs::current_path().string() + "\nengine file " +
                  std::to_string(r.engine_text.size()) + " bytes\n" + r.engine_text + "\nfiles\n" + r.fingerprint +
                  "arguments\n";
  for (const std::string& a : args) k += a + "\n";
  return k;
}

std::string clock_text(double seconds) {
  const long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

struct Tally {
  std::size_t rows = 0, done = 0, not_valid = 0, running = 0;
  std::size_t started = 0, reused = 0;
  double run_seconds = 0, simulate_seconds = 0;  // of the runs started, with a summary
  std::size_t timed = 0;
};

void show_progress(const Tally& t, double elapsed, bool last) {
  std::string line = "map: " + std::to_string(t.done) + " of " + std::to_string(t.rows) + " points done, " +
                     std::to_string(t.not_valid) + " not valid, " + std::to_string(t.rows - t.done) +
                     " remaining (" + std::to_string(t.running) + " running), " + clock_text(elapsed) + " elapsed";
  if (t.done > 0 && t.done < t.rows) {
    line += ", about " + clock_text(elapsed / t.done * (t.rows - t.done)) + " left";
  }
  std::fprintf(stderr, "\r\033[K%s%s", line.c_str(), last ? "\n" : "");
  std::fflush(stderr);
}

// A run in a child process, and every search that waits for its result
// (two searches may ask for the same run).
struct InFlight {
  std::vector<std::size_t> searches;
  double fuel;
  PointFiles files;
  std::string key;
  bool running = true;
};

// Runs every search to its end, each run in a child process, `jobs` at once.
Tally run_searches(const MapRequest& r, std::vector<Search>& searches) {
  const fs::path points = r.out / "points";
  const fs::path program = self_program();
  const bool progress = !r.quiet && isatty(2);
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  Tally t;
  t.rows = searches.size();
  std::vector<bool> finished(searches.size(), false), busy(searches.size(), false);
  std::vector<InFlight> flights;
  ProcessPool pool(r.jobs);
  // Searches of several runs in a row (full load, BMEP targets) get the free
  // slots first: their chains of runs, not the single runs, set the map's
  // wall time. The rows do not depend on this order.
  std::vector<std::size_t> order;
  for (const bool chained : {true, false}) {
    for (std::size_t i = 0; i < searches.size(); ++i) {
      if ((searches[i].kind != Kind::fuel) == chained) order.push_back(i);
    }
  }

  const auto finish_if_done = [&](std::size_t i) -> std::optional<double> {
    const std::optional<double> next = next_fuel(searches[i], r.settings);
    if (!next) {
      finished[i] = true;
      ++t.done;
      if (!answer(searches[i], r.settings).valid) ++t.not_valid;
    }
    return next;
  };

  for (;;) {
    for (std::size_t k = 0; k < order.size() && pool.has_room(); ++k) {
      const std::size_t i = order[k];
      while (!finished[i] && !busy[i] && pool.has_room()) {
        const std::optional<double> fuel = finish_if_done(i);
        if (!fuel) break;
        const std::vector<std::string> args = run_arguments(r, searches[i].speed_rpm, *fuel);
        const std::string key = key_text(r, args);
        const PointFiles files = point_files(points, key);
        if (std::optional<RunRecord> kept = reuse(files, key)) {
          searches[i].probes.push_back({*fuel, std::move(*kept)});
          ++t.reused;
          continue;
        }
        busy[i] = true;
        const auto same = std::find_if(flights.begin(), flights.end(),
                                       [&](const InFlight& f) { return f.running && f.key == key; });
        if (same != flights.end()) {
          same->searches.push_back(i);
          continue;
        }
        std::vector<std::string> argv = {program.string(), "simulate"};
        if (r.engine_file) argv.push_back(r.engine_file->string());
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--summary", files.summary.string()});
        std::error_code ec;
        fs::remove(files.summary, ec);
        pool.start(flights.size(), {argv, "/dev/null", files.log.string(), r.timeout_s});
        flights.push_back({{i}, *fuel, files, key});
        ++t.started;
        ++t.running;
      }
    }
    if (t.done == t.rows) break;
    if (progress) show_progress(t, elapsed(), false);
    for (auto& [tag, end] : pool.wait(std::chrono::milliseconds(250))) {
      InFlight& f = flights[tag];
      f.running = false;
      std::string log;
      if (std::ifstream in{f.files.log, std::ios::binary}) log.assign(std::istreambuf_iterator<char>(in), {});
      RunRecord rec = record_of(end, read_summary(f.files.summary), log, r.timeout_s);
      keep(f.files, f.key, rec);
      if (rec.summary) {
        const double sim = number(*rec.summary, "wall_time_s");
        if (std::isfinite(sim)) {
          t.run_seconds += rec.elapsed_s;
          t.simulate_seconds += sim;
          ++t.timed;
        }
      }
      for (const std::size_t i : f.searches) {
        searches[i].probes.push_back({f.fuel, rec});
        busy[i] = false;
      }
      --t.running;
    }
  }
  if (progress) show_progress(t, elapsed(), true);
  return t;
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

void print_report(const MapRequest& r, const std::vector<Row>& rows, const Tally& t, double seconds,
                  const PlotResult& plots) {
  std::size_t valid = 0;
  for (const Row& row : rows) valid += row.valid;
  std::cout << "map: " << rows.size() << " points, " << valid << " valid, " << rows.size() - valid << " not valid; "
            << t.started << " runs in " << fixed(seconds, 1) << " s with up to " << r.jobs << " at once, "
            << t.reused << " runs reused from " << (r.out / "points").string() << "\n";
  if (t.timed > 0) {
    const double per_run = t.run_seconds / t.timed, per_sim = t.simulate_seconds / t.timed;
    std::cout << "per run: " << fixed(per_run * 1e3, 1) << " ms in its process, " << fixed(per_sim * 1e3, 1)
              << " ms of it simulating (" << fixed(100 * (per_run - per_sim) / per_run, 1)
              << " % starting and ending the process)\n";
  }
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
    std::cout << buf << row.limiting << "\n";
  }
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
    if (row.probe) std::cout << ", " << format_number(row.probe->fuel_mass_mg) << " mg";
    std::cout << ": " << why << "\n";
  }
  std::cout << "\nWrote map.csv";
  for (const std::string& p : plots.written) std::cout << ", " << p;
  std::cout << " to " << r.out.string() << "\n";
  if (!plots.problem.empty()) std::cout << "No plots: " << plots.problem << "\n";
}

int run_map(const tool::Invocation& inv) {
#if defined(_WIN32)
  throw Error("map runs every point as a child process, which the Windows build of the tool does not do");
#endif
  const MapRequest r = parse_request(inv);
  std::error_code ec;
  fs::create_directories(r.out / "points", ec);
  if (ec) throw Error("cannot create " + (r.out / "points").string() + ": " + ec.message());

  const auto start = std::chrono::steady_clock::now();
  std::vector<Search> searches = searches_of(r);
  const Tally t = run_searches(r, searches);
  const std::vector<Row> rows = rows_of(searches, r.settings);
  write_csv(r.out / "map.csv", rows);
  const std::optional<fs::path> data = data_directory(r);
  const PlotResult plots = write_plots(r.out, rows, data ? std::optional<fs::path>(*data / "komdat.dat") : std::nullopt);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.quiet) print_report(r, rows, t, seconds, plots);
  for (const Row& row : rows) {
    if (!row.valid) return 3;
  }
  return 0;
}

}  // namespace

}  // namespace ec::map

namespace ec::tool {

const Command map_command{
    "map",
    "map [ENGINE_FILE] [--speeds V] [--fuel V | --bmep V] [--full-load] [--limit K=V ...] [--set K=V ...]\n"
    "map ... [-j N] [--out DIR] [--timeout S] [--quiet]",
    "the operating map and full-load curve, every point a simulate run of its own",
    "Runs `enginecycle simulate` at every speed x load point, each in a process of\n"
    "its own, N at a time, and writes one row per point to DIR/map.csv, with plots.\n"
    "  ENGINE_FILE     engine description as for simulate; every run starts from it\n"
    "  --speeds V      engine speeds, rpm: a list 1000,1400,1800 or a range\n"
    "                  1000:2200:200 (default 1000:2200:200)\n"
    "  --fuel V        load as fuel mass, mg per cylinder and cycle: a list 40,80 or a\n"
    "                  range 20:140:20 (default 20:140:20 unless --bmep or --full-load\n"
    "                  alone is given)\n"
    "  --bmep V        load as target BMEP, bar, reached by adjusting the fuel mass\n"
    "                  (secant steps, to within 0.01 bar, at most 12 runs per point)\n"
    "  --full-load     at each speed, the largest fuel mass (to 1 mg) that keeps every\n"
    "                  limit, with the limit one mg more breaks. From the engine's\n"
    "                  fuel_mass_mg the search goes up by half again while the runs\n"
    "                  keep the limits (scanning down by halves and up by half again\n"
    "                  until one does), then bisects. Limits: simulate's validity\n"
    "                  (the compressor inside its map, the shaft speed below its limit\n"
    "                  among them) and the keys of --limit\n"
    "  --limit K=V     a full-load limit (repeatable):\n"
    "                    lambda_min = 1.3                       smoke limit\n"
    "                    peak_pressure_max_bar = 180            peak cylinder pressure\n"
    "                    turbine_inlet_temperature_max_K = 1023 exhaust temperature\n"
    "                  (the shaft speed limit is the engine key turbo_speed_max_rpm)\n"
    "  --set KEY=VALUE an engine-description key for every run (repeatable)\n"
    "  -j N, --jobs N  runs at once (default: the number of processors)\n"
    "  --out DIR       output directory (default ./map); a map rerun into the same\n"
    "                  DIR reuses every run already done with the same inputs\n"
    "                  (engine file, --set, speed, fuel, and the tool, library and\n"
    "                  data files unchanged; kept in DIR/points), except runs that\n"
    "                  hit the time limit\n"
    "  --timeout S     time limit of one run, seconds (default 120)\n"
    "  --quiet         no progress line and no report (the progress line is shown\n"
    "                  only on a terminal)\n"
    "  --dir DIR       directory of the data files, passed to every run\n"
    "DIR gets map.csv (inputs, outcome, the settled figures of simulate's summary,\n"
    "reasons), full_load.svg, bsfc_map.svg, compressor_map.svg, lambda_map.svg and\n"
    "exhaust_temperature_map.svg (drawn with gnuplot when it is installed).\n"
    "Exit status: 0 every point valid; 3 a point is invalid, unsettled or failed\n"
    "(it is in map.csv with its reason, and the map goes on); 1 a bad command line\n"
    "or engine description.",
    option_library | option_dir | option_out | option_set | option_speeds | option_fuel | option_bmep | option_full_load |
        option_jobs | option_quiet | option_timeout | option_limit,
    map::run_map,
};

}  // namespace ec::tool
