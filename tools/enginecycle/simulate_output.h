// Files written by `simulate` into their output directory: the summary
// (simulate_summary.h), the CSV files (simulate_csv.h) and the plots
// (plots/simulate_plots.h).
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/engine.h"

namespace ec::simulate {

// Writes `text` to `path` through a partial file renamed into place;
// Error naming the file when it cannot.
void write_text(const std::string& path, const std::string& text);

// Removes from `dir` every file write_outputs writes, so that a run that
// fails leaves no earlier run's results looking like its own; Error naming
// a file that cannot be removed.
void remove_outputs(const std::string& dir);

struct OutputReport {
  std::vector<std::string> files;  // names written, in order
  std::vector<std::string> notes;  // plots left out, and why
};

// Writes summary.json, trace.csv, cycles.csv and the plots into `dir`,
// each under a partial name and renamed into place once all are whole,
// summary.json last; a write that fails leaves none of them and throws
// Error naming the file.
OutputReport write_outputs(const std::string& dir, const model::EngineConfig& c, const model::RunResult& run);

}  // namespace ec::simulate
