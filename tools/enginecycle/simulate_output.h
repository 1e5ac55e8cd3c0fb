// Files written by `simulate`: line plots as self-contained SVG, the
// compressor map drawn by gnuplot, and the output directory they go into
// with the summary (simulate_summary.h) and the CSV files (simulate_csv.h).
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "model/engine.h"

namespace ec::simulate {

// One line of a plot: its name (also its id in the SVG) and its points.
struct Series {
  std::string name;
  std::string colour;
  std::vector<double> x, y;
};

// A vertical marker line at x with its label (also its id, "marker LABEL").
struct Marker {
  double x = 0;
  std::string label;
};

// One panel of a plot, with its own axes.
struct Panel {
  std::string title, x_label, y_label;
  std::vector<Series> series;
  bool log_x = false, log_y = false;
  std::vector<Marker> markers;
};

// An SVG document of panels stacked from top to bottom.
std::string svg_plot(const std::string& title, const std::vector<Panel>& panels);

// A horizontal bar chart, one bar (id "bar NAME") per value.
std::string svg_bars(const std::string& title, const std::string& value_label,
                     const std::vector<std::pair<std::string, double>>& bars);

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
