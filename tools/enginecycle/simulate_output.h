// Files written by `simulate`: the summary as JSON, the crank-angle trace
// and the cycle history as CSV, and the plots (plots/simulate_plots.h).
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/engine.h"

namespace ec::simulate {

std::string trace_csv(const std::vector<model::Sample>& trace);
std::string cycles_csv(const std::vector<model::CycleFigures>& cycles);

// The settled figures as one JSON object; numbers in shortest round-trip
// form, non-finite values as null.
std::string summary_json(const model::EngineConfig& c, const model::RunResult& run);

// Writes `text` to `path` through a partial file renamed into place; an
// error message naming the file, empty on success.
std::string write_text(const std::string& path, const std::string& text);

// Removes from `dir` every file write_outputs writes, so that a run that
// fails leaves no earlier run's results looking like its own; an error
// naming a file that cannot be removed, empty on success.
std::string remove_outputs(const std::string& dir);

struct OutputReport {
  std::vector<std::string> files;  // names written, in order
  std::vector<std::string> notes;  // plots left out, and why
  std::string error;               // empty on success
};

// Writes summary.json, trace.csv, cycles.csv and the plots into `dir`,
// each under a partial name and renamed into place once all are whole,
// summary.json last; a write that fails leaves none of them.
OutputReport write_outputs(const std::string& dir, const model::EngineConfig& c, const model::RunResult& run);

}  // namespace ec::simulate
