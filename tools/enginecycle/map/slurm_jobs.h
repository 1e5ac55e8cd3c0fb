// What the Slurm back end says to Slurm and reads from it: the sbatch
// command of one job array, the task script, and the tasks' states from
// squeue and scontrol.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ec::map::slurm {

// How the array is submitted: --partition, --time, --account, --max-tasks,
// --throttle, --cpus-per-task and --sbatch-arg of the map.
struct Options {
  std::optional<std::string> partition, time, account;
  std::size_t max_tasks = 1000;  // below the usual MaxArraySize of 1001
  std::size_t throttle = 0;      // tasks running at once (%M); 0: no limit
  std::size_t cpus_per_task = 1;
  std::vector<std::string> sbatch_args;  // passed to sbatch as they are
  bool wait = true;                      // false: --no-wait, submit and return
};

// Number of array tasks for `units` work units of `runs_per_unit` runs each
// (on average): every task's chunk carries at least min_runs_per_cpu runs per
// CPU (seconds of work: a task slot idles about half a second between two
// tasks on a one-node cluster, more where a site runs prologs), and no more
// tasks than `slots`, the tasks the partition runs at once (0: unknown), so
// that the array runs in one wave, without a second wave's idle slots and
// tail; never more than max_tasks, nor more tasks than units.
inline constexpr double min_runs_per_cpu = 50;
std::size_t task_count(std::size_t units, double runs_per_unit, const Options& o, std::size_t slots = 0);

// CPUs of the partition that may run tasks (allocated and idle, not down or
// drained) from `sinfo -h -o '%P %C'`: the named partition, else the default
// one (marked *); 0 when not listed.
std::size_t partition_cpus(const std::string& sinfo_output, const std::optional<std::string>& partition);

// The array's directory, OUT/slurm/array-N: its copy of the plan (the
// tasks read theirs, whatever later maps write to OUT/plan.txt), points (a
// link to OUT/points), the task script, the tasks' logs, the job id.
struct ArrayFiles {
  std::filesystem::path dir, plan, points, script, job, logs;  // logs: a pattern with %a
};
ArrayFiles array_files(const std::filesystem::path& dir);

// A POSIX shell word that stands for `text` exactly.
std::string shell_quoted(const std::string& text);

// The task script: runs `argv` followed by --task-index with the task's
// index (SLURM_ARRAY_TASK_ID) in place of the shell, so that the
// scheduler's signals reach the map.
std::string task_script(const std::vector<std::string>& argv);

// sbatch's command line for an array of `tasks` tasks (--parsable, so it
// prints the job id only).
std::vector<std::string> sbatch_command(const Options& o, std::size_t tasks, const ArrayFiles& files,
                                        const std::filesystem::path& workdir);

// The job id of `sbatch --parsable`'s output ("JOBID" or "JOBID;CLUSTER").
std::optional<std::string> parsable_job_id(const std::string& output);

// A task as the scheduler knows it.
struct TaskState {
  std::string state;      // PENDING, RUNNING, COMPLETED, FAILED, CANCELLED, TIMEOUT, ...
  std::string reason;     // why pending, or why it ended (None when none)
  std::string exit_code;  // STATUS:SIGNAL (scontrol), empty when unknown
};

// Whether a task in `state` may still run or is running.
bool active(const std::string& state);
// Whether a task in `state` ended without finishing its work.
bool failed(const std::string& state);

// The tasks of `squeue -h -r -t all -o '%K|%T|%r'` output (pending tasks
// one a line).
std::map<std::size_t, TaskState> parse_squeue(const std::string& output);

// The tasks of `scontrol show job -o` output: one line per task, with one
// line for the pending tasks together (ArrayTaskId=0-9%2, or 3,5-7).
std::map<std::size_t, TaskState> parse_scontrol(const std::string& output);

// The array task ids of an ArrayTaskId value: "4", "0-9%2", "1,3-5", "0-9:3".
std::vector<std::size_t> task_ids(const std::string& value);

// The task's state in words for a report: "CANCELLED (exit 0:15)"; a task
// the scheduler no longer knows is said as such.
std::string describe(const std::optional<TaskState>& task);

// Runs a Slurm command; its standard output, or tool::Error with the
// command's last line of standard error. `scratch` holds the output files.
struct CommandResult {
  int status = -1;
  std::string out, err;
};
CommandResult run_command(const std::vector<std::string>& argv, const std::filesystem::path& scratch);

// The tasks of `job` from squeue, empty when the scheduler does not know
// the job (any more); throws tool::Error when squeue itself fails.
std::map<std::size_t, TaskState> query_tasks(const std::string& job, const std::filesystem::path& scratch);

// The tasks of `job` from scontrol, with their exit codes; empty when
// unknown.
std::map<std::size_t, TaskState> query_task_ends(const std::string& job, const std::filesystem::path& scratch);

// Task counts for the progress line.
struct TaskCounts {
  std::size_t pending = 0, running = 0, failed = 0, done = 0;
};
TaskCounts count(const std::map<std::size_t, TaskState>& tasks);

}  // namespace ec::map::slurm
