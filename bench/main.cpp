// enginecycle_bench: the cost of every entry point per call, called through
// its exported symbol in the built shared library at representative states,
// beside the cost of a floor kernel that does only the arithmetic the
// results are defined by (floors/, one file per subsystem, each floor's
// definition beside it). Entry and floor run in alternating batches of
// 256 calls within one benchmark, so both see the same machine state
// (clock, caches, neighbours); each line shows the entry's ns per call,
// the floor's and their ratio. The summary at the end gives the medians
// over the repetitions and checks the targets:
//   - every entry within 2x of its bits floor;
//   - every physics floor within its tolerance of the entry's results.
//   - the mode-1 gas properties at a repeated state at least 5x cheaper
//     than with p, T and x all changing.
//
// Each floor is of one of two kinds (floors.h): the least arithmetic that
// gives the entry's frozen bits, and, where it needs less, the least
// arithmetic that gives the same physics to a host's tolerance; both
// ratios are shown. With --baseline PATH a second build of the library is
// timed in alternation too, for before/after figures on the same machine
// state.
//
// Usage: enginecycle_bench [--library PATH] [--baseline PATH] [Google Benchmark flags]
// Without flags of its own it runs 5 repetitions of at least 0.1 s of
// entry calls each and reports medians. The Time column is that of one
// batch of 256 entry calls.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arguments.h"
#include "floors.h"
#include "library.h"
#include "states.h"

namespace {

using ecbench::EntryFn;
using ecbench::State;
using ecbench::has_flag;

struct Case {
  const State* state;
  EntryFn entry;
  ecbench::Floor floor;
  double target;  // largest ratio entry/floor accepted
  EntryFn baseline;  // the same entry of the --baseline library, or null
  double deviation;  // of the physics floor's results from the entry's
  std::unique_ptr<ecbench::Calls> entry_calls, floor_calls, physics_calls, baseline_calls;
  // Another state of the same entry timed in alternation with this one:
  // the mode-1 states of th_PT against p, T and x all changing.
  std::unique_ptr<ecbench::Calls> reference_calls;
};

constexpr const char* uncached_case = "th_PT: mode 1, p, T and x all change";

constexpr int batch_calls = 256;

double seconds_of(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One iteration: a batch of entry calls, then a batch of floor calls.
void run(benchmark::State& st, Case& c) {
  using clock = std::chrono::steady_clock;
  std::vector<double> out(std::max<std::size_t>(c.state->outputs, 1) + 16);
  EntryFn entry = c.entry, floor = c.floor.kernel, physics = c.floor.physics, baseline = c.baseline;
  benchmark::DoNotOptimize(entry);
  benchmark::DoNotOptimize(floor);
  benchmark::DoNotOptimize(physics);
  benchmark::DoNotOptimize(baseline);
  double entry_seconds = 0, floor_seconds = 0, reference_seconds = 0, physics_seconds = 0, baseline_seconds = 0;
  // The best batch of each: on a busy machine the least disturbed.
  double entry_best = 1e300, baseline_best = 1e300;
  std::int64_t batches = 0;
  for (auto _ : st) {
    const auto t0 = clock::now();
    for (int i = 0; i < batch_calls; ++i) entry(c.entry_calls->next(), nullptr, out.data());
    const auto t1 = clock::now();
    if (floor) {
      for (int i = 0; i < batch_calls; ++i) floor(c.floor_calls->next(), c.floor.context, out.data());
    }
    const auto t2 = clock::now();
    if (c.reference_calls) {
      for (int i = 0; i < batch_calls; ++i) entry(c.reference_calls->next(), nullptr, out.data());
    }
    const auto t3 = clock::now();
    if (physics) {
      for (int i = 0; i < batch_calls; ++i) physics(c.physics_calls->next(), c.floor.physics_context, out.data());
    }
    const auto t4 = clock::now();
    if (baseline) {
      for (int i = 0; i < batch_calls; ++i) baseline(c.baseline_calls->next(), nullptr, out.data());
    }
    const auto t5 = clock::now();
    st.SetIterationTime(seconds_of(t1 - t0));
    entry_seconds += seconds_of(t1 - t0);
    floor_seconds += seconds_of(t2 - t1);
    reference_seconds += seconds_of(t3 - t2);
    physics_seconds += seconds_of(t4 - t3);
    baseline_seconds += seconds_of(t5 - t4);
    entry_best = std::min(entry_best, seconds_of(t1 - t0));
    baseline_best = std::min(baseline_best, seconds_of(t5 - t4));
    ++batches;
  }
  benchmark::DoNotOptimize(out.data());
  const double calls = static_cast<double>(batches) * batch_calls;
  st.counters["entry_ns"] = entry_seconds / calls * 1e9;
  if (floor) {
    st.counters["floor_ns"] = floor_seconds / calls * 1e9;
    st.counters["ratio"] = entry_seconds / floor_seconds;
  }
  if (c.reference_calls) st.counters["uncached_over_this"] = reference_seconds / entry_seconds;
  if (physics) {
    st.counters["physics_ns"] = physics_seconds / calls * 1e9;
    st.counters["physics_ratio"] = entry_seconds / physics_seconds;
  }
  if (baseline) {
    st.counters["baseline_ns"] = baseline_seconds / calls * 1e9;
    st.counters["over_baseline"] = entry_seconds / baseline_seconds;
    st.counters["entry_best_ns"] = entry_best / batch_calls * 1e9;
    st.counters["baseline_best_ns"] = baseline_best / batch_calls * 1e9;
  }
}

std::string entry_name(const State& s) { return s.entry + ": " + s.name; }

// Console output as usual, and the table of medians and ratios at the end.
struct Summary : benchmark::ConsoleReporter {
  struct Figures {
    double entry_ns = 0, floor_ns = 0, ratio = 0, speedup = 0, physics_ns = 0, physics_ratio = 0, baseline_ns = 0,
           over_baseline = 0, entry_best_ns = 0, baseline_best_ns = 0;
  };
  const std::vector<Case>* cases = nullptr;
  std::map<std::string, Figures> medians;
  std::map<std::string, bool> has_aggregate;

  static double counter(const Run& r, const char* name) {
    const auto c = r.counters.find(name);
    return c == r.counters.end() ? 0 : c->second.value;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name;
      const Figures f{counter(r, "entry_ns"),      counter(r, "floor_ns"),
                      counter(r, "ratio"),         counter(r, "uncached_over_this"),
                      counter(r, "physics_ns"),    counter(r, "physics_ratio"),
                      counter(r, "baseline_ns"),   counter(r, "over_baseline"),
                      counter(r, "entry_best_ns"), counter(r, "baseline_best_ns")};
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        medians[name] = f;
        has_aggregate[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !has_aggregate[name]) {
        medians[name] = f;  // a single repetition
      }
    }
  }

  const Figures* figures_of(const Case& c) const {
    const auto m = medians.find(entry_name(*c.state));
    return m == medians.end() ? nullptr : &m->second;
  }

  // Every entry against its bits floor and, where there is one, its physics
  // floor; the misses of the 2x target.
  int floor_table() const {
    int misses = 0;
    std::printf("\n| entry | state | ns/call | bits floor ns | ratio | target | physics floor ns | ratio | bits floor does |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Case& c : *cases) {
      const State& s = *c.state;
      const Figures* f = figures_of(c);
      if (!f) continue;
      if (!c.floor.kernel) {
        std::printf("| `%s` | %s | %.1f | – | – | – | – | – | no floor |\n", s.entry.c_str(), s.name.c_str(), f->entry_ns);
        continue;
      }
      const bool ok = f->ratio <= c.target;
      misses += !ok;
      char physics[64] = "same as bits | same";
      if (c.floor.physics) std::snprintf(physics, sizeof physics, "%.1f | %.2f", f->physics_ns, f->physics_ratio);
      std::printf("| `%s` | %s | %.1f | %.1f | %.2f | ≤ %g%s | %s | %s |\n", s.entry.c_str(), s.name.c_str(),
                  f->entry_ns, f->floor_ns, f->ratio, c.target, ok ? "" : " MISSED", physics, c.floor.what.c_str());
    }
    return misses;
  }

  // What each physics floor does, and how far its results are from the
  // entry's over the state (checked at setup against its tolerance).
  void physics_table(int& misses) const {
    std::printf("\n| entry | state | physics floor does | deviation | tolerance |\n|---|---|---|---:|---:|\n");
    for (const Case& c : *cases) {
      if (!c.floor.physics || !figures_of(c)) continue;
      const bool ok = c.deviation <= c.floor.tolerance;
      misses += !ok;
      std::printf("| `%s` | %s | %s | %.2g | %.0e%s |\n", c.state->entry.c_str(), c.state->name.c_str(),
                  c.floor.physics_what.c_str(), c.deviation, c.floor.tolerance, ok ? "" : " MISSED");
    }
  }

  // The --baseline library's ns per call, timed in alternation.
  void baseline_table() const {
    bool any = false;
    for (const Case& c : *cases) {
      const Figures* f = figures_of(c);
      if (!c.baseline || !f) continue;
      if (!any) {
        std::printf("\n| entry | state | baseline ns/call | this ns/call | this / baseline | best batch: baseline | this | ratio |\n");
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
      }
      any = true;
      std::printf("| `%s` | %s | %.1f | %.1f | %.3f | %.1f | %.1f | %.3f |\n", c.state->entry.c_str(),
                  c.state->name.c_str(), f->baseline_ns, f->entry_ns, f->over_baseline, f->baseline_best_ns,
                  f->entry_best_ns, f->entry_best_ns / f->baseline_best_ns);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    int misses = floor_table();
    physics_table(misses);
    baseline_table();
    // The caches of mode 1 against the path that misses all three, timed
    // in alternation with each state.
    if (medians.count(uncached_case)) {
      std::printf("\nmode 1 of th_PT against p, T and x all changing, in the same run:\n");
      for (const char* name : {"th_PT: mode 1, same state repeated", "th_PT: mode 1, T sweep at fixed p and x",
                               "th_PT: mode 1, x sweep at fixed p and T"}) {
        const auto c = medians.find(name);
        if (c == medians.end()) continue;
        const double speedup = c->second.speedup;
        const bool target = std::string(name).find("repeated") != std::string::npos;
        if (target && speedup < 5) ++misses;
        std::printf("  %-42s %7.1f ns  %5.2fx cheaper%s\n", name + 7, c->second.entry_ns, speedup,
                    target ? (speedup >= 5 ? "  (target >= 5: ok)" : "  (target >= 5: MISSED)") : "");
      }
    }
    std::printf("\n%s\n", misses ? "some targets missed" : "all targets met");
  }
};

// The working directory with the data files, removed at exit.
struct DataDir {
  std::filesystem::path path;
  DataDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; path.empty(); ++attempt) {
      const auto candidate = base / ("enginecycle-bench-" + std::to_string(std::rand()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(candidate)) path = candidate;
    }
    ecbench::write_data_files(std::filesystem::path(ENGINECYCLE_SOURCE_DIR) / "examples", path);
    std::filesystem::current_path(path);
  }
  ~DataDir() {
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(path, ec);
  }
};

// The physics floor's deviation from the entry's results (or what its own
// check compares). The entry runs on a sequence of calls of its own, so
// the timed sequence is not disturbed.
double physics_deviation(const State& s, EntryFn entry, const ecbench::Floor& f) {
  if (f.deviation) return f.deviation(s, entry);
  return ecbench::deviation(s, entry, nullptr, f.physics, f.physics_context);
}

}  // namespace

int main(int argc, char** argv) {
  std::string library_path = ENGINECYCLE_LIBRARY, baseline_path;
  std::vector<char*> args = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--library" && i + 1 < argc) {
      library_path = argv[++i];
    } else if (a.rfind("--library=", 0) == 0) {
      library_path = a.substr(10);
    } else if (a == "--baseline" && i + 1 < argc) {
      baseline_path = argv[++i];
    } else if (a.rfind("--baseline=", 0) == 0) {
      baseline_path = a.substr(11);
    } else {
      args.push_back(argv[i]);
    }
  }
  std::string reps = "--benchmark_repetitions=5", display = "--benchmark_display_aggregates_only=true",
              min_time = "--benchmark_min_time=0.1";
  if (!has_flag(argc, argv, "--benchmark_repetitions")) args.push_back(reps.data());
  if (!has_flag(argc, argv, "--benchmark_display_aggregates_only")) args.push_back(display.data());
  if (!has_flag(argc, argv, "--benchmark_min_time")) args.push_back(min_time.data());

  library_path = std::filesystem::absolute(library_path).string();
  const DataDir data;
  const ecbench::Library lib(library_path);
  if (!lib.handle) {
    std::fprintf(stderr, "cannot load %s: %s\n", library_path.c_str(), ecbench::Library::error().c_str());
    return 1;
  }
  std::unique_ptr<ecbench::Library> baseline;
  if (!baseline_path.empty()) {
    baseline_path = std::filesystem::absolute(baseline_path).string();
    if (baseline_path == library_path) {
      std::fprintf(stderr, "the baseline must be another library file (kept state is per file)\n");
      return 1;
    }
    baseline = std::make_unique<ecbench::Library>(baseline_path);
    if (!baseline->handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", baseline_path.c_str(), ecbench::Library::error().c_str());
      return 1;
    }
  }

  for (const auto& entry : ec::catalogue::entries) {
    if (!lib.find(entry.name)) {
      std::printf("skipped: %.*s is not exported by %s\n", int(entry.name.size()), entry.name.data(),
                  library_path.c_str());
    } else if (!ecbench::data_files_present(entry.name, data.path)) {
      std::printf("skipped: %.*s needs data files that examples/ does not have\n", int(entry.name.size()),
                  entry.name.data());
    }
  }

  const std::vector<State> states = ecbench::representative_states(lib.lookup());
  std::vector<Case> cases;
  cases.reserve(states.size());
  for (const State& s : states) {
    if (!ecbench::data_files_present(s.entry, data.path)) continue;
    Case c{&s, lib.find(s.entry), ecbench::floor_of(s, lib.find(s.entry)), 2.0,
           baseline ? baseline->find(s.entry) : nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
    c.entry_calls = std::make_unique<ecbench::Calls>(s);
    c.floor_calls = std::make_unique<ecbench::Calls>(s);
    c.physics_calls = std::make_unique<ecbench::Calls>(s);
    c.baseline_calls = std::make_unique<ecbench::Calls>(s);
    // The physics floor's deviation, then first use (data files, tables)
    // and one pass, outside the timing.
    if (c.floor.physics) c.deviation = physics_deviation(s, c.entry, c.floor);
    std::vector<double> out(std::max<std::size_t>(s.outputs, 1));
    for (std::size_t i = 0; i < s.calls(); ++i) c.entry(c.entry_calls->next(), nullptr, out.data());
    if (c.floor.kernel) {
      for (std::size_t i = 0; i < s.calls(); ++i) c.floor.kernel(c.floor_calls->next(), c.floor.context, out.data());
    }
    if (c.floor.physics) {
      for (std::size_t i = 0; i < s.calls(); ++i) {
        c.floor.physics(c.physics_calls->next(), c.floor.physics_context, out.data());
      }
    }
    if (c.baseline) {
      for (std::size_t i = 0; i < s.calls(); ++i) c.baseline(c.baseline_calls->next(), nullptr, out.data());
    }
    cases.push_back(std::move(c));
  }
  for (Case& c : cases) {
    const std::string name = entry_name(*c.state);
    if (c.state->entry == "th_PT" && name.find("mode 1") != name.npos && name != uncached_case) {
      for (const State& s : states) {
        if (entry_name(s) == uncached_case) c.reference_calls = std::make_unique<ecbench::Calls>(s);
      }
    }
    benchmark::RegisterBenchmark(entry_name(*c.state).c_str(), [&c](benchmark::State& st) { run(st, c); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
  }

  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Summary summary;
  summary.cases = &cases;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
