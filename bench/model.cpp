// enginecycle_model_bench: the engine model's cost per engine cycle, run
// through the built shared library as the tool runs it, and the cost of
// the engine-out NO model within it.
//   - Cycle/<rpm>/<mg>: whole runs of run_engine to their settle test at a
//     map point. Each run timestamps the end of every cycle (wall and
//     thread CPU clock); the cost per cycle is that of the run's second
//     half, on a settled state, without the setup and the start. The
//     real-time factor is the cycle's duration at the speed, 120/n s,
//     over the wall time per cycle.
//   - NoModel: one engine cycle of cylinder 1's burnt-zone input (gas,
//     cumulative release, dt at every step), recorded from a settled run at
//     the default point, replayed through nox::follow at each step and
//     nox::finish at exhaust valve opening. The replay must give the NO a
//     cycle of the run reported, bit for bit, or the benchmark fails.
// The summary at the end gives the medians over the repetitions and the NO
// model's share of the default point's time per cycle.
//
// Usage: enginecycle_model_bench [--library PATH] [--engine FILE] [Google Benchmark flags]
// Without flags of its own it runs 5 repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "host/host.h"
#include "model/config.h"
#include "model/engine.h"
#include "model/error.h"
#include "model/library.h"
#include "model/nox.h"
#include "model/run_directory.h"

namespace {

namespace fs = std::filesystem;
using namespace ec::model;
using ecbench::has_flag;

const Library* library = nullptr;
EngineConfig engine;

// The median of each benchmark's figures over its repetitions.
std::map<std::string, std::vector<double>> wall_per_cycle, cpu_per_cycle, rtf;
std::vector<double> no_per_cycle;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string point_name(double rpm, double fuel_mg) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Cycle/%.0f_rpm/%.0f_mg", rpm, fuel_mg);
  return buf;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

EngineConfig at_point(double rpm, double fuel_mg) {
  EngineConfig c = engine;
  c.speed_rpm = rpm;
  c.fuel_mass_mg = fuel_mg;
  return c;
}

std::string first_reason(const RunResult& r) {
  if (!r.settled) return "the run did not settle";
  if (r.cycles.empty() || r.cycles.back().reasons.empty()) return "no cycles";
  return r.cycles.back().reasons.front();
}

// Whole runs to the settle test; per cycle over each run's second half.
void cycle(benchmark::State& state, double rpm, double fuel_mg) {
  const EngineConfig c = at_point(rpm, fuel_mg);
  double wall = 0, cpu = 0;
  long cycles = 0, runs = 0, steps = 0, run_cycles = 0;
  for (auto _ : state) {
    std::vector<double> wall_end, cpu_end;
    RunResult r;
    try {
      r = run_engine(c, *library, [&](const CycleFigures&) {
        wall_end.push_back(wall_seconds());
        cpu_end.push_back(thread_cpu_seconds());
      });
    } catch (const Error& e) {
      state.SkipWithError(("the point is not valid: " + std::string(e.what())).c_str());
      return;
    }
    if (!r.valid()) {
      state.SkipWithError(("the point is not valid: " + first_reason(r)).c_str());
      return;
    }
    const std::size_t n = wall_end.size(), half = n / 2;
    if (n < 4) {
      state.SkipWithError("too few cycles to time a settled half");
      return;
    }
    wall += wall_end[n - 1] - wall_end[half];
    cpu += cpu_end[n - 1] - cpu_end[half];
    cycles += long(n - 1 - half);
    steps += r.steps;
    run_cycles += long(n);
    ++runs;
  }
  const double w = wall / double(cycles), u = cpu / double(cycles);
  const double period = 120 / rpm;  // s of one engine cycle
  state.counters["wall_ms_per_cycle"] = 1e3 * w;
  state.counters["cpu_ms_per_cycle"] = 1e3 * u;
  state.counters["real_time_factor"] = period / w;
  state.counters["cycles_per_run"] = double(run_cycles) / double(runs);
  state.counters["steps_per_cycle"] = double(steps) / double(run_cycles);
  const std::string name = point_name(rpm, fuel_mg);
  wall_per_cycle[name].push_back(w);
  cpu_per_cycle[name].push_back(u);
  rtf[name].push_back(period / w);
}

// One cycle of cylinder 1's burnt-zone input, from one arming to the next,
// with the NO the run gave for the burn it holds.
struct Recording {
  nox::ZoneSetup setup;
  std::vector<ZoneInput> steps;
  std::vector<double> run_no_ppm_wet;  // every cycle's NO in the run
  std::string error;
};

Recording record_cycle() {
  Recording rec;
  std::vector<ZoneInput> all;
  RunResult r;
  try {
    r = run_engine(at_point(engine.speed_rpm, engine.fuel_mass_mg), *library, {},
                   [&](const nox::ZoneSetup& k, const ZoneInput& in) {
                     rec.setup = k;
                     all.push_back(in);
                   });
  } catch (const Error& e) {
    rec.error = "the default point is not valid: " + std::string(e.what());
    return rec;
  }
  if (!r.valid()) {
    rec.error = "the default point is not valid: " + first_reason(r);
    return rec;
  }
  std::vector<std::size_t> arms;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].armed) arms.push_back(i);
  }
  if (arms.size() < 2) {
    rec.error = "the run armed the burnt zone fewer than twice";
    return rec;
  }
  rec.steps.assign(all.begin() + long(arms[arms.size() - 2]), all.begin() + long(arms.back()));
  for (const CycleFigures& f : r.cycles) rec.run_no_ppm_wet.push_back(f.nox_ppm_wet);
  return rec;
}

// The model's calls for one cycle of input; the burn's NO.
nox::Result replay(const Recording& rec) {
  nox::BurntZone zone;
  nox::Result out;
  for (const ZoneInput& in : rec.steps) {
    if (in.armed) zone = nox::armed_zone(in.heat1);
    nox::follow(zone, rec.setup, in.gas, in.heat1, in.dt);
    if (in.finished) {
      out = nox::finish(zone, rec.setup, in.gas);
      zone = {};
    }
  }
  return out;
}

void no_model(benchmark::State& state) {
  static const Recording rec = record_cycle();
  if (!rec.error.empty()) {
    state.SkipWithError(rec.error.c_str());
    return;
  }
  const double ppm = replay(rec).ppm_wet;
  if (std::find(rec.run_no_ppm_wet.begin(), rec.run_no_ppm_wet.end(), ppm) == rec.run_no_ppm_wet.end()) {
    state.SkipWithError("the replay does not give the run's NO");
    return;
  }
  const double start = thread_cpu_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(replay(rec));
  const double per_cycle = (thread_cpu_seconds() - start) / double(state.iterations());
  state.counters["steps_per_cycle"] = double(rec.steps.size());
  state.counters["ppm_wet"] = ppm;
  no_per_cycle.push_back(per_cycle);
}

struct Point {
  double rpm, fuel_mg;
  const char* what;
};

// The default point and two others the default engine runs valid at: low
// load at 1000 rpm and its full load at 2600 rpm (the map's full-load row).
std::vector<Point> points() {
  return {{engine.speed_rpm, engine.fuel_mass_mg, "default point"},
          {1000, 30, "1000 rpm, low load"},
          {2600, 108, "2600 rpm, full load"}};
}

void print_summary() {
  std::printf("\nMedians over the repetitions (per cycle of the settled second half of each run):\n");
  std::printf("%-26s %-22s %10s %10s %10s\n", "benchmark", "point", "wall ms", "CPU ms", "RTF");
  double default_wall = 0, default_cpu = 0;
  const std::vector<Point> all = points();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Point& p = all[i];
    const std::string name = point_name(p.rpm, p.fuel_mg);
    if (!wall_per_cycle.count(name)) continue;
    const double w = median(wall_per_cycle[name]), u = median(cpu_per_cycle[name]);
    std::printf("%-26s %-22s %10.2f %10.2f %10.1f\n", name.c_str(), p.what, 1e3 * w, 1e3 * u,
                median(rtf[name]));
    if (i == 0) {  // the default point
      default_wall = w;
      default_cpu = u;
    }
  }
  if (!no_per_cycle.empty()) {
    const double no = median(no_per_cycle);
    std::printf("NO model (follow + finish, cylinder 1): %.3f ms CPU per cycle", 1e3 * no);
    if (default_cpu > 0) {
      std::printf(", %.1f %% of the default point's CPU time per cycle (%.1f %% of its wall time)",
                  100 * no / default_cpu, 100 * no / default_wall);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string library_path = ENGINECYCLE_LIBRARY;
  fs::path engine_file = fs::path(ENGINECYCLE_SOURCE_DIR) / "engines" / "default" / "engine.ini";
  std::vector<char*> args = {argv[0]};
  std::vector<std::string> settings;  // KEY=VALUE over the engine file, as simulate --set
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) {
      library_path = argv[++i];
    } else if (a == "--engine" && i + 1 < argc) {
      engine_file = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      settings.emplace_back(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  std::string reps = "--benchmark_repetitions=5", display = "--benchmark_display_aggregates_only=true";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) args.push_back(reps.data());
  if (!has_flag(argc, argv, "--benchmark_display_aggregates_only")) args.push_back(display.data());

  engine_file = fs::absolute(engine_file);
  std::unique_ptr<RunDirectory> run_dir;
  Library lib;
  try {
    engine = parse_config(read_description_file(engine_file), engine_file.string()).config;
    for (const std::string& setting : settings) {
      const std::size_t eq = setting.find('=');
      if (eq == std::string::npos) throw Error("--set " + setting + ": expected KEY=VALUE");
      apply_setting(engine, setting.substr(0, eq), setting.substr(eq + 1));
    }
    check_config(engine);
    const fs::path data_dir = engine.data_dir.empty() ? engine_file.parent_path()
                                                      : fs::absolute(engine_file.parent_path() / engine.data_dir);
    void* handle = ec::host::open(library_path);
    if (!handle) {
      throw Error("cannot load " + library_path + ": " + ec::host::error());
    }
    lib = resolve_library([handle](std::string_view name) { return ec::host::find(handle, std::string(name)); });
    // The library reads its data files, the prepared maps among them, from
    // the working directory.
    run_dir = enter_run_directory(data_dir);
  } catch (const Error& e) {
    std::fprintf(stderr, "enginecycle_model_bench: %s\n", e.what());
    return 1;
  }
  library = &lib;

  for (const Point& p : points()) {
    benchmark::RegisterBenchmark(point_name(p.rpm, p.fuel_mg).c_str(), cycle, p.rpm, p.fuel_mg)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::RegisterBenchmark("NoModel", no_model)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
