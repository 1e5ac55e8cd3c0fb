// The local back end: the runs of the plan's units as child processes of
// this one, `jobs` at once. Chained rows (BMEP targets, full load, part
// load) get free slots first, since their chains of runs set the map's wall
// time; then, among what is ready, the runs expected to take longest, from
// an earlier record of the same run or else the runs near it in the map
// that have ended. The rows do not depend on this order.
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
#include "child_process.h"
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
    if (times.size() >= 200000) break;  // enough to go by, and quick to read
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
    bool searched = false;  // rows whose fuel masses are not known beforehand
    for (const Search& s : plan.rows) {
      grow(0, s.speed_rpm);
      grow(1, s.kind == Kind::fuel ? s.fuel_mass_mg : NAN);
      searched = searched || s.kind != Kind::fuel;
      for (std::size_t k = 0; k < s.settings.size(); ++k) grow(2 + k, number_of(s.settings[k].value));
    }
    if (searched) {
      grow(1, 0);
      grow(1, plan.settings.fuel_scan_max_mg / 2);
    }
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

// The runs ended in this map, as (place, wall time), for the estimates of
// the runs still waiting: a mean over the most recent, each weighted by
// 1/(d² + ε)², so that the nearest dominate.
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

// One batch on the pool: every row of the plan's units driven to its answer.
class PoolRun {
 public:
  PoolRun(const Plan& plan, const fs::path& out, const BackendOptions& options)
      : plan_(plan), points_(out / "points"), options_(options), placer_(plan), earlier_(earlier_times(points_)),
        pool_(std::make_unique<tool::ProcessPool>(options.jobs)) {}
  // Runs still going (a stop, an error) are killed and leave nothing.
  ~PoolRun() {
    pool_.reset();
    for (const Flight& f : flights_) {
      if (f.running) discard(f.partial);
    }
  }
  PoolRun(const PoolRun&) = delete;
  PoolRun& operator=(const PoolRun&) = delete;

  BatchReport run();

 private:
  struct Flight {
    std::string key;
    PointFiles files, partial;
    Place place;
    bool running = true;
  };

  void advance(std::size_t row);
  void ask(std::size_t row, std::size_t slot);
  Waiting take(std::vector<Waiting>& queue);
  void launch(const Waiting& w);
  void land(std::size_t tag, const tool::ChildEnd& end);

  const Plan& plan_;
  fs::path points_;
  BackendOptions options_;
  Placer placer_;
  std::unordered_map<std::string, double> earlier_;
  std::unique_ptr<tool::ProcessPool> pool_;
  BatchReport report_;
  Tally tally_;
  std::unordered_map<std::size_t, RowState> state_;
  std::vector<Waiting> chained_, single_;  // runs waiting for a slot
  std::unordered_map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> waiting_for_;  // key -> (row, slot)
  std::vector<Flight> flights_;
  Times times_;
};

// Asks an idle row for its next runs, answering at once what the records
// answer, until it waits for a run or has its answer.
void PoolRun::advance(std::size_t row) {
  RowState& st = state_[row];
  while (!st.done && st.outstanding == 0) {
    for (std::size_t i = 0; i < st.batch.size(); ++i) st.search.probes.push_back({st.batch[i], *st.results[i]});
    st.batch = next_fuels(st.search, plan_.settings);
    st.results.assign(st.batch.size(), std::nullopt);
    st.outstanding = st.batch.size();
    if (st.batch.empty()) {
      st.done = true;
      ++tally_.done;
      if (!answer(st.search, plan_.settings).valid) ++tally_.not_valid;
      return;
    }
    for (std::size_t i = 0; i < st.batch.size(); ++i) ask(row, i);
  }
}

// Run `slot` of the row's batch: from its record, from a run already
// waiting or in flight with the same inputs, or queued.
void PoolRun::ask(std::size_t row, std::size_t slot) {
  RowState& st = state_[row];
  const double fuel = st.batch[slot];
  std::vector<std::string> args = run_arguments(plan_.run, st.search, fuel);
  std::string key = key_text(plan_.run, args);
  if (std::optional<RunRecord> kept = reuse(point_files(points_, key), key)) {
    ++report_.runs.reused;
    st.results[slot] = std::move(kept);
    --st.outstanding;
    return;
  }
  auto [it, first] = waiting_for_.try_emplace(key);
  it->second.emplace_back(row, slot);
  if (!first) return;
  Waiting w{key, std::move(args), row, fuel, placer_.place(st.search, fuel)};
  const auto known = earlier_.find(arguments_part(w.key));
  if (known != earlier_.end()) w.estimate = known->second;
  (st.search.kind == Kind::fuel ? single_ : chained_).push_back(std::move(w));
}

// The waiting run to start next: the longest expected among the first few
// in map order (a window, so that choosing stays cheap on big maps).
Waiting PoolRun::take(std::vector<Waiting>& queue) {
  const std::size_t window = std::min(queue.size(), std::max<std::size_t>(64, 8 * options_.jobs));
  std::size_t best = 0;
  double best_time = -1;
  for (std::size_t i = 0; i < window; ++i) {
    double e = queue[i].estimate;
    if (!std::isfinite(e)) e = times_.estimate(queue[i].place);
    if (std::isfinite(e) && e > best_time) best = i, best_time = e;
  }
  Waiting w = std::move(queue[best]);
  queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(best));
  return w;
}

void PoolRun::launch(const Waiting& w) {
  const PointFiles files = point_files(points_, w.key);
  const PointFiles partial = partial_files(files);
  std::vector<std::string> argv = {plan_.run.program.string(), "simulate"};
  if (plan_.run.engine_file) argv.push_back(plan_.run.engine_file->string());
  argv.insert(argv.end(), w.args.begin(), w.args.end());
  argv.insert(argv.end(), {"--summary", partial.summary.string()});
  std::error_code ec;
  fs::remove(partial.summary, ec);
  pool_->start(flights_.size(), {argv, "/dev/null", partial.log.string(), plan_.run.working_dir.string(),
                                plan_.run.timeout_s});
  flights_.push_back({w.key, files, partial, w.place, true});
  ++report_.runs.started;
  ++tally_.running;
}

// A run has ended: its record is kept and goes to every row waiting for it.
void PoolRun::land(std::size_t tag, const tool::ChildEnd& end) {
  // A run ended by a stop signal (a scheduler signals every process of a
  // cancelled task, perhaps before this one) is no verdict: the map stops,
  // its runs leave no record, and the next map runs them again.
  const bool stopped = end.kind == tool::ChildEnd::signalled && tool::is_stop_signal(end.code);
  if (const int sig = tool::stop_signal() ? tool::stop_signal() : stopped ? end.code : 0) {
    throw tool::Error("stopped by signal " + std::to_string(sig) + "; the runs cut short left no record");
  }
  Flight& f = flights_[tag];
  f.running = false;
  std::string log;
  if (std::ifstream in{f.partial.log, std::ios::binary}) log.assign(std::istreambuf_iterator<char>(in), {});
  const RunRecord rec = record_of(end, read_summary(f.partial.summary), log, plan_.run.timeout_s);
  if (!keep(f.files, f.partial, f.key, rec)) throw tool::Error("cannot write the run's record into " + points_.string());
  times_.add(f.place, rec.elapsed_s);
  if (rec.summary) {
    const double sim = number(*rec.summary, "wall_time_s");
    if (std::isfinite(sim)) {
      report_.runs.run_seconds += rec.elapsed_s;
      report_.runs.simulate_seconds += sim;
      ++report_.runs.timed;
    }
  }
  const auto waiters = std::move(waiting_for_[f.key]);
  waiting_for_.erase(f.key);
  for (const auto& [row, slot] : waiters) {
    state_[row].results[slot] = rec;
    --state_[row].outstanding;
  }
  for (const auto& [row, slot] : waiters) advance(row);
  --tally_.running;
}

BatchReport PoolRun::run() {
  const bool progress = !options_.quiet && isatty(2);
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  std::vector<std::size_t> rows;
  for (const Unit& u : plan_.units) rows.insert(rows.end(), u.begin(), u.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  tally_.rows = rows.size();
  for (const std::size_t r : rows) state_[r].search = plan_.rows[r];

  for (const std::size_t r : rows) advance(r);
  while (tally_.done < tally_.rows) {
    while (pool_->has_room() && !(chained_.empty() && single_.empty())) {
      launch(take(chained_.empty() ? single_ : chained_));
    }
    if (progress) show_progress(tally_, elapsed(), false);
    for (const auto& [tag, end] : pool_->wait(std::chrono::milliseconds(250))) land(tag, end);
    if (const int sig = tool::stop_signal()) {
      throw tool::Error("stopped by signal " + std::to_string(sig) + "; the runs cut short left no record");
    }
  }
  if (progress) show_progress(tally_, elapsed(), true);
  return report_;
}

class LocalPool final : public Backend {
 public:
  explicit LocalPool(const BackendOptions& options) : options_(options) {}
  BatchReport run(const Plan& plan, const fs::path& out) override { return PoolRun(plan, out, options_).run(); }

 private:
  BackendOptions options_;
};

}  // namespace

std::unique_ptr<Backend> local_backend(const BackendOptions& options) { return std::make_unique<LocalPool>(options); }

}  // namespace ec::map
