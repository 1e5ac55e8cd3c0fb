#include "slurm_jobs.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "error.h"
#include "file_text.h"
#include "child_process.h"

namespace ec::map::slurm {

namespace fs = std::filesystem;
using tool::Error;

namespace {

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const std::size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

std::optional<std::size_t> whole_number(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return static_cast<std::size_t>(std::stoul(text));
}

// The value of `Name=` in one line of `scontrol show job -o` (values have
// no blanks, except a few fields this does not read).
std::string field(const std::string& line, const std::string& name) {
  const std::string key = " " + name + "=";
  std::size_t at = (" " + line).find(key);
  if (at == std::string::npos) return {};
  at += key.size() - 1;
  const std::size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

std::size_t task_count(std::size_t units, double runs_per_unit, const Options& o, std::size_t slots) {
  if (units == 0) return 0;
  const double per_task = min_runs_per_cpu * static_cast<double>(std::max<std::size_t>(o.cpus_per_task, 1));
  const double runs = static_cast<double>(units) * std::max(runs_per_unit, 1.0);
  auto wanted = static_cast<std::size_t>(std::max(1.0, std::floor(runs / per_task)));
  if (slots > 0) wanted = std::min(wanted, slots);
  return std::min({wanted, units, std::max<std::size_t>(o.max_tasks, 1)});
}

std::size_t partition_cpus(const std::string& sinfo_output, const std::optional<std::string>& partition) {
  std::istringstream in(sinfo_output);
  for (std::string name, cpus; in >> name >> cpus;) {
    const bool is_default = !name.empty() && name.back() == '*';
    if (is_default) name.pop_back();
    if (partition ? name != *partition : !is_default) continue;
    // %C: allocated/idle/other/total.
    std::istringstream counts(cpus);
    std::string allocated, idle;
    std::getline(counts, allocated, '/');
    std::getline(counts, idle, '/');
    const auto a = whole_number(allocated), i = whole_number(idle);
    return a && i ? *a + *i : 0;
  }
  return 0;
}

ArrayFiles array_files(const fs::path& dir) {
  return {dir, dir / "plan.txt", dir / "points", dir / "task.sh", dir / "job", dir / "task-%a.log"};
}

std::string shell_quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string task_script(const std::vector<std::string>& argv) {
  std::string s = "#!/bin/sh\n# One task of an enginecycle map array: its chunk of the map's points.\nexec";
  for (const std::string& a : argv) s += " " + shell_quoted(a);
  return s + " --task-index \"$SLURM_ARRAY_TASK_ID\"\n";
}

std::vector<std::string> sbatch_command(const Options& o, std::size_t tasks, const ArrayFiles& files,
                                        const fs::path& workdir) {
  std::string array = "--array=0-" + std::to_string(tasks - 1);
  if (o.throttle > 0) array += "%" + std::to_string(o.throttle);
  std::vector<std::string> a = {"sbatch", "--parsable", "--job-name=enginecycle-map", array,
                                "--cpus-per-task=" + std::to_string(o.cpus_per_task), "--ntasks=1",
                                "--chdir=" + workdir.string(), "--output=" + files.logs.string()};
  if (o.partition) a.push_back("--partition=" + *o.partition);
  if (o.time) a.push_back("--time=" + *o.time);
  if (o.account) a.push_back("--account=" + *o.account);
  a.insert(a.end(), o.sbatch_args.begin(), o.sbatch_args.end());
  a.push_back(files.script.string());
  return a;
}

std::optional<std::string> parsable_job_id(const std::string& output) {
  std::string id = last_line(output);
  id = id.substr(0, id.find(';'));
  if (!whole_number(id)) return std::nullopt;
  return id;
}

bool active(const std::string& state) {
  for (const char* s : {"PENDING", "RUNNING", "CONFIGURING", "COMPLETING", "SUSPENDED", "REQUEUED",
                        "REQUEUE_HOLD", "REQUEUE_FED", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED"}) {
    if (state == s) return true;
  }
  return false;
}

bool failed(const std::string& state) { return !active(state) && state != "COMPLETED"; }

std::map<std::size_t, TaskState> parse_squeue(const std::string& output) {
  std::map<std::size_t, TaskState> tasks;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::size_t bar = line.find('|');
    if (bar == std::string::npos) continue;
    const std::size_t bar2 = line.find('|', bar + 1);
    TaskState t;
    t.state = line.substr(bar + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar - 1);
    if (bar2 != std::string::npos) t.reason = line.substr(bar2 + 1);
    for (const std::size_t id : task_ids(line.substr(0, bar))) tasks[id] = t;
  }
  return tasks;
}

std::vector<std::size_t> task_ids(const std::string& value) {
  std::vector<std::size_t> ids;
  std::string list = value.substr(0, value.find('%'));
  std::istringstream in(list);
  for (std::string part; std::getline(in, part, ',');) {
    const std::size_t dash = part.find('-');
    if (dash == std::string::npos) {
      if (const auto n = whole_number(part)) ids.push_back(*n);
      continue;
    }
    const std::size_t colon = part.find(':');
    const auto first = whole_number(part.substr(0, dash));
    const auto last = whole_number(part.substr(dash + 1, colon == std::string::npos ? std::string::npos : colon - dash - 1));
    const auto step = colon == std::string::npos ? std::optional<std::size_t>(1) : whole_number(part.substr(colon + 1));
    if (!first || !last || !step || *step == 0) continue;
    for (std::size_t i = *first; i <= *last; i += *step) ids.push_back(i);
  }
  return ids;
}

std::map<std::size_t, TaskState> parse_scontrol(const std::string& output) {
  std::map<std::size_t, TaskState> tasks;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::string ids = field(line, "ArrayTaskId");
    if (ids.empty()) continue;
    const TaskState t{field(line, "JobState"), field(line, "Reason"), field(line, "ExitCode")};
    for (const std::size_t id : task_ids(ids)) tasks[id] = t;
  }
  return tasks;
}

std::string describe(const std::optional<TaskState>& task) {
  if (!task) return "no longer known to the scheduler (cancelled before it started, or ended long ago)";
  std::string s = task->state;
  std::vector<std::string> more;
  if (!task->exit_code.empty() && task->exit_code != "0:0") more.push_back("exit " + task->exit_code);
  if (!task->reason.empty() && task->reason != "None") more.push_back(task->reason);
  for (std::size_t i = 0; i < more.size(); ++i) s += (i == 0 ? " (" : ", ") + more[i];
  return more.empty() ? s : s + ")";
}

CommandResult run_command(const std::vector<std::string>& argv, const fs::path& scratch) {
#if defined(_WIN32)
  const std::string name = ".command";
#else
  const std::string name = ".command-" + std::to_string(::getpid());
#endif
  const fs::path out = scratch / (name + ".out"), err = scratch / (name + ".err");
  const tool::ChildEnd end = tool::run_child({argv, out.string(), err.string(), "", 120});
  CommandResult r;
  r.out = tool::file_text(out);
  r.err = tool::file_text(err);
  std::error_code ec;
  fs::remove(out, ec);
  fs::remove(err, ec);
  if (end.kind == tool::ChildEnd::not_started) throw Error(end.error + " (is Slurm installed, and its commands on PATH?)");
  if (end.kind == tool::ChildEnd::timed_out) throw Error(argv.front() + " gave no answer within 120 s");
  r.status = end.kind == tool::ChildEnd::exited ? end.code : 128 + end.code;
  return r;
}

std::map<std::size_t, TaskState> query_tasks(const std::string& job, const fs::path& scratch) {
  const CommandResult r = run_command({"squeue", "-h", "-r", "-t", "all", "-j", job, "-o", "%K|%T|%r"}, scratch);
  if (r.status != 0) {
    if (r.err.find("Invalid job id") != std::string::npos) return {};
    throw Error("squeue: " + last_line(r.err));
  }
  return parse_squeue(r.out);
}

std::map<std::size_t, TaskState> query_task_ends(const std::string& job, const fs::path& scratch) {
  const CommandResult r = run_command({"scontrol", "show", "job", "-o", job}, scratch);
  return r.status == 0 ? parse_scontrol(r.out) : std::map<std::size_t, TaskState>{};
}

TaskCounts count(const std::map<std::size_t, TaskState>& tasks) {
  TaskCounts c;
  for (const auto& [id, t] : tasks) {
    if (t.state == "PENDING" || t.state == "REQUEUED" || t.state == "REQUEUE_HOLD") ++c.pending;
    else if (active(t.state)) ++c.running;
    else if (failed(t.state)) ++c.failed;
    else ++c.done;
  }
  return c;
}

}  // namespace ec::map::slurm
