// The local back end: the runs of the plan's units as child processes of
// this one, `jobs` at once. Chained rows (BMEP targets, full load, part
// load) get free slots first, since their chains of runs set the map's wall
// time; then, among what is ready, the runs expected to take longest, from
// an earlier record of the same run or else the runs near it in the map
// that have ended. The rows do not depend on this order.
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "batch.h"
#include "error.h"
#include "process.h"
#include "values.h"

namespace ec::map {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string clock_text(double seconds) {
  const long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

struct Tally {
  std::size_t rows = 0, done = 0, not_valid = 0, running = 0;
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

// The arguments part of a key text: what follows its "arguments" line.
std::string arguments_part(const std::string& key) {
  const std::size_t at = key.rfind("\narguments\n");
  return at == std::string::npos ? std::string() : key.substr(at + 11);
}

// Wall times of the runs kept in `points`, by their arguments: runs of an
// earlier map, perhaps with another tool build, whose times still tell
// which runs are long.
std::unordered_map<std::string, double> earlier_times(const fs::path& points) {
  std::unordered_map<std::string, double> times;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(points, ec)) {
    if (e.path().extension() != ".run") continue;
    std::ifstream run(e.path());
    std::string line;
    double elapsed = NAN;
    while (std::getline(run, line)) {
      if (line.rfind("elapsed ", 0) == 0) elapsed = tool::parse_number(line.substr(8)).value_or(NAN);
    }
    if (!std::isfinite(elapsed)) continue;
    fs::path key = e.path();
    key.replace_extension(".key");
    std::ifstream in(key, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    times[arguments_part(text)] = elapsed;
  }
  return times;
}

// Where a run lies in the map, for finding its neighbours: speed and fuel,
// then the row's own keys, each scaled by its span in the plan.
struct Place {
  std::vector<double> x;
};

class Placer {
 public:
  explicit Placer(const Plan& plan) {
    const auto grow = [this](std::size_t i, double v) {
      if (lo_.size() <= i) lo_.resize(i + 1, INFINITY), hi_.resize(i + 1, -INFINITY);
      if (std::isfinite(v)) lo_[i] = std::min(lo_[i], v), hi_[i] = std::max(hi_[i], v);
    };
    for (const Search& s : plan.rows) {
      grow(0, s.speed_rpm);
      grow(1, s.kind == Kind::fuel ? s.fuel_mass_mg : NAN);
      for (std::size_t k = 0; k < s.settings.size(); ++k) grow(2 + k, number_of(s.settings[k].value));
    }
    grow(1, 0);
    grow(1, plan.settings.fuel_scan_max_mg / 2);
  }
  Place place(const Search& s, double fuel) const {
    Place p;
    p.x.push_back(scaled(0, s.speed_rpm));
    p.x.push_back(scaled(1, fuel));
    for (std::size_t k = 0; k < s.settings.size(); ++k) p.x.push_back(scaled(2 + k, number_of(s.settings[k].value)));
    return p;
  }

 private:
  static double number_of(const std::string& text) { return tool::parse_number(text).value_or(NAN); }
  double scaled(std::size_t i, double v) const {
    if (i >= lo_.size() || !std::isfinite(v) || !(hi_[i] > lo_[i])) return 0;
    return (v - lo_[i]) / (hi_[i] - lo_[i]);
  }
  std::vector<double> lo_, hi_;
};

double distance2(const Place& a, const Place& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.x.size() && i < b.x.size(); ++i) d += (a.x[i] - b.x[i]) * (a.x[i] - b.x[i]);
  return d;
}

// The stop signal (SIGTERM, SIGINT, SIGHUP) that ended a child, else 0.
int stopped_by(const tool::ChildEnd& end) {
#if defined(_WIN32)
  (void)end;
  return 0;
#else
  const bool stop = end.code == SIGTERM || end.code == SIGINT || end.code == SIGHUP;
  return end.kind == tool::ChildEnd::signalled && stop ? end.code : 0;
#endif
}

// A run waiting for a slot, and the rows that wait for its record.
struct Waiting {
  std::string key;
  std::vector<std::string> args;
  std::size_t row;
  double fuel;
  Place place;
  double estimate = NAN;  // expected wall time, s
};

struct RowState {
  Search search;
  std::vector<double> batch;                       // the runs asked for
  std::vector<std::optional<RunRecord>> results;   // in the order asked
  std::size_t outstanding = 0;
  bool done = false;
};

class LocalPool final : public Backend {
 public:
  explicit LocalPool(const BackendOptions& options) : options_(options) {}
  BatchReport run(const Plan& plan, const fs::path& out) override;

 private:
  BackendOptions options_;
};

// The runs kept and ended in this map, as (place, wall time), for the
// estimates of the runs still waiting: the mean of the nearest few, each
// weighted by 1/(d² + ε).
struct Times {
  std::deque<std::pair<Place, double>> recent;
  static constexpr std::size_t kept = 256;

  void add(Place p, double seconds) {
    recent.emplace_back(std::move(p), seconds);
    if (recent.size() > kept) recent.pop_front();
  }
  double estimate(const Place& p) const {
    double sum = 0, weights = 0;
    for (const auto& [q, t] : recent) {
      const double w = 1 / (distance2(p, q) + 1e-4);
      sum += w * w * t;
      weights += w * w;
    }
    return weights > 0 ? sum / weights : NAN;
  }
};

BatchReport LocalPool::run(const Plan& plan, const fs::path& out) {
  const fs::path points = out / "points";
  const bool progress = !options_.quiet && isatty(2);
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  const Placer placer(plan);
  const std::unordered_map<std::string, double> earlier = earlier_times(points);

  BatchReport report;
  Tally t;
  std::vector<std::size_t> rows;
  for (const Unit& u : plan.units) rows.insert(rows.end(), u.begin(), u.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  t.rows = rows.size();
  std::unordered_map<std::size_t, RowState> state;
  for (const std::size_t r : rows) state[r].search = plan.rows[r];

  std::vector<Waiting> chained, single;  // runs waiting for a slot
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> waiting_for;  // key -> (row, slot)
  struct Flight {
    std::string key;
    PointFiles files, partial;
    Place place;
  };
  std::vector<Flight> flights;
  Times times;
  tool::ProcessPool pool(options_.jobs);

  const auto deliver = [&](std::size_t row, std::size_t slot, const RunRecord& rec) {
    RowState& st = state[row];
    st.results[slot] = rec;
    --st.outstanding;
  };
  // Asks each idle row for its next runs, answering what the records or
  // runs in flight can answer at once.
  const auto advance = [&](std::size_t row) {
    RowState& st = state[row];
    while (!st.done && st.outstanding == 0) {
      for (std::size_t i = 0; i < st.batch.size(); ++i) st.search.probes.push_back({st.batch[i], *st.results[i]});
      st.batch = next_fuels(st.search, plan.settings);
      st.results.assign(st.batch.size(), std::nullopt);
      if (st.batch.empty()) {
        st.done = true;
        ++t.done;
        if (!answer(st.search, plan.settings).valid) ++t.not_valid;
        return;
      }
      st.outstanding = st.batch.size();
      for (std::size_t i = 0; i < st.batch.size(); ++i) {
        std::vector<std::string> args = run_arguments(plan.run, st.search, st.batch[i]);
        std::string key = key_text(plan.run, args);
        if (std::optional<RunRecord> kept = reuse(point_files(points, key), key)) {
          ++report.runs.reused;
          deliver(row, i, *kept);
          continue;
        }
        auto [it, first] = waiting_for.try_emplace(key);
        it->second.emplace_back(row, i);
        if (!first) continue;
        Waiting w{key, std::move(args), row, st.batch[i], placer.place(st.search, st.batch[i])};
        const auto known = earlier.find(arguments_part(w.key));
        if (known != earlier.end()) w.estimate = known->second;
        (st.search.kind == Kind::fuel ? single : chained).push_back(std::move(w));
      }
    }
  };
  // The waiting run to start next: the longest expected among the first
  // few in map order (a window, so that choosing stays cheap on big maps).
  const auto take = [&](std::vector<Waiting>& queue) {
    const std::size_t window = std::min(queue.size(), std::max<std::size_t>(64, 8 * options_.jobs));
    std::size_t best = 0;
    double best_time = -1;
    for (std::size_t i = 0; i < window; ++i) {
      double e = queue[i].estimate;
      if (!std::isfinite(e)) e = times.estimate(queue[i].place);
      if (std::isfinite(e) && e > best_time) best = i, best_time = e;
    }
    Waiting w = std::move(queue[best]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
    return w;
  };
  const auto launch = [&](Waiting w) {
    const PointFiles files = point_files(points, w.key);
    const PointFiles partial = partial_files(files);
    std::vector<std::string> argv = {plan.run.program.string(), "simulate"};
    if (plan.run.engine_file) argv.push_back(plan.run.engine_file->string());
    argv.insert(argv.end(), w.args.begin(), w.args.end());
    argv.insert(argv.end(), {"--summary", partial.summary.string()});
    std::error_code ec;
    fs::remove(partial.summary, ec);
    pool.start(flights.size(), {argv, "/dev/null", partial.log.string(), plan.run.working_dir.string(),
                                plan.run.timeout_s});
    flights.push_back({w.key, files, partial, w.place});
    ++report.runs.started;
    ++t.running;
  };
  const auto land = [&](std::size_t tag, const tool::ChildEnd& end) {
    // A run ended by a stop signal (a scheduler signals every process of a
    // cancelled task, perhaps before this one) is no verdict: no record.
    if (const int sig = tool::stop_signal() ? tool::stop_signal() : stopped_by(end)) {
      throw tool::Error("stopped by signal " + std::to_string(sig) + "; the runs cut short left no record");
    }
    const Flight& f = flights[tag];
    std::string log;
    if (std::ifstream in{f.partial.log, std::ios::binary}) log.assign(std::istreambuf_iterator<char>(in), {});
    const RunRecord rec = record_of(end, read_summary(f.partial.summary), log, plan.run.timeout_s);
    keep(f.files, f.partial, f.key, rec);
    times.add(f.place, rec.elapsed_s);
    if (rec.summary) {
      const double sim = number(*rec.summary, "wall_time_s");
      if (std::isfinite(sim)) {
        report.runs.run_seconds += rec.elapsed_s;
        report.runs.simulate_seconds += sim;
        ++report.runs.timed;
      }
    }
    const auto waiters = std::move(waiting_for[f.key]);
    waiting_for.erase(f.key);
    for (const auto& [row, slot] : waiters) deliver(row, slot, rec);
    for (const auto& [row, slot] : waiters) advance(row);
    --t.running;
  };

  for (const std::size_t r : rows) advance(r);
  while (t.done < t.rows) {
    while (pool.has_room() && !(chained.empty() && single.empty())) launch(take(chained.empty() ? single : chained));
    if (progress) show_progress(t, elapsed(), false);
    for (const auto& [tag, end] : pool.wait(std::chrono::milliseconds(250))) land(tag, end);
    if (const int sig = tool::stop_signal()) {
      throw tool::Error("stopped by signal " + std::to_string(sig) + "; the runs cut short left no record");
    }
  }
  if (progress) show_progress(t, elapsed(), true);
  return report;
}

}  // namespace

std::unique_ptr<Backend> local_backend(const BackendOptions& options) { return std::make_unique<LocalPool>(options); }

}  // namespace ec::map
