// Running a map's work on some back end: the local process pool, or a batch
// scheduler's job array. A plan lists the map's rows (searches) and groups
// them into work units; a back end runs the units, every run of
// `enginecycle simulate` leaving its record in OUT/points/; the map then
// builds its rows from the records alone (collect), so every back end and
// every -j gives the same map.csv.
//
// The plan file, OUT/plan.txt, written by write_plan and read by read_plan,
// is lines of text; fields of a line are separated by one tab:
//
//   enginecycle map plan 1
//   program\tPATH              the enginecycle tool that runs simulate
//   working_dir\tPATH          every run starts in it
//   engine\tPATH               the engine file (absent: the built-in engine)
//   set\tKEY=VALUE             --set of every run, in order (repeated)
//   dir\tPATH                  --dir of every run (optional)
//   library\tPATH              --library of every run (optional)
//   timeout\tSECONDS           time limit of one run
//   setting\tNAME\tVALUE       a search setting (SearchSettings, Limits by name)
//   columns\tKEY\tKEY...       the varied keys, map.csv columns (may be empty)
//   load_column\t0|1           map.csv has a load_percent column
//   key_prefix\tBYTES          then BYTES bytes of text and a line end: the
//                              start of every run's key text
//   row\tKIND\tSPEED\tFUEL\tTARGET_BMEP\tLOAD_PERCENT\tKEY=VALUE...
//                              one per row of map.csv, in order; KIND fuel,
//                              bmep, full_load or load; numbers in shortest
//                              round-trip form ("nan" where unused)
//   unit\tROW\tROW...          one per work unit to run, rows 0-based
//   end
//
// Numbers read back as the same doubles. A work unit is a set of rows whose
// runs belong together: a single grid point, a BMEP or full-load search, or
// the full-load search of a speed with the part-load rows (--load) that
// depend on it. Array task I of K runs units I, I+K, I+2K, ... of the plan:
//   enginecycle map --out OUT --task-index I --task-count K [-j N] [--quiet]
// with the local pool, and exits 0 once every run of its units has a record,
// valid or not; 1 when the plan cannot be read, or when SIGTERM, SIGINT or
// SIGHUP stopped it (or one of its runs): it then kills its runs and keeps
// no record of them, so the next map runs them again. The runs of one unit never
// depend on another unit; two units may share a run (the same inputs), which
// both then run or reuse: records are renamed into place whole, and equal
// inputs give equal records.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search.h"

namespace ec::tool {
struct Invocation;
}

namespace ec::map {

// What every run of a map shares: how to start `simulate`, and the start of
// its key text (the engine file's contents, the working directory, the
// program, library and data files), which with the run's arguments names
// its record.
struct RunSpec {
  std::filesystem::path program;
  std::filesystem::path working_dir;
  std::optional<std::filesystem::path> engine_file;
  std::vector<std::string> sets;
  std::optional<std::filesystem::path> dir, library;
  double timeout_s = 120;
  std::string key_prefix;
};

using Unit = std::vector<std::size_t>;  // rows of the plan, 0-based

struct Plan {
  RunSpec run;
  SearchSettings settings;
  std::vector<std::string> columns;  // varied keys, in the order of map.csv's columns
  bool load_column = false;
  std::vector<Search> rows;          // without probes
  std::vector<Unit> units;           // the units to run
};

void write_plan(const std::filesystem::path& file, const Plan& plan);
// Throws tool::Error naming the file and line of a fault.
Plan read_plan(const std::filesystem::path& file);

// The arguments of `simulate` for one run of `row` at `fuel`, after the
// program name (engine file and summary file left out).
std::vector<std::string> run_arguments(const RunSpec& run, const Search& row, double fuel);
// The key text of that run, which names its record.
std::string key_text(const RunSpec& run, const std::vector<std::string>& args);

// The rows with the runs their records give: each search replayed from the
// records in `points` until it has its answer or a run has no record.
struct Collected {
  std::vector<Search> searches;  // with their probes
  std::vector<bool> complete;    // the search has its answer
};
// `rerun_kept` false: every record counts; true: records worth running
// again (a time limit, a process that did not start) count as missing.
Collected collect(const Plan& plan, const std::filesystem::path& points, bool rerun_kept = false);

// The units with a row that is not complete on the records kept (records
// worth running again count as missing).
std::vector<std::size_t> pending_units(const Plan& plan, const std::filesystem::path& points);

// Runs counted by a back end, for the report.
struct RunCounts {
  std::size_t started = 0, reused = 0;
  double run_seconds = 0, simulate_seconds = 0;  // of the runs started that wrote a summary
  std::size_t timed = 0;                         // runs in those sums
};

struct BatchReport {
  RunCounts runs;
  bool finished = true;  // false: the units run on (--no-wait); no map.csv now
  // Units without a verdict after the batch, with what the back end knows
  // of why (a scheduler state); their rows say so, and the next map into
  // the same OUT runs them again.
  std::map<std::size_t, std::string> unfinished;
  std::vector<std::string> notes;  // lines for the map's report
};

// How the map talks to a back end. The plan is in OUT/plan.txt when run()
// is called; run() returns once every unit has a verdict (or, without
// waiting, once the work is handed over).
class Backend {
 public:
  virtual ~Backend() = default;
  virtual BatchReport run(const Plan& plan, const std::filesystem::path& out) = 0;
};

struct BackendOptions {
  std::size_t jobs = 1;  // runs at once (-j), per task for a scheduler
  bool quiet = false;    // no progress line
};

// The local process pool: `jobs` runs at once.
std::unique_ptr<Backend> local_backend(const BackendOptions& options);
// The Slurm job array; reads its options (--partition, --time, ...) from
// `inv`. Throws tool::Error for a bad option.
std::unique_ptr<Backend> slurm_backend(const tool::Invocation& inv, const BackendOptions& options);

// Array task `index` of `count`: runs its share of the units of OUT/plan.txt
// in the local pool. The exit status for the task.
int run_task(const std::filesystem::path& out, std::size_t index, std::size_t count, const BackendOptions& options);

}  // namespace ec::map
