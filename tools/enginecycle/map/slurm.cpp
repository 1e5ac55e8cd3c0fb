// The Slurm back end: one job array whose tasks run interleaved chunks of
// the plan's units (`enginecycle map --task-index I --task-count K`), each
// with the local pool at its CPUs, the records going to OUT/points on the
// shared file system. The map watches the array with squeue, and once no
// task is left to run, takes the rows from the records; a unit without its
// records is reported with its task's state from scontrol and runs again on
// the next map into the same OUT.
//
// OUT/slurm/array-N holds one array: plan.txt (the plan its tasks read, so
// that a later map may rewrite OUT/plan.txt), points (a link to
// ../../points), task.sh, tasks (their number), job (the job id), the tasks'
// logs, and `reported` once a map has reported on it; OUT/slurm/last names
// the newest. A map into an OUT whose newest array still runs, or ended
// unreported (--no-wait), watches or reports that array instead of
// submitting another.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "batch.h"
#include "command.h"
#include "child_process.h"
#include "error.h"
#include "file_text.h"
#include "slurm_jobs.h"
#include "values.h"

namespace ec::map {

namespace {

namespace fs = std::filesystem;
using tool::Error;
using Clock = std::chrono::steady_clock;

std::string trimmed(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

std::size_t whole_number(const std::string& text, const std::string& what, double least, double most) {
  const double v = tool::parse_value(text, what);
  if (!(v >= least) || v != std::floor(v) || v > most) {
    throw Error(what + ": " + text + " is not a whole number from " + tool::format_number(least) + " to " +
                tool::format_number(most));
  }
  return static_cast<std::size_t>(v);
}

std::optional<std::string> word(const std::optional<std::string>& text, const std::string& what) {
  if (text && (text->empty() || text->find_first_of(" \t\n") != std::string::npos)) {
    throw Error(what + ": \"" + *text + "\" is not one word");
  }
  return text;
}

// "1 task", "2 tasks".
std::string counted(std::size_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Runs a unit is expected to take, for the number of tasks: a grid point
// one, a search the runs it typically needs.
double runs_of(const Plan& plan, const Unit& unit) {
  double runs = 0;
  for (const std::size_t row : unit) {
    switch (plan.rows[row].kind) {
      case Kind::fuel: runs += 1; break;
      case Kind::bmep: runs += 4; break;
      case Kind::full_load: runs += 12; break;
      case Kind::load: runs += 2; break;
    }
  }
  return runs;
}

// The plan with only `units` (rows renumbered), for checking records.
Plan subplan(const Plan& plan, const std::vector<std::size_t>& units) {
  Plan p;
  p.run = plan.run;
  p.settings = plan.settings;
  for (const std::size_t u : units) {
    Unit unit;
    for (const std::size_t row : plan.units[u]) {
      unit.push_back(p.rows.size());
      p.rows.push_back(plan.rows[row]);
    }
    p.units.push_back(std::move(unit));
  }
  return p;
}

// Units of `units` whose rows all have their answer on the records
// (records worth running again count: they are a verdict of their task).
std::vector<bool> units_done(const Plan& plan, const std::vector<std::size_t>& units, const fs::path& points) {
  const Plan p = subplan(plan, units);
  const Collected c = collect(p, points);
  std::vector<bool> done;
  for (const Unit& unit : p.units) {
    bool all = true;
    for (const std::size_t row : unit) all = all && c.complete[row];
    done.push_back(all);
  }
  return done;
}

bool same_row(const Search& a, const Search& b) {
  const auto same = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
  return a.kind == b.kind && same(a.speed_rpm, b.speed_rpm) && same(a.fuel_mass_mg, b.fuel_mass_mg) &&
         same(a.target_bmep_bar, b.target_bmep_bar) && same(a.load_percent, b.load_percent) &&
         a.settings == b.settings;
}

// One submitted array.
struct Array {
  slurm::ArrayFiles files;
  std::string job;
  Plan plan;  // as its tasks read it
  std::size_t tasks = 0;
  fs::file_time_type submitted;
};

class SlurmArray final : public Backend {
 public:
  SlurmArray(slurm::Options o, std::size_t jobs, bool quiet) : o_(std::move(o)), jobs_(jobs), quiet_(quiet) {}
  BatchReport run(const Plan& plan, const fs::path& out) override;

 private:
  std::optional<Array> newest_array(const fs::path& out, const Plan& plan, bool& active) const;
  Array submit(const Plan& plan, const fs::path& out) const;
  std::size_t partition_slots(const fs::path& scratch) const;
  std::map<std::size_t, slurm::TaskState> watch(const Array& a, const fs::path& out) const;
  BatchReport report_of(const Array& a, const Plan& plan, const fs::path& out,
                        const std::map<std::size_t, slurm::TaskState>& last_seen) const;

  slurm::Options o_;
  std::size_t jobs_;  // runs at once in a task
  bool quiet_;
};

// The newest array of OUT, when it is of this map (the same rows and
// inputs) and some map has still to report on it: its job still has tasks
// to run, or it ended after a --no-wait submission. An array of another map
// that still runs is an error.
std::optional<Array> SlurmArray::newest_array(const fs::path& out, const Plan& plan, bool& active) const {
  active = false;
  const std::string name = trimmed(tool::file_text(out / "slurm" / "last"));
  if (name.empty()) return std::nullopt;
  Array a;
  a.files = slurm::array_files(out / "slurm" / name);
  a.job = trimmed(tool::file_text(a.files.job));
  if (a.job.empty()) return std::nullopt;
  for (const auto& [id, t] : slurm::query_tasks(a.job, out / "slurm")) active = active || slurm::active(t.state);
  if (!active && fs::exists(a.files.dir / "reported")) return std::nullopt;
  a.plan = read_plan(a.files.plan);
  a.tasks = whole_number(trimmed(tool::file_text(a.files.dir / "tasks")), a.files.dir.string() + "/tasks", 1, 1e9);
  a.submitted = fs::last_write_time(a.files.script);
  bool same = a.plan.rows.size() == plan.rows.size() && a.plan.run.key_prefix == plan.run.key_prefix;
  for (std::size_t i = 0; same && i < plan.rows.size(); ++i) same = same_row(a.plan.rows[i], plan.rows[i]);
  if (same) return a;
  if (!active) return std::nullopt;
  throw Error("job " + a.job + " of another map into " + out.string() +
              " is still running: wait for it to end, or cancel it (scancel " + a.job + ")");
}

// Tasks the partition can run at once, from sinfo; 0 when it does not say.
std::size_t SlurmArray::partition_slots(const fs::path& scratch) const {
  try {
    const slurm::CommandResult r = slurm::run_command({"sinfo", "-h", "-o", "%P %C"}, scratch);
    if (r.status != 0) return 0;
    return slurm::partition_cpus(r.out, o_.partition) / std::max<std::size_t>(o_.cpus_per_task, 1);
  } catch (const Error&) {
    return 0;
  }
}

Array SlurmArray::submit(const Plan& plan, const fs::path& out) const {
  const fs::path slurm_dir = out / "slurm";
  std::size_t n = 1;
  while (fs::exists(slurm_dir / ("array-" + std::to_string(n)))) ++n;
  Array a;
  a.files = slurm::array_files(slurm_dir / ("array-" + std::to_string(n)));
  a.plan = plan;
  double runs = 0;
  for (const Unit& u : plan.units) runs += runs_of(plan, u);
  a.tasks = slurm::task_count(plan.units.size(), runs / static_cast<double>(plan.units.size()), o_,
                              partition_slots(slurm_dir));

  fs::create_directories(a.files.dir);
  write_plan(a.files.plan, plan);
  fs::create_directory_symlink(fs::path("..") / ".." / "points", a.files.points);
  std::ofstream(a.files.dir / "tasks") << a.tasks << "\n";
  const std::vector<std::string> argv = {plan.run.program.string(), "map", "--out", a.files.dir.string(),
                                         "--task-count", std::to_string(a.tasks), "-j", std::to_string(jobs_),
                                         "--quiet"};
  std::ofstream(a.files.script, std::ios::binary) << slurm::task_script(argv);
  fs::permissions(a.files.script, fs::perms::owner_exec, fs::perm_options::add);

  const slurm::CommandResult r =
      slurm::run_command(slurm::sbatch_command(o_, a.tasks, a.files, plan.run.working_dir), slurm_dir);
  const std::optional<std::string> job = slurm::parsable_job_id(r.out);
  if (r.status != 0 || !job) {
    std::string err = trimmed(r.err);
    if (err.empty()) err = trimmed(r.out);
    throw Error("sbatch did not take the map's array (status " + std::to_string(r.status) + "): " + err);
  }
  a.job = *job;
  std::ofstream(a.files.job) << a.job << "\n";
  // Before the submission: every record of the array is newer.
  a.submitted = fs::last_write_time(a.files.script);
  std::ofstream(slurm_dir / "last") << a.files.dir.filename().string() << "\n";
  return a;
}

void sleep_or_stop(double seconds) {
#if defined(_WIN32)
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
#else
  // A stop signal ends the sleep early (no SA_RESTART).
  timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - std::floor(seconds)) * 1e9)};
  nanosleep(&ts, nullptr);
#endif
}

std::string clock_text(double seconds) {
  const long s = std::lround(seconds);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

// Waits until no task of the array is left to run; the tasks as squeue
// last listed them. A stop signal leaves the array running.
std::map<std::size_t, slurm::TaskState> SlurmArray::watch(const Array& a, const fs::path& out) const {
  const bool progress = !quiet_ && isatty(2);
  const Clock::time_point start = Clock::now();
  std::vector<std::size_t> left(a.plan.units.size());
  std::size_t points = 0;
  for (std::size_t u = 0; u < left.size(); ++u) {
    left[u] = u;
    points += a.plan.units[u].size();
  }
  std::map<std::size_t, slurm::TaskState> tasks;
  int squeue_failures = 0;
  bool listed = false;
  const auto waited = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  for (;;) {
    try {
      tasks = slurm::query_tasks(a.job, out / "slurm");
      squeue_failures = 0;
    } catch (const Error&) {
      // A busy controller may not answer at once.
      if (++squeue_failures >= 10) throw;
    }
    bool active = false;
    for (const auto& [id, t] : tasks) active = active || slurm::active(t.state);
    listed = listed || !tasks.empty();
    // A job just submitted may be missing from squeue for a moment.
    const bool unlisted_at_first = !listed && waited() < 10;
    if (squeue_failures == 0 && !active && !unlisted_at_first) break;
    if (progress) {
      const std::vector<bool> done = units_done(a.plan, left, out / "points");
      std::vector<std::size_t> still;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!done[i]) still.push_back(left[i]);
      }
      left = std::move(still);
      std::size_t points_left = 0;
      for (const std::size_t u : left) points_left += a.plan.units[u].size();
      const slurm::TaskCounts c = slurm::count(tasks);
      std::fprintf(stderr, "\r\033[Kmap: %zu of %zu points done; job %s: %zu tasks pending, %zu running, %zu failed; %s elapsed",
                   points - points_left, points, a.job.c_str(), c.pending, c.running, c.failed,
                   clock_text(waited()).c_str());
      std::fflush(stderr);
    }
    if (const int sig = tool::stop_signal()) {
      if (progress) std::fputc('\n', stderr);
      throw Error("stopped by signal " + std::to_string(sig) + " while watching job " + a.job +
                  ", which runs on (scancel " + a.job + " ends it); a map into " + out.string() +
                  " with the same options collects its records later");
    }
    // Often at first, rarely later: the wait after the last task ends stays a
    // twentieth of the map's time, and a long map asks squeue little.
    sleep_or_stop(std::clamp(waited() / 20, 0.25, 5.0));
  }
  if (progress) std::fputc('\n', stderr);
  return tasks;
}

BatchReport SlurmArray::report_of(const Array& a, const Plan& plan, const fs::path& out,
                                  const std::map<std::size_t, slurm::TaskState>& last_seen) const {
  BatchReport b;
  // The tasks' ends with their exit codes (scontrol), over what squeue
  // showed last.
  std::map<std::size_t, slurm::TaskState> tasks = last_seen;
  for (const auto& [id, t] : slurm::query_task_ends(a.job, out / "slurm")) tasks[id] = t;

  // Units of the map's plan by their place in the array's plan: task I ran
  // places I, I+K, ...
  std::map<std::vector<std::size_t>, std::size_t> place;
  for (std::size_t k = 0; k < a.plan.units.size(); ++k) place[a.plan.units[k]] = k;
  std::vector<std::size_t> all(plan.units.size());
  for (std::size_t u = 0; u < all.size(); ++u) all[u] = u;
  const std::vector<bool> done = units_done(plan, all, out / "points");
  std::set<std::size_t> failed_tasks;
  for (std::size_t u = 0; u < plan.units.size(); ++u) {
    if (done[u]) continue;
    const auto k = place.find(plan.units[u]);
    if (k == place.end()) {
      b.unfinished[u] = "not among the units of job " + a.job + "; runs on the next map";
      continue;
    }
    const std::size_t task = k->second % a.tasks;
    const auto t = tasks.find(task);
    b.unfinished[u] = "no record after job " + a.job + ": its task " + a.job + "_" + std::to_string(task) + " " +
                      slurm::describe(t == tasks.end() ? std::nullopt : std::optional(t->second)) +
                      "; runs again on the next map";
    failed_tasks.insert(task);
  }

  // Runs: those whose record is newer than the submission were run by the
  // array, the others reused.
  const Collected c = collect(a.plan, out / "points");
  std::set<std::string> seen;
  for (const Search& s : c.searches) {
    for (const Probe& p : s.probes) {
      const std::string key = key_text(a.plan.run, run_arguments(a.plan.run, s, p.fuel_mass_mg));
      if (!seen.insert(key).second) continue;
      std::error_code ec;
      const auto written = fs::last_write_time(point_files(out / "points", key).run, ec);
      if (ec || written < a.submitted) {
        ++b.runs.reused;
        continue;
      }
      ++b.runs.started;
      const double sim = p.record.summary ? number(*p.record.summary, "wall_time_s") : NAN;
      if (std::isfinite(sim)) {
        b.runs.run_seconds += p.record.elapsed_s;
        b.runs.simulate_seconds += sim;
        ++b.runs.timed;
      }
    }
  }
  const slurm::TaskCounts n = slurm::count(tasks);
  b.notes.push_back("slurm: job " + a.job + ", " + counted(a.tasks, "task") + " of " +
                    counted(o_.cpus_per_task, "CPU") + ", " + counted(jobs_, "run") + " at once in each; " +
                    std::to_string(n.done) + " completed, " + std::to_string(n.failed) + " failed; " +
                    std::to_string(b.unfinished.size()) + " units without their records" +
                    (failed_tasks.empty() ? "" : " (logs: " + a.files.logs.string() + ")"));
  return b;
}

BatchReport SlurmArray::run(const Plan& plan, const fs::path& out) {
  fs::create_directories(out / "slurm");
  bool active = false;
  std::optional<Array> a = newest_array(out, plan, active);
  if (a && !quiet_) {
    std::fprintf(stderr, active ? "map: job %s of this map into %s still runs: watching it\n"
                                : "map: job %s of this map into %s has ended: its records\n",
                 a->job.c_str(), out.string().c_str());
  }
  if (!a) {
    if (plan.units.empty()) {
      BatchReport b;
      b.notes.push_back("slurm: every point has its records in " + (out / "points").string() + "; nothing submitted");
      return b;
    }
    a = submit(plan, out);
    active = true;
    if (!quiet_) {
      std::fprintf(stderr, "map: submitted job %s, %s for %s (%s)\n", a->job.c_str(), counted(a->tasks, "task").c_str(),
                   counted(plan.units.size(), "unit").c_str(), a->files.dir.string().c_str());
    }
  }
  if (active && !o_.wait) {
    BatchReport b;
    b.finished = false;
    b.notes.push_back("slurm: job " + a->job + ", " + counted(a->tasks, "task") + "; the same map into " +
                      out.string() + " later waits for it if need be and writes map.csv");
    return b;
  }
  const std::map<std::size_t, slurm::TaskState> tasks =
      active ? watch(*a, out) : slurm::query_tasks(a->job, out / "slurm");
  BatchReport b = report_of(*a, plan, out, tasks);
  // Reported: the next map into OUT submits what is still missing.
  std::ofstream(a->files.dir / "reported") << "\n";
  return b;
}

slurm::Options options_of(const tool::Invocation& inv) {
  slurm::Options o;
  o.partition = word(inv.partition, "--partition");
  o.time = word(inv.time, "--time");
  o.account = word(inv.account, "--account");
  if (inv.max_tasks) o.max_tasks = whole_number(*inv.max_tasks, "--max-tasks", 1, 1e7);
  if (inv.throttle) o.throttle = whole_number(*inv.throttle, "--throttle", 1, 1e7);
  if (inv.cpus_per_task) o.cpus_per_task = whole_number(*inv.cpus_per_task, "--cpus-per-task", 1, 4096);
  o.sbatch_args = inv.sbatch_args;
  o.wait = !inv.no_wait;
  return o;
}

}  // namespace

std::unique_ptr<Backend> slurm_backend(const tool::Invocation& inv, const BackendOptions& options) {
  slurm::Options o = options_of(inv);
  // Runs at once in a task: -j when given, else the task's CPUs.
  const std::size_t jobs = inv.jobs ? options.jobs : o.cpus_per_task;
  return std::make_unique<SlurmArray>(std::move(o), jobs, options.quiet);
}

}  // namespace ec::map
